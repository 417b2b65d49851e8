#pragma once
// Seam hooks for tests: message boxes, beeps and the end of the program are recorded instead
// of shown; events and the clock stay real. Installed for the object's lifetime.

#include "Seam.h"

#include <QList>
#include <QString>

struct RecordedBox {
    QString prompt;
    QString title;
    Seam::Icon icon;
};

class RecordingSeam : public Seam::CoreHooks {
public:
    RecordingSeam();
    ~RecordingSeam() override;

    void MsgBox(const QString &prompt, const QString &title, Seam::Icon icon) override;
    void Beep() override { ++beeps; }
    void EndProgram() override { ++endRequests; }

    void clear() {
        boxes.clear();
        beeps = 0;
        endRequests = 0;
    }

    QList<RecordedBox> boxes;
    int beeps = 0;
    int endRequests = 0;

private:
    Seam::Hooks *previous;
};
