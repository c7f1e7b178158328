#include "engine/CopyDecision.h"

#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "task/CompareSettings.h"
#include "task/TaskData.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

constexpr FILETIME SecondTicks = 10000000;
// 2024-01-01 00:00:00 UTC as a file time.
constexpr FILETIME BaseTime = (11644473600LL + 1704067200LL) * SecondTicks;

TFileInfo Entry(qint64 seconds, qint64 size, quint32 attr = faArchive)
{
    TFileInfo info;
    info.FileTime = BaseTime + seconds * SecondTicks;
    info.Size = size;
    info.Attr = attr;
    return info;
}

TDestinationReaders Recorded(qint64 size, bool encChanged = false)
{
    return {[size] { return size; }, [encChanged] { return encChanged; }};
}

struct TCompareCase
{
    int Mode;
    int DstIgnore;
    qint64 Difference; // source minus destination, seconds
    qint64 SourceSize;
    qint64 RecordedSize;
    bool Copy;
    int Outcome;
};

TEST(CopyDecision, CompareModeTable)
{
    const TCompareCase cases[] = {
        // Mode 0: only newer sources, 2 s of tolerance.
        {cmNewer, 0, 2, 10, 10, false, dcNotPresent},
        {cmNewer, 0, 3, 10, 10, true, dcTimeDiffers},
        {cmNewer, 0, -3, 10, 10, false, dcNotPresent},
        {cmNewer, 0, -7200, 10, 20, false, dcNotPresent},
        {cmNewer, DstIgnoreHour, 3600, 10, 10, false, dcNotPresent},
        {cmNewer, DstIgnoreHour, 3602, 10, 10, false, dcNotPresent},
        {cmNewer, DstIgnoreHour, 3603, 10, 10, true, dcTimeDiffers},
        {cmNewer, 0, 3600, 10, 10, true, dcTimeDiffers},
        // Mode 1: any difference beyond the tolerance, either way.
        {cmTime, 0, -2, 10, 20, false, dcNotPresent},
        {cmTime, 0, -3, 10, 10, true, dcTimeDiffers},
        {cmTime, DstIgnoreHour, 3600, 10, 10, false, dcNotPresent},
        {cmTime, DstIgnoreHour, -3598, 10, 10, false, dcNotPresent},
        {cmTime, DstIgnoreHour, 3603, 10, 10, true, dcTimeDiffers},
        {cmTime, DstIgnoreHour, -3597, 10, 10, true, dcTimeDiffers},
        // Mode 2: equal times fall back to the recorded size.
        {cmTimeSize, 0, 1, 10, 10, false, dcSizeCompared},
        {cmTimeSize, 0, 0, 10, 11, true, dcSizeCompared},
        {cmTimeSize, 0, 0, 10, 0, false, dcSizeCompared}, // header not readable
        {cmTimeSize, 0, 5, 10, 10, true, dcTimeDiffers},
        {cmTimeSize, DstIgnoreHour, 3600, 10, 12, true, dcSizeCompared},
        // Mode 3: sizes only.
        {cmSize, 0, 100000, 10, 10, false, dcSizeCompared},
        {cmSize, 0, 0, 10, 9, true, dcSizeCompared},
        {cmSize, 0, 0, 0, 9, false, dcSizeCompared}, // empty source never copied
    };
    for (const TCompareCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.Mode << " dst " << c.DstIgnore << " d " << c.Difference
                     << " size " << c.SourceSize << "/" << c.RecordedSize);
        TTaskData task;
        task.CompareMode = c.Mode;
        task.DeltaTime = 2;
        const TCompareDecision r
            = CompareWithDestination(task, c.DstIgnore, Entry(c.Difference, c.SourceSize), true,
                                     Entry(0, 999), Recorded(c.RecordedSize));
        EXPECT_EQ(r.Copy, c.Copy);
        EXPECT_EQ(r.Outcome, c.Outcome);
        EXPECT_EQ(r.Result, coUnchanged);
    }
}

// A destination stamped 0 (1601) lies further back than 32 bits of seconds reach: the source
// is newer, in every time mode.
TEST(CopyDecision, DestinationTimeZeroIsOlder)
{
    EXPECT_LT(TimeDifference(0, BaseTime), -(qint64(1) << 32));
    EXPECT_GT(TimeDifference(BaseTime, 0), qint64(1) << 32);
    TFileInfo dest = Entry(0, 10);
    dest.FileTime = 0;
    for (int mode : {cmNewer, cmTime, cmTimeSize}) {
        TTaskData task;
        task.CompareMode = mode;
        const TCompareDecision r
            = CompareWithDestination(task, DstIgnoreHour, Entry(0, 10), true, dest, Recorded(10));
        EXPECT_TRUE(r.Copy) << mode;
        EXPECT_EQ(r.Outcome, dcTimeDiffers) << mode;
    }
}

