#include "CodecTest.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    failed += RunFrameTests(argc, argv);
    failed += RunCheckBCCTests(argc, argv);
    failed += RunDisplayTests(argc, argv);
    failed += RunReceivedFrameTests(argc, argv);
    return failed;
}
