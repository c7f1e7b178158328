/*
 * Checks how a run's start time is stored as an eight-byte file, in a local folder and on an FTP
 * server faked in memory. Python serves as a second reader and writer, so a mistake shared by the
 * engine's own two functions cannot cancel itself out. A stamp that is missing reads as 0, while
 * one that exists but cannot be opened raises an exception. The functions ending in Logged turn a
 * failure into one warning line and add one to the caller's counter, after which the run
 * continues.
 */
#include "engine/TimeStampFile.h"

#include "files/ExtFileTools.h"
#include "files/FileErrors.h"

#include "EngineDoubles.h"
#include "RunFtpDouble.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// 2023-03-14 18:00 in the suite's day numbers.
constexpr TDateTime Stamp = 45000.75;

// What python makes of a file: its length, the little-endian double of its first 8 bytes,
// and whether its modification time is the moment of that value in local time.
QStringList PythonView(const QString& file)
{
    // The tool prints three words that the callers compare as strings: eight bytes holding
    // 45000.75 give "8 45000.75 True". The modification time may differ by up to 2 ms, because the
    // value is converted through fractions of a day. A file shorter than eight bytes would make
    // struct.unpack fail.
    const QByteArray out = test::RunTool(
        test::Python,
        {u"-c"_s,
         u"import os,struct,sys,datetime\n"
         "d=open(sys.argv[1],'rb').read()\n"
         "v=struct.unpack('<d',d[:8])[0]\n"
         "t=(datetime.datetime(1899,12,30)+datetime.timedelta(days=v)).timestamp()\n"
         "print(len(d), repr(v), abs(os.stat(sys.argv[1]).st_mtime-t)<0.002)"_s,
         file});
    return QString::fromUtf8(out).trimmed().split(u' ');
}

// Takes a Python expression instead of bytes, so that a test can use struct.pack. The text goes
// into the script as it stands and must evaluate to a bytes object.
void PythonWrite(const QString& file, const QString& bytesExpr)
{
    test::RunTool(test::Python,
                  {u"-c"_s,
                   u"import struct,sys\nopen(sys.argv[1],'wb').write("_s + bytesExpr + u")"_s,
                   file});
}

TEST(TimeStampFileTest, WrittenFileHoldsTheStartTimeInEightBytes)
{
    QTemporaryDir dir;
    ASSERT_EQ(WriteTimeStamp(dir.path(), Stamp), 0);
    const QString file = dir.filePath(u"$TimeStamp.qvu"_s);
    EXPECT_EQ(PythonView(file), (QStringList {u"8"_s, u"45000.75"_s, u"True"_s}));
    // Comparing without a tolerance works because 45000.75 is a multiple of a quarter, hence exact
    // in binary, and the file carries the bits of the double itself.
    EXPECT_EQ(ReadTimeStamp(dir.path()), Stamp);

    // A second run replaces the value.
    ASSERT_EQ(WriteTimeStamp(dir.path() + u'/', Stamp + 1), 0);
    EXPECT_EQ(PythonView(file)[1], u"45001.75"_s);
    EXPECT_EQ(ReadTimeStamp(dir.path()), Stamp + 1);
}

TEST(TimeStampFileTest, FilesOfOtherLengthsAndMissingFiles)
{
    QTemporaryDir dir;
    EXPECT_EQ(ReadTimeStamp(dir.path()), 0);
    EXPECT_EQ(ReadTimeStamp(dir.filePath(u"missing"_s)), 0);

    const QString file = dir.filePath(u"$TimeStamp.qvu"_s);
    // Three bytes fill the low-order bytes only: a value below one day.
    PythonWrite(file, u"b'\\x01\\x02\\x03'"_s);
    // In little-endian order these bytes are the lowest of the mantissa, and the five absent ones
    // count as zero, exponent included. The result is 0x030201 times 2^-1074, tiny but above zero.
    const TDateTime shortValue = ReadTimeStamp(dir.path());
    EXPECT_GT(shortValue, 0);
    EXPECT_LT(shortValue, 1);
    // Bytes behind the eighth are ignored.
    PythonWrite(file, u"struct.pack('<d', 45000.75) + b'tail'"_s);
    EXPECT_EQ(ReadTimeStamp(dir.path()), Stamp);
    // Another letter case is not the file.
    ASSERT_TRUE(QFile::rename(file, dir.filePath(u"$timestamp.qvu"_s)));
    EXPECT_EQ(ReadTimeStamp(dir.path()), 0);
}

