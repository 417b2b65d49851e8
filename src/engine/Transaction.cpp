#include "Engine.h"
void Engine::SendProcess(const QByteArray &) {}
void Engine::ShowStatus() {}
