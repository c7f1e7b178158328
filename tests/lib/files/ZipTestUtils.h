#pragma once

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {

// The exit code of a tool that may fail; −1 when it did not end normally.
inline int ExitCode(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Tests on files of a private temporary folder.
class TZipFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }
    QString Write(const QString& name, const QByteArray& data) const
    {
        QFile f(P(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << Str(name);
        f.write(data);
        return P(name);
    }
    QByteArray Read(const QString& name) const
    {
        QFile f(P(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The files of the folder (or of its subfolder Sub), hidden ones included.
    QStringList Files(const QString& sub = QString()) const
    {
        return QDir(P(sub)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace qv::test
