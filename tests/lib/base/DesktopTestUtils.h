/*
 * Lets outside tools judge written desktop files: GLib, through a Python script, for how Exec is
 * split, and desktop-file-validate for the format. Both helpers take the whole list of files and
 * start one process for it.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "TestUtils.h"

#include <gtest/gtest.h>

namespace qv::test {

// The argument list GLib's launcher makes of each file's Exec key (field code "%%" expanded
// before the shell-style split, as GLib does it).
inline QList<QStringList> GLibExecArgs(const QStringList& files)
{
    // Prints one JSON array per file, in the order given; a field code other than "%%" ends the
    // script with an error.
    static const char* script = R"(
import json, sys
import gi
gi.require_version('GLib', '2.0')
from gi.repository import GLib
for name in sys.argv[1:]:
    kf = GLib.KeyFile()
    kf.load_from_file(name, GLib.KeyFileFlags.NONE)
    line = kf.get_string('Desktop Entry', 'Exec')
    out, i = '', 0
    while i < len(line):
        if line[i] == '%':
            if line[i + 1] != '%':
                sys.exit('field code in ' + name)
            out += '%'
            i += 2
        else:
            out += line[i]
            i += 1
    print(json.dumps(GLib.shell_parse_argv(out)[1]))
)";
    const QByteArray out
        = RunTool(Python, QStringList {QStringLiteral("-c"), QString::fromUtf8(script)} + files);
    QList<QStringList> result;
    // JSON writes a newline inside an argument as \n, so splitting the output at real newlines
    // cannot cut an argument. The empty piece after the last newline is skipped.
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList args;
        for (const QJsonValue& v : QJsonDocument::fromJson(line).array())
            args += v.toString();
        result += args;
    }
    return result;
}

// desktop-file-validate accepts the files without errors or warnings.
inline void ExpectValidDesktopFiles(const QStringList& files)
{
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), files);
    // A failed ASSERT leaves this helper, not the calling test.
    ASSERT_TRUE(p.waitForFinished(60000));
    // Both streams are searched, since warnings need not change the exit code.
    const QString report = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << Str(report);
    EXPECT_FALSE(report.contains(QStringLiteral("error:"))
                 || report.contains(QStringLiteral("warning:")))
        << Str(report);
}

} // namespace qv::test
