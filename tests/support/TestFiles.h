#pragma once

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace qv::test {

// Writes a file whole, creating its folder.
inline void WriteFile(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Str(name);
    ASSERT_EQ(file.write(bytes), bytes.size()) << Str(name);
}

// The same, then the file gets the permissions.
inline void WriteFile(const QString& name, const QByteArray& bytes,
                      QFileDevice::Permissions permissions)
{
    ASSERT_NO_FATAL_FAILURE(WriteFile(name, bytes));
    ASSERT_TRUE(QFile::setPermissions(name, permissions)) << Str(name);
}

// The same with a mode as chmod takes it (set-id and sticky bits included).
inline void WriteFile(const QString& name, const QByteArray& bytes, mode_t mode)
{
    ASSERT_NO_FATAL_FAILURE(WriteFile(name, bytes));
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0) << Str(name);
}

// The bytes of a file that must be readable.
inline QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Str(name);
    return file.readAll();
}

// The bytes of a file, or Missing when it cannot be read: for checks that a file is gone or
// was left alone.
inline QByteArray ReadIfExists(const QString& name, const QByteArray& missing = QByteArray())
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : missing;
}

} // namespace qv::test
