#include "CheckStart.h"
#include "Failure.h"
#include "modFunction.h"
#include "modResorce.h"

namespace modFunction {

// The received block check is not compared on its own: the frame is closed again as the system
// would close it and the two frames must match byte for byte.
bool CheckBCC(const QByteArray &frame) {
    bool intact = false;
    Trapped(
        [&] {
            const qint16 start = detail::CheckStart();
            const quint8 mode = modResorce::BCCLength;
            if (mode == 0) {
                intact = true;
                return;
            }
            const auto tooShort = [&] {
                return Failure::InvalidArgument(
                    QStringLiteral("a frame of %1 characters is too short to hold its block check")
                        .arg(frame.size()));
            };
            QByteArray body;
            if (mode == 1) {
                if (frame.isEmpty())
                    throw tooShort();
                body = frame.chopped(1);
            } else if (mode == 2) {
                body = frame;
                if (body.endsWith('\r'))
                    body.chop(1);
                if (body.size() < 2)
                    throw tooShort();
                body.chop(2);
            }
            // An overflow inside AddBCC shows its own box and gives an empty text, which never
            // equals the (non-empty) frame.
            intact = AddBCC(body, start, 0, mode) == frame;
        },
        [&] { intact = false; });
    return intact;
}

} // namespace modFunction