TEST(CopyDecision, MissingDestinationAndArchiveBit)
{
    TTaskData task;
    TCompareDecision r = CompareWithDestination(task, 0, Entry(0, 10), false, TFileInfo(), {});
    EXPECT_TRUE(r.Copy);
    EXPECT_EQ(r.Outcome, dcNotPresent);

    task.UseArch = true;
    r = CompareWithDestination(task, 0, Entry(0, 10, 0), true, Entry(0, 10), Recorded(10));
    EXPECT_FALSE(r.Copy);
    EXPECT_EQ(r.Outcome, dcArchiveBit);
    r = CompareWithDestination(task, 0, Entry(0, 10, faArchive), true, Entry(0, 10), {});
    EXPECT_TRUE(r.Copy);
    // Without the archive bit a missing file is still copied, unless only flagged files go.
    r = CompareWithDestination(task, 0, Entry(0, 10, 0), false, TFileInfo(), {});
    EXPECT_TRUE(r.Copy);
    task.OnlyArch = true;
    r = CompareWithDestination(task, 0, Entry(0, 10, 0), false, TFileInfo(), {});
    EXPECT_FALSE(r.Copy);
    task.OnlyArch = false;
    task.ClearDest = true;
    r = CompareWithDestination(task, 0, Entry(0, 10, 0), false, TFileInfo(), {});
    EXPECT_FALSE(r.Copy);
}

TEST(CopyDecision, AttributesOnlyAndEncryptionChange)
{
    TTaskData task;
    TCompareDecision r = CompareWithDestination(task, 0, Entry(0, 10, faReadOnly), true,
                                                Entry(0, 10, faArchive), Recorded(10));
    EXPECT_FALSE(r.Copy);
    EXPECT_EQ(r.Result, coAttributesOnly);
    task.CopyNoAttributes = true;
    r = CompareWithDestination(task, 0, Entry(0, 10, faReadOnly), true, Entry(0, 10, faArchive),
                               Recorded(10));
    EXPECT_EQ(r.Result, coUnchanged);

    // An unchanged single-file zip is written again when its encryption no longer fits.
    task.CopyNoAttributes = false;
    r = CompareWithDestination(task, 0, Entry(0, 10), true, Entry(0, 10), Recorded(10, true));
    EXPECT_FALSE(r.Copy) << "only single-file zips are looked at";
    task.CompressAsZip = true;
    r = CompareWithDestination(task, 0, Entry(0, 10), true, Entry(0, 10), Recorded(10, true));
    EXPECT_TRUE(r.Copy);
    r = CompareWithDestination(task, 0, Entry(0, 10), true, Entry(0, 10), Recorded(10, false));
    EXPECT_FALSE(r.Copy);
}

// The size recorded in a gzip file written by gzip(1) and in one that cannot be read.
TEST(CopyDecision, RecordedSizeFromGzipHeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(u"data.txt"_s);
    const QByteArray bytes(12345, 'q');
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(plain, bytes));
    ASSERT_EQ(QProcess::execute(u"gzip"_s, {u"-k"_s, plain}), 0);
    const QString gz = plain + u".gz"_s;
    EXPECT_EQ(RecordedSourceSize(gz, QFileInfo(gz).size(), true, false, false), 12345);
    EXPECT_EQ(RecordedSourceSize(plain, 12345, false, false, false), 12345);

    const QString broken = dir.filePath(u"broken.gz"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(broken, "not a gzip file"));
    EXPECT_EQ(RecordedSourceSize(broken, 15, true, false, false), 0);
    EXPECT_EQ(RecordedSourceSize(dir.filePath(u"missing.gz"_s), 0, true, false, false), 0);
    EXPECT_EQ(RecordedSourceSize(broken, 15, false, true, false), 0);
    EXPECT_FALSE(ZipEncryptionChanged(broken, true, true));
}

TEST(CopyDecision, FatLimitByFileSystemType)
{
    for (const QString& fs : {u"FAT32"_s, u"FAT"_s, u"vfat"_s, u"msdos"_s})
        EXPECT_TRUE(HasFatSizeLimit(fs)) << fs.toStdString();
    // Large-file systems, and a type that is unknown or was not determined.
    for (const QString& fs : {u"exFAT"_s, u"NTFS"_s, u"ext4"_s, u"btrfs"_s, u"xfs"_s, u"f2fs"_s,
                              u"tmpfs"_s, u"nfs4"_s, u"cifs"_s, u"fuse.sshfs"_s, QString()})
        EXPECT_FALSE(HasFatSizeLimit(fs)) << fs.toStdString();

    EXPECT_FALSE(TooLargeForDestination(FatFileSizeLimit - 1, false, u"FAT32"_s));
    EXPECT_TRUE(TooLargeForDestination(FatFileSizeLimit, false, u"FAT32"_s));
    EXPECT_FALSE(TooLargeForDestination(FatFileSizeLimit, true, u"FAT32"_s));
    EXPECT_FALSE(TooLargeForDestination(FatFileSizeLimit, false, QString()));
    EXPECT_FALSE(TooLargeForDestination(FatFileSizeLimit, false, u"exFAT"_s));
}

