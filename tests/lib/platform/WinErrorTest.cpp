/*
 * Checks that errno values become the expected Windows error codes, with the path or a flag
 * refining the choice, and that message texts exist just for certain codes.
 */
#include "platform/WinError.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>

using namespace qv;

TEST(WinError, ErrnoTable)
{
    const std::pair<int, quint32> table[] = {
        {0, 0},        {ENOENT, 2},        {EACCES, 5},        {EPERM, 5},    {EBUSY, 32},
        {ETXTBSY, 32}, {EEXIST, 80},       {ENOSPC, 112},      {EDQUOT, 112}, {ENAMETOOLONG, 206},
        {EINVAL, 87},  {ENOTEMPTY, 145},   {EROFS, 19},        {EXDEV, 17},   {ENOTDIR, 267},
        {EIO, 1117},   {ECONNREFUSED, 53}, {EHOSTUNREACH, 53},
    };
    for (auto [err, code] : table)
        EXPECT_EQ(WinErrorFromErrno(err), code) << "errno " << err;
    EXPECT_EQ(WinErrorFromErrno(EEXIST, QString(), true), 183u);
}

TEST(WinError, MissingParentIsPathNotFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(WinErrorFromErrno(ENOENT, dir.filePath(QStringLiteral("missing.txt"))), 2u);
    // The errno is the same as above; the missing folder "no" alone turns 2 into 3.
    EXPECT_EQ(WinErrorFromErrno(ENOENT, dir.filePath(QStringLiteral("no/missing.txt"))), 3u);
}

TEST(WinError, MessagesForSystemFacilitiesOnly)
{
    EXPECT_FALSE(WinErrorMessage(5).isEmpty());
    // An HRESULT of facility 7 (Win32) holds the plain code in its low 16 bits, here 5.
    EXPECT_EQ(WinErrorMessage(0x80070005), WinErrorMessage(5));
    EXPECT_TRUE(WinErrorMessage(0x80030005).isEmpty());
    EXPECT_TRUE(WinErrorMessage(0xBEEF).isEmpty());
}
