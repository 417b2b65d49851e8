#include "RecordingSeam.h"

RecordingSeam::RecordingSeam() : previous(Seam::Install(this)) {}

RecordingSeam::~RecordingSeam() {
    Seam::Install(previous);
}

void RecordingSeam::MsgBox(const QString &prompt, const QString &title, Seam::Icon icon) {
    boxes.append({prompt, title, icon});
}
