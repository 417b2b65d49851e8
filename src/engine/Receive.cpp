#include "Engine.h"
void Engine::MSComm1_OnComm() {}
void Engine::Wait(qint16) {}
QByteArray Engine::ReceiveWait(qint16) { return {}; }