TEST(TimeStampFileTest, LinkInPlaceOfTheFileIsReplacedNotFollowed)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"elsewhere"_s);
    test::WriteFile(target, "keep");
    // A writer that simply opened the name would go through the symbolic link and overwrite
    // "keep". The link itself has to give way to a regular file.
    ASSERT_TRUE(QFile::link(target, dir.filePath(u"$TimeStamp.qvu"_s)));
    ASSERT_EQ(WriteTimeStamp(dir.path(), Stamp), 0);
    EXPECT_EQ(test::ReadAll(target), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(dir.filePath(u"$TimeStamp.qvu"_s)).isSymLink());
    EXPECT_EQ(ReadTimeStamp(dir.path()), Stamp);
}

TEST(TimeStampFileTest, DestinationHoldingOnlyTheFileCountsAsEmpty)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_TRUE(IsDestDirEmpty(d));
    EXPECT_TRUE(IsDestDirEmpty(d + u"/missing"_s));
    ASSERT_EQ(WriteTimeStamp(d, Stamp), 0);
    EXPECT_TRUE(IsDestDirEmpty(d));

    struct TCase
    {
        QString Entry;
        bool Folder;
    };
    // Each entry is tried alone and removed again, so the last check of a round shows that it was
    // this entry that made the folder count as filled. The first differs from the stamp file in
    // letter case only.
    for (const TCase& c : {TCase {u"$timestamp.qvu"_s, false}, TCase {u".hidden"_s, false},
                           TCase {u"sub"_s, true}}) {
        SCOPED_TRACE(test::Str(c.Entry));
        const QString path = d + u'/' + c.Entry;
        if (c.Folder)
            ASSERT_TRUE(QDir().mkdir(path));
        else
            test::WriteFile(path, "x");
        EXPECT_FALSE(IsDestDirEmpty(d));
        if (c.Folder)
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
        EXPECT_TRUE(IsDestDirEmpty(d));
    }
}

TEST(TimeStampFileTest, UnwritableDestinationGivesOneWarningAndTheRunGoesOn)
{
    // Folder modes do not hold back root, so the failures below need an ordinary user.
    if (test::RanAsNobody())
        return;
    QTemporaryDir dir;
    const QString withOld = dir.filePath(u"old"_s);
    const QString withNone = dir.filePath(u"none"_s);
    ASSERT_TRUE(QDir().mkdir(withOld));
    ASSERT_TRUE(QDir().mkdir(withNone));
    ASSERT_EQ(WriteTimeStamp(withOld, Stamp), 0);
    // Mode 0555 lacks the write bit: nothing in these folders can be created or removed, but the
    // existing stamp stays readable.
    for (const QString& d : {withOld, withNone})
        ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0555), 0);

    // The old file cannot be deleted: it keeps its value.
    test::TRecordingLog log;
    int warnings = 0;
    WriteTimeStampLogged(withOld, Stamp + 5, log, warnings);
    EXPECT_EQ(warnings, 1);
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_TRUE(
        log.Entries[0].Text.startsWith(u"  *** Warning: Could not delete time-stamp file"_s))
        << test::Str(log.Entries[0].Text);
    EXPECT_EQ(log.Entries[0].Mode, 1 + LogWarningFlag);
    EXPECT_EQ(ReadTimeStamp(withOld), Stamp);
    EXPECT_NE(WriteTimeStamp(withOld, Stamp + 5), 0);

    // No file can be created.
    WriteTimeStampLogged(withNone, Stamp, log, warnings);
    EXPECT_EQ(warnings, 2);
    ASSERT_EQ(log.Entries.size(), 2u);
    EXPECT_TRUE(log.Entries[1].Text.startsWith(u"  *** Warning: Could not write time-stamp file"_s))
        << test::Str(log.Entries[1].Text);
    EXPECT_FALSE(QFileInfo::exists(withNone + u"/$TimeStamp.qvu"_s));
    EXPECT_NE(WriteTimeStamp(withNone, Stamp), 0);

    // Nor can the old one be removed from a destination left empty.
    DeleteTimeStampLogged(withOld, log, warnings);
    EXPECT_EQ(warnings, 3);
    EXPECT_EQ(log.ErrorLines(), 0);
    DeleteTimeStampLogged(withNone, log, warnings);
    EXPECT_EQ(warnings, 3);

    // Restores the write bit so that QTemporaryDir can remove what the folders contain.
    for (const QString& d : {withOld, withNone})
        ::chmod(QFile::encodeName(d).constData(), 0755);
}

