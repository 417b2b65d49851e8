#pragma once
// The start-up values that the window and kxpz-run give the engine (the engine's own start-up
// defaults), for the tests and benchmarks that run the engine without either. The window's
// start-up test holds the window to the same values.

#include "Engine.h"

namespace startup {

constexpr qint16 CharWait = Engine::StartCharWait;
constexpr quint8 RetryMax = Engine::StartRetryMax;

// The engine's own values only, for a test that has set the module's framing already.
inline void SetEngine(Engine &engine) {
    engine.LoadEngineDefaults();
}

// The module defaults and the engine's values.
inline void Load(Engine &engine) {
    engine.LoadStartupDefaults();
}

} // namespace startup
