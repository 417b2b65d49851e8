#pragma once
// Opening the port with the chosen link settings: the one sequence that both the window's port
// control and kxpz-run follow.

#include "SerialService.h"
#include "modResorce.h"

// Port number, settings string, receive threshold 1, RTS and DTR, then the open itself. A
// failure is thrown to the caller, which reports it its own way.
void OpenCommPort(SerialService &comm, const CommSetType &commSet);
