#pragma once
// The start-up values that the window and kxpz-run give the engine, for the tests and benchmarks
// that run the engine without either: the module defaults, the character wait and the resend
// count. The window's start-up test holds the window to the same values.

#include "Engine.h"
#include "modResorce.h"

namespace startup {

constexpr qint16 CharWait = 80; // ms of quiet that end a reception
constexpr quint8 RetryMax = 3;  // sends of one frame, the NAK resends included

// The engine's own values only, for a test that has set the module's framing already.
inline void SetEngine(Engine &engine) {
    engine.CharWait = CharWait;
    engine.RetryMax = RetryMax;
}

// The module defaults and the engine's values.
inline void Load(Engine &engine) {
    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    SetEngine(engine);
}

} // namespace startup
