#pragma once
// Each "Comm N" item shows, as its status tip, the device that choosing it opens.

#include "PortControl.h"

class MSComm;

// menCommNo holds the items for port numbers 1, 2, ... in order.
void ShowPortDevices(const MenuGroup &menCommNo, const MSComm &comm);
