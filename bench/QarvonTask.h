// Whole runs of the main program for the benchmarks: a task file written by the tests' own task
// writer from a JSON description, and one unattended run of it from the command line with a
// settings file and task folder of the benchmark's own.
#pragma once

#include "BenchCommon.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

#ifndef QV_MAKE_TASK
#error "QV_MAKE_TASK names the task writer"
#endif

namespace qv::bench {

// Json as a JSON string literal.
inline QString JsonQuoted(const QString& s)
{
    QString r = s;
    r.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + r + u'"';
}

inline bool WriteTaskFile(const QString& json, const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QV_MAKE_TASK), QStringLiteral("-"), file});
    p.write(json.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    std::fprintf(stderr, "cannot write the task: %s\n", p.readAllStandardError().constData());
    return false;
}

// Work holds the settings file "Qarvon.ini" and the folder "tasks"; Prefix runs the program
// through another one (e.g. /usr/bin/time -v -o FILE).
inline bool RunQarvon(const QString& qarvon, const QString& work, const QString& task,
                      const QStringList& prefix = {})
{
    const QStringList args {QStringLiteral("/force"), QStringLiteral("/prompt:quiet"),
                            QStringLiteral("/ini:") + work + QStringLiteral("/Qarvon.ini"),
                            QStringLiteral("/taskdir:") + work + QStringLiteral("/tasks"), task};
    if (prefix.isEmpty())
        return RunTool(qarvon, args);
    return RunTool(prefix.first(), prefix.mid(1) + QStringList {qarvon} + args);
}

} // namespace qv::bench
