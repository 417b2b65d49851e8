// --format text: one time-stamped line per event, the record's own line (or, --ascii, the
// monitor's ASCII view of the traffic), its stamp as --timestamps asks.

#include "LineFormat.h"
#include "RunOutput.h"
#include "SessionLog.h"
#include "modFunction.h"

#include <memory>

namespace {
class TextFormat : public LineFormat {
public:
    QByteArray Shown(const OutputLine &line, RunOutput &out) override {
        // The ASCII view is the monitor's; the line escapes the control characters left.
        if (!line.mode.isEmpty() && out.ascii)
            return out.Restamped(Record::Line(
                line.when,
                out.Labelled(line.mode + ' ' + modFunction::ConvertDisplay(line.bytes, "ASCII"))));
        return out.Restamped(line.recordLine);
    }
    // --timestamps restamps here, across every unit's lines.
    QByteArray Relayed(const QByteArray &line, RunOutput &out) override {
        return out.Restamped(line);
    }
};
} // namespace

std::unique_ptr<LineFormat> MakeTextFormat() {
    return std::make_unique<TextFormat>();
}
