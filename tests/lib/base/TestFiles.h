/*
 * Short helpers that write and read whole files, reporting a failed open as a test failure.
 */
#pragma once

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv::test {

// Writes a file, creating its folder.
inline void WriteFile(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    // ASSERT_TRUE returns on failure, which needs this function to be void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Str(name);
    file.write(bytes);
}

inline QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Str(name);
    return file.readAll();
}

} // namespace qv::test
