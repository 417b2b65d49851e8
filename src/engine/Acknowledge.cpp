#include "Engine.h"
void Engine::ResponseProcess() {}