TEST(TimeStampFileTest, UnreadableFileIsNoMissingOne)
{
    if (test::RanAsNobody())
        return;
    QTemporaryDir dir;
    ASSERT_EQ(WriteTimeStamp(dir.path(), Stamp), 0);
    const QString file = dir.filePath(u"$TimeStamp.qvu"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    // A result of 0 would look like a folder without a stamp, so the reader has to throw.
    EXPECT_THROW(ReadTimeStamp(dir.path()), EExtFileStreamError);
}

TEST(TimeStampFileTest, RemoteFileInTheCurrentDirectory)
{
    test::TFakeRunFtp ftp;
    ftp.Current = u"/backup"_s;
    EXPECT_EQ(ReadFtpTimeStamp(ftp), 0);

    ASSERT_EQ(WriteFtpTimeStamp(ftp, Stamp), rcOK);
    EXPECT_TRUE(ftp.Calls.contains(u"put $TimeStamp.qvu"_s)) << test::Str(ftp.Calls.join(u','));
    const QByteArray bytes = ftp.Files.value(u"/backup/$TimeStamp.qvu"_s);
    ASSERT_EQ(bytes.size(), 8);
    // struct.pack("<d", 45000.75)
    EXPECT_EQ(bytes, QByteArray::fromHex("0000000018f9e540"));
    EXPECT_EQ(ReadFtpTimeStamp(ftp), Stamp);

    // A failed download and a short file.
    ftp.FillResult = rcRead;
    EXPECT_EQ(ReadFtpTimeStamp(ftp), 0);
    ftp.FillResult = rcOK;
    ftp.Files[u"/backup/$TimeStamp.qvu"_s] = "\x01\x02";
    EXPECT_LT(ReadFtpTimeStamp(ftp), 1);

    // A failed upload leaves the old file, with one warning.
    test::TRecordingLog log;
    int warnings = 0;
    ftp.FlushResult = rcWrite;
    WriteFtpTimeStampLogged(ftp, Stamp, log, warnings);
    EXPECT_EQ(warnings, 1);
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_TRUE(
        log.Entries[0].Text.startsWith(u"  *** Warning: Could not upload time-stamp file"_s))
        << test::Str(log.Entries[0].Text);
    EXPECT_EQ(ftp.Files.value(u"/backup/$TimeStamp.qvu"_s), QByteArray("\x01\x02"));
    // With the upload working again the value is replaced, and the counter stays at 1 because
    // success adds nothing to it.
    ftp.FlushResult = rcOK;
    WriteFtpTimeStampLogged(ftp, Stamp, log, warnings);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(ReadFtpTimeStamp(ftp), Stamp);
}

} // namespace
} // namespace qv
