// --format jsonl: one JSON object per event, its members as the man page's table gives them.

#include "FrameData.h"
#include "LineFormat.h"
#include "RunOutput.h"

#include <memory>

namespace {
class JsonlFormat : public LineFormat {
public:
    QByteArray Shown(const OutputLine &line, RunOutput &out) override {
        JsonFields &fields = *line.fields;
        if (!line.mode.isEmpty()) {
            // A reception that is a frame carries it decoded; a control answer carries none.
            if (line.decodeFrame && line.mode == "RD:") {
                if (const JsonFields decoded = DecodedFrame(line.bytes); !decoded.isEmpty())
                    fields.insert(QStringLiteral("frame"), decoded);
            }
            fields.insert(QStringLiteral("event"), QStringLiteral("traffic"));
            fields.insert(QStringLiteral("direction"), QLatin1String(line.mode.left(2)));
            // The record's line is the mode and the HEX text: the text is taken from it.
            fields.insert(QStringLiteral("hex"), QLatin1String(line.text).sliced(line.mode.size()));
        } else {
            fields.insert(QStringLiteral("event"), QLatin1String(line.event));
            fields.insert(QStringLiteral("text"), QLatin1String(line.text));
        }
        fields.insert(QStringLiteral("time"), QLatin1String(line.stamp));
        // An event about a step that is not the one under way (a summary's) names its own.
        if (!fields.contains(QStringLiteral("step")))
            fields.insert(QStringLiteral("step"), out.step);
        if (out.round > 0)
            fields.insert(QStringLiteral("round"), out.round);
        if (!out.unit.isEmpty())
            fields.insert(QStringLiteral("unit"), out.unit);
        return fields.toJson();
    }
    QByteArray Relayed(const QByteArray &line, RunOutput &) override { return line; }
    bool KeepsStart() const override { return true; }
    bool LabelsText() const override { return false; }
};
} // namespace

std::unique_ptr<LineFormat> MakeJsonlFormat() {
    return std::make_unique<JsonlFormat>();
}
