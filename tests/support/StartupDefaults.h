#pragma once
// The module-level state as every start of the program leaves it: one check for the tests of
// the defaults themselves and of the window's start-up.

#include "modResorce.h"

#include <QtTest>

inline void verifyModuleDefaults() {
    using namespace modResorce;
    QCOMPARE(CommSet.PortNo, qint16(1));
    QCOMPARE(CommSet.BaudRate, qint16(9600));
    QCOMPARE(CommSet.DataBits, quint8(7));
    QCOMPARE(CommSet.Parity, quint8(2));
    QCOMPARE(CommSet.StopBits, quint8(1));
    QCOMPARE(CommSet.RTSEnable, quint8(1));
    QCOMPARE(CommSet.DTREnable, quint8(1));
    QCOMPARE(HeaderOn, quint8(1));
    QCOMPARE(TerminatorMode, quint8(1));
    QCOMPARE(HeaderCode, QByteArray("\x02"));
    QCOMPARE(SeparatorCode, QByteArray("\x1f"));
    QCOMPARE(TerminatorCode, QByteArray("\x03"));
    QCOMPARE(BCCLength, quint8(1));
    QCOMPARE(BCCStart, quint8(2));
    QCOMPARE(ResponseWait, qint32(1000));
    QCOMPARE(ACK, QByteArray("\x06"));
    QCOMPARE(NAK, QByteArray("\x15"));
    QCOMPARE(CAN, QByteArray("\x18"));
    QCOMPARE(DLE, QByteArray("\x10"));
    QCOMPARE(ENQ, QByteArray("\x05"));
    QCOMPARE(EOT, QByteArray("\x04"));
}
