#include "PortOpen.h"

#include "SettingsString.h"

void OpenCommPort(SerialService &comm, const CommSetType &commSet) {
    comm.SetCommPort(commSet.PortNo);
    comm.SetSettings(modFunction::SettingsString(commSet));
    comm.SetRThreshold(1);
    comm.SetRTSEnable(commSet.RTSEnable != 0);
    comm.SetDTREnable(commSet.DTREnable != 0);
    comm.SetPortOpen(true);
}