class TFakeVolume : public TDestinationVolume
{
public:
    QString Type;
    qint64 Free = 0;
    QStringList Asked;
    QString FileSystemName(const QString& path) override
    {
        Asked << path;
        return Type;
    }
    qint64 FreeSpace(const QString& path) override
    {
        Asked << path;
        return Free;
    }
};

// A sparse file of 4 GiB on a volume that claims to be FAT32, exFAT or of no known type.
TEST(CopyDecision, FourGigabyteFileBySparseFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(u"big.img"_s);
    ASSERT_EQ(QProcess::execute(u"truncate"_s, {u"-s"_s, u"4G"_s, big}), 0);
    TFileInfo info;
    ASSERT_TRUE(XlGetFileInfo(big, info));
    ASSERT_EQ(info.Size, FatFileSizeLimit);

    TFakeVolume volume;
    const QString dest = dir.filePath(u"dest/big.img"_s);
    for (const auto& [type, refused] :
         {std::pair {u"FAT32"_s, true}, {u"exFAT"_s, false}, {QString(), false}}) {
        volume.Type = type;
        EXPECT_EQ(TooLargeForDestination(info.Size, false, volume.FileSystemName(dest)), refused)
            << type.toStdString();
        EXPECT_FALSE(TooLargeForDestination(info.Size, true, volume.FileSystemName(dest)));
    }

    volume.Free = FatFileSizeLimit;
    EXPECT_FALSE(FitsFreeSpace(info.Size, false, dest, volume)) << "needs more than its size";
    EXPECT_TRUE(FitsFreeSpace(info.Size, true, dest, volume)) << "compressed: size unknown";
    volume.Free = FatFileSizeLimit + 1;
    EXPECT_TRUE(FitsFreeSpace(info.Size, false, dest, volume));
    volume.Asked.clear();
    volume.Free = 0;
    EXPECT_TRUE(FitsFreeSpace(FatFileSizeLimit - 1, false, dest, volume));
    EXPECT_TRUE(volume.Asked.isEmpty()) << "smaller files are not checked";
}

TEST(CopyDecision, NamesAndLetters)
{
    EXPECT_EQ(MethodFileName(u"/d/a"_s, true, true, true), u"/d/a.zip"_s);
    EXPECT_EQ(MethodFileName(u"/d/a"_s, false, true, true), u"/d/a.gze"_s);
    EXPECT_EQ(MethodFileName(u"/d/a"_s, false, true, false), u"/d/a.gz"_s);
    EXPECT_EQ(MethodFileName(u"/d/a"_s, false, false, true), u"/d/a.enc"_s);
    EXPECT_EQ(MethodFileName(u"/d/a"_s, false, false, false), u"/d/a"_s);

    TTaskData task;
    task.CreationTime = false;
    EXPECT_EQ(CopyModeLetters(task, false, false), u"N"_s);
    task.Verify = task.CopySummary = task.CopyAltStreams = task.CopyPermissions = true;
    task.CreationTime = task.CopyNoAttributes = true;
    EXPECT_EQ(CopyModeLetters(task, true, true), u"CEVSAPTX"_s);

    task.CompressAsZip = true;
    task.NoWriteCache = true;
    const TCopyOptions o = CopyOptions(task, true);
    EXPECT_TRUE(o.Contains(coCompress) && o.Contains(coZipCompress) && o.Contains(coVerify)
                && o.Contains(coNoCache));
    EXPECT_FALSE(o.Contains(coAttributes) || o.Contains(coTimeStamp) || o.Contains(coPermissions)
                 || o.Contains(coStorage) || o.Contains(coAltStreams));
}

TEST(CopyDecision, TemporaryName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(u"report.doc"_s);
    EXPECT_EQ(CopyTemporaryName(name), name + u".tmp"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(name + u".tmp"_s, "someone's file"));
    EXPECT_EQ(CopyTemporaryName(name), name + u".~tmp"_s);
}

// A task switched from plain copies to gzip: the first gzip copy removes the plain one (also
// when read-only) and the other forms, and leaves files of other names alone.
TEST(CopyDecision, OtherVariantsRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dName = dir.filePath(u"a.txt"_s);
    const QString eName = dName + u".gz"_s;
    for (const QString& n : {dName, dName + u".zip"_s, dName + u".gze"_s, dName + u".enc"_s, eName,
                             dName + u".tmp"_s, dir.filePath(u"a.txt2"_s)})
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(n, "x"));
    ASSERT_TRUE(QFile::setPermissions(dName, QFileDevice::ReadOwner));
    RemoveOtherVariants(dName, eName, SystemDestFileSystem());
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList {u"a.txt.gz"_s, u"a.txt.tmp"_s, u"a.txt2"_s}));
    // Nothing there is no failure.
    RemoveOtherVariants(dir.filePath(u"b"_s), dir.filePath(u"b"_s), SystemDestFileSystem());
}

} // namespace
} // namespace qv
