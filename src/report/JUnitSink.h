#pragma once
// --junit FILE: the run's steps as a JUnit XML report, one suite a unit.

#include "ReportSink.h"

class JUnitSink : public ReportSink {
public:
    explicit JUnitSink(const QString &path) : path(path) {}
    QString Name() const override { return QStringLiteral("the JUnit report"); }
    bool Take(const RunEvent::RunEnded &e, QString &error) override;
    bool Take(const RunEvent::UnitsEnded &e, QString &error) override;
    QStringList UnitArguments(const QString &stem) const override;

private:
    QString path;
};
