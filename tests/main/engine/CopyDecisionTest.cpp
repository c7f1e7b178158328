#include "engine/CopyDecision.h"

#include "base/DestUtils.h"
#include "engine/CopyResult.h"
#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "task/CompareSettings.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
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
    volume.Free = 1 << 20;
    EXPECT_TRUE(FitsFreeSpace(info.Size, false, dest, volume, 4096)) << "holes take no space";
    EXPECT_FALSE(FitsFreeSpace(info.Size, false, dest, volume, 2 << 20));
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
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const QString sName = source.filePath(u"a.txt"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(sName, "x"));
    RemoveOtherVariants(dName, eName, sName, SystemDestFileSystem());
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList {u"a.txt.gz"_s, u"a.txt.tmp"_s, u"a.txt2"_s}));
    // Nothing there is no failure.
    RemoveOtherVariants(dir.filePath(u"b"_s), dir.filePath(u"b"_s), source.filePath(u"b"_s),
                        SystemDestFileSystem());
}

// A form of the copied file that is also the backup of another file of the source folder stays:
// "a" copied plain beside the source file "a.gz" (stored plain as "a.gz"), and the other way
// round, "a.gz" copied compressed as "a.gz.gz" beside the source file "a" stored as "a.gz". The
// old form of a file whose method changed still goes when no source file owns it.
TEST(CopyDecision, VariantsOfOtherSourceFilesStay)
{
    struct TCase
    {
        const char* Label;
        QStringList SourceFiles;
        QString File; // the one copied now
        QString Suffix; // of its destination name
        QStringList DestBefore;
        QStringList DestAfter;
    };
    const std::vector<TCase> cases {
        {"plain a beside a.gz",
         {u"a"_s, u"a.gz"_s},
         u"a"_s,
         QString(),
         {u"a"_s, u"a.gz"_s},
         {u"a"_s, u"a.gz"_s}},
        {"plain a beside a.enc and a.zip",
         {u"a"_s, u"a.enc"_s, u"a.zip"_s},
         u"a"_s,
         QString(),
         {u"a.enc"_s, u"a.gze"_s, u"a.zip"_s},
         {u"a.enc"_s, u"a.zip"_s}},
        {"compressed a.gz beside a",
         {u"a"_s, u"a.gz"_s},
         u"a.gz"_s,
         u".gz"_s,
         {u"a.gz"_s},
         {u"a.gz"_s}},
        {"encrypted a.zip beside a",
         {u"a"_s, u"a.zip"_s},
         u"a.zip"_s,
         u".enc"_s,
         {u"a.zip"_s, u"a.zip.gz"_s},
         {u"a.zip"_s}},
        {"method changed to plain", {u"a"_s}, u"a"_s, QString(), {u"a.gz"_s, u"a.enc"_s}, {}},
        {"method changed to gzip", {u"a"_s}, u"a"_s, u".gz"_s, {u"a"_s, u"a.zip"_s}, {}},
        {"compressed a.gz alone", {u"a.gz"_s}, u"a.gz"_s, u".gz"_s, {u"a.gz"_s}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        QTemporaryDir source;
        QTemporaryDir dest;
        ASSERT_TRUE(source.isValid() && dest.isValid());
        for (const QString& n : c.SourceFiles)
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(source.filePath(n), "s"));
        for (const QString& n : c.DestBefore)
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(dest.filePath(n), "d"));
        const QString dName = dest.filePath(c.File);
        RemoveOtherVariants(dName, dName + c.Suffix, source.filePath(c.File),
                            SystemDestFileSystem());
        QStringList after = c.DestAfter;
        after.sort();
        EXPECT_EQ(QDir(dest.path()).entryList(QDir::Files, QDir::Name), after);
    }
}

// Stands in for the worker and the finishing of local copies.
class TRecordingLauncher : public TCopyLauncher
{
public:
    bool Pending = false;
    TEvalOutcome FinishOutcome = eoContinue;
    int Finished = 0;
    std::vector<std::pair<TCopyProps, TCopyOptions>> Started;

    bool CopyPending() const override { return Pending; }
    TEvalOutcome FinishPendingCopy() override
    {
        ++Finished;
        Pending = false;
        return FinishOutcome;
    }
    int FailedFinishes = 0;
    void FinishFailedCopy() override
    {
        ++FailedFinishes;
        Pending = false;
    }
    void StartCopy(const TCopyProps& props, TCopyOptions options, TScanDirContext& /*dir*/) override
    {
        Started.emplace_back(props, options);
        Pending = true;
    }
    int Media = 0;
    int MediumChanges() const override { return Media; }
    QStringList AgedDeleted;
    void DeleteAgedVersions(const QString& destDir, const QString& destName, const QString& eName,
                            TScanDirContext& /*dir*/) override
    {
        AgedDeleted << destDir + u'|' + destName + u'|' + eName;
    }
};

class CopyDecisionFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Src = FDir.filePath(u"src"_s);
        Dst = FDir.filePath(u"dst"_s);
        ASSERT_TRUE(QDir().mkpath(Src + u"/sub"_s));
        ASSERT_TRUE(QDir().mkpath(Dst));
        Run.CurDir = Dst;
        Task.CreationTime = false;
    }

    TSelectedFile Source(const QString& rel) { return test::SelectedFile(Src, rel); }

    TFileDecision Decide(const TSelectedFile& f, const QString& destDir)
    {
        TDestFileOps ops(TDestOptions(), Log, Progress);
        TCopyDecision decision(Task, Log, Progress, ops, SystemDestFileSystem(), Volume, Launcher);
        TScanDirContext dir {Counters, Src, Dst, QString()};
        return decision.DecideFile(f, destDir, Run, dir);
    }

    static void SameTime(const QString& from, const QString& to)
    {
        ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-r"_s, from, to}), 0);
    }

    QTemporaryDir FDir;
    QString Src, Dst;
    TTaskData Task;
    TDecisionRun Run;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    TFakeVolume Volume;
    TRecordingLauncher Launcher;
    TScanCounters Counters;
};

// A new file is written under a temporary name too, into its newly made directory.
TEST_F(CopyDecisionFile, NewFileGoesToTemporaryName)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/sub/a.txt"_s, "new"));
    const TFileDecision r = Decide(Source(u"sub/a.txt"_s), Dst + u"/sub"_s);
    EXPECT_EQ(r.Result, coCopied);
    ASSERT_EQ(Launcher.Started.size(), 1u);
    const TCopyProps& p = Launcher.Started[0].first;
    EXPECT_EQ(p.EName, Dst + u"/sub/a.txt"_s);
    EXPECT_EQ(p.TName, Dst + u"/sub/a.txt.tmp"_s);
    EXPECT_FALSE(p.DExist);
    EXPECT_EQ(p.LwTime, 0);
    EXPECT_TRUE(p.Valid);
    EXPECT_TRUE(QFileInfo(Dst + u"/sub"_s).isDir());
    EXPECT_EQ(Run.CurDir, Dst + u"/sub"_s);
    EXPECT_EQ(Counters.FileCount, 1);
    EXPECT_EQ(Counters.ByteCount, 3);
    EXPECT_TRUE(Log.Contains(u"not present"_s));
}

// A folder the run made answers for its names without a look until a new medium comes: then
// the file on it is looked at, and found up to date.
TEST_F(CopyDecisionFile, FreshFolderForgottenOnNewMedium)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "same"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/a.txt"_s, "same"));
    SameTime(Src + u"/a.txt"_s, Dst + u"/a.txt"_s);
    for (const int media : {0, 1}) {
        SCOPED_TRACE(media);
        Launcher.Started.clear();
        Launcher.Media = media;
        Run.FreshDir = Dst;
        Run.FreshNames.clear();
        Run.FreshMedium = 0;
        const TFileDecision r = Decide(Source(u"a.txt"_s), Dst);
        if (media == 0) {
            ASSERT_EQ(Launcher.Started.size(), 1u) << "the name counts as free";
            EXPECT_FALSE(Launcher.Started[0].first.DExist);
        } else {
            EXPECT_TRUE(Launcher.Started.empty());
            EXPECT_EQ(r.Result, coUnchanged);
            EXPECT_TRUE(Run.FreshDir.isEmpty());
        }
    }
}

// The first file copied into new destination directories stamps them with their sources' times.
TEST_F(CopyDecisionFile, NewDirectoriesGetSourceTimes)
{
    ASSERT_TRUE(QDir().mkpath(Src + u"/sub/deep"_s));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/sub/deep/a.txt"_s, "x"));
    ASSERT_EQ(
        QProcess::execute(u"touch"_s, {u"-d"_s, u"2010-05-06 07:08:09"_s, Src + u"/sub/deep"_s}),
        0);
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2011-05-06 07:08:09"_s, Src + u"/sub"_s}),
              0);
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2012-05-06 07:08:09"_s, Src}), 0);
    Decide(Source(u"sub/deep/a.txt"_s), Dst + u"/sub/deep"_s);
    ASSERT_EQ(Launcher.Started.size(), 1u);
    EXPECT_EQ(QFileInfo(Dst + u"/sub/deep"_s).lastModified(),
              QFileInfo(Src + u"/sub/deep"_s).lastModified());
    EXPECT_EQ(QFileInfo(Dst + u"/sub"_s).lastModified(), QFileInfo(Src + u"/sub"_s).lastModified());
    EXPECT_NE(QFileInfo(Dst).lastModified(), QFileInfo(Src).lastModified())
        << "the destination root was there before";
    EXPECT_TRUE(Log.Contains(u"Set timestamp: "_s));
}

// The copy of the source's own report.doc.tmp stays, and the copy takes ".~tmp"; without such
// a source file, report.doc.tmp is what an interrupted run left, and it goes as our leftover
// report.doc.~tmp always does.
TEST_F(CopyDecisionFile, ChangedFileBesideATmpOfItsOwnOrALeftover)
{
    for (const bool sourceHasTmp : {true, false}) {
        SCOPED_TRACE(sourceHasTmp);
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/report.doc"_s, "new text"));
        QFile::remove(Src + u"/report.doc.tmp"_s);
        if (sourceHasTmp) {
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/report.doc.tmp"_s, "its own"));
        }
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/report.doc"_s, "old"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/report.doc.tmp"_s, "its own"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/report.doc.~tmp"_s, "leftover"));
        ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2001-01-01"_s, Dst + u"/report.doc"_s}),
                  0);
        Launcher.Started.clear();
        Decide(Source(u"report.doc"_s), Dst);
        ASSERT_EQ(Launcher.Started.size(), 1u);
        const TCopyProps& p = Launcher.Started[0].first;
        EXPECT_EQ(p.TName, Dst + (sourceHasTmp ? u"/report.doc.~tmp"_s : u"/report.doc.tmp"_s));
        EXPECT_TRUE(p.DExist);
        EXPECT_NE(p.LwTime, 0);
        EXPECT_EQ(QFileInfo::exists(Dst + u"/report.doc.tmp"_s), sourceHasTmp);
        EXPECT_FALSE(QFileInfo::exists(Dst + u"/report.doc.~tmp"_s));
        EXPECT_EQ(test::ReadAll(Dst + u"/report.doc"_s), "old") << "replaced only when finished";
    }
}

// Switched from plain copies to gzip: the plain copy goes when the gzip copy starts.
TEST_F(CopyDecisionFile, SwitchToGzipRemovesPlainCopy)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "text"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/a.txt"_s, "text"));
    SameTime(Src + u"/a.txt"_s, Dst + u"/a.txt"_s);
    Task.Compress = true;
    Decide(Source(u"a.txt"_s), Dst);
    ASSERT_EQ(Launcher.Started.size(), 1u);
    EXPECT_EQ(Launcher.Started[0].first.EName, Dst + u"/a.txt.gz"_s);
    EXPECT_TRUE(Launcher.Started[0].second.Contains(coCompress));
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/a.txt"_s));
}

// The source folder holds a.txt and a.txt.gz, both changed since the last run. Plain, a.txt.gz is
// the backup of the source file a.txt.gz; compressed, it is that of a.txt (a.txt.gz going to
// a.txt.gz.gz). Whichever file comes first, copying the other leaves it alone.
TEST_F(CopyDecisionFile, FormOfAnotherSourceFileStays)
{
    struct TCase
    {
        bool Compress;
        QStringList Order;
    };
    const std::vector<TCase> cases {
        {false, {u"a.txt"_s, u"a.txt.gz"_s}},
        {false, {u"a.txt.gz"_s, u"a.txt"_s}},
        {true, {u"a.txt"_s, u"a.txt.gz"_s}},
        {true, {u"a.txt.gz"_s, u"a.txt"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(test::Str(c.Order.join(u", "_s)) + (c.Compress ? " compressed" : " plain"));
        for (const QString& n : {u"a.txt"_s, u"a.txt.gz"_s, u"a.txt.gz.gz"_s}) {
            QFile::remove(Src + u'/' + n);
            QFile::remove(Dst + u'/' + n);
        }
        // The earlier run's copies, older than the sources.
        const QStringList stored = c.Compress ? QStringList {u"a.txt.gz"_s, u"a.txt.gz.gz"_s}
                                              : QStringList {u"a.txt"_s, u"a.txt.gz"_s};
        for (const QString& n : stored) {
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u'/' + n, "stored"));
            ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2001-01-01"_s, Dst + u'/' + n}), 0);
        }
        for (const QString& n : c.Order)
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + n, "changed"));
        Task.Compress = c.Compress;
        Launcher.Started.clear();
        for (const QString& n : c.Order) {
            Decide(Source(n), Dst);
            EXPECT_EQ(test::ReadAll(Dst + u"/a.txt.gz"_s), "stored") << test::Str(n);
        }
        EXPECT_EQ(Launcher.Started.size(), 2u);
    }
}

// Mode 2, equal times: the size in the gzip header of the destination decides.
TEST_F(CopyDecisionFile, GzipHeaderSizeDecides)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, QByteArray(5000, 'a')));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/a.txt"_s, QByteArray(4000, 'a')));
    ASSERT_EQ(QProcess::execute(u"gzip"_s, {Dst + u"/a.txt"_s}), 0);
    SameTime(Src + u"/a.txt"_s, Dst + u"/a.txt.gz"_s);
    Task.Compress = true;
    Task.CompareMode = cmTimeSize;
    EXPECT_EQ(Decide(Source(u"a.txt"_s), Dst).Result, coCopied);
    EXPECT_TRUE(Log.Contains(u" -> ("_s + SizeToStr(4000, false) + u')')) << "recorded size";
    EXPECT_TRUE(Log.Contains(u" [C]"_s));

    // The same size recorded: up to date, although the .gz file itself is much smaller.
    Launcher.Started.clear();
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, QByteArray(4000, 'b')));
    SameTime(Dst + u"/a.txt.gz"_s, Src + u"/a.txt"_s);
    EXPECT_EQ(Decide(Source(u"a.txt"_s), Dst).Result, coUnchanged);
    EXPECT_TRUE(Launcher.Started.empty());
}

TEST_F(CopyDecisionFile, UnchangedFileIsCountedNotCopied)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "text"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/a.txt"_s, "text"));
    SameTime(Src + u"/a.txt"_s, Dst + u"/a.txt"_s);
    const TFileDecision r = Decide(Source(u"a.txt"_s), Dst);
    EXPECT_EQ(r.Result, coUnchanged);
    EXPECT_TRUE(Launcher.Started.empty());
    EXPECT_EQ(Counters.FileCount, 1);
    EXPECT_TRUE(Log.Contains(u"File at destination is up to date: \"a.txt\""_s));
    EXPECT_TRUE(Launcher.AgedDeleted.isEmpty()) << "no security copies kept";

    // With an age limit the aged versions of the unchanged file go, except for dated folders.
    Task.BakFiles = true;
    Task.BakSec.AgeInWeeks = 2;
    Decide(Source(u"a.txt"_s), Dst);
    EXPECT_EQ(Launcher.AgedDeleted, QStringList {Dst + u"|a.txt|"_s + Dst + u"/a.txt"_s});
    Task.BakSec.DirMode = sdRootDate;
    Decide(Source(u"a.txt"_s), Dst);
    EXPECT_EQ(Launcher.AgedDeleted.size(), 1);
}

// The pending copy is finished first; when its evaluation stops the scan, nothing is started.
TEST_F(CopyDecisionFile, PendingCopyFinishedFirst)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "text"));
    Launcher.Pending = true;
    Launcher.FinishOutcome = eoStop;
    const TFileDecision r = Decide(Source(u"a.txt"_s), Dst);
    EXPECT_TRUE(r.StopWalk);
    EXPECT_EQ(Launcher.Finished, 1);
    EXPECT_TRUE(Launcher.Started.empty());

    Launcher.Pending = true;
    Launcher.FinishOutcome = eoContinue;
    Decide(Source(u"a.txt"_s), Dst);
    EXPECT_EQ(Launcher.Finished, 2);
    EXPECT_EQ(Launcher.Started.size(), 1u);
}

// Only the read-only bit differs: the destination gets the source's attributes, no copy.
TEST_F(CopyDecisionFile, AttributesOnlyAreCarriedOver)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "text"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/a.txt"_s, "text"));
    SameTime(Src + u"/a.txt"_s, Dst + u"/a.txt"_s);
    ASSERT_EQ(XlChangeFileAttr(Src + u"/a.txt"_s, faReadOnly, false, true), 0);
    const TFileDecision r = Decide(Source(u"a.txt"_s), Dst);
    EXPECT_EQ(r.Result, coAttributesOnly);
    EXPECT_TRUE(Launcher.Started.empty());
    TFileInfo dest;
    ASSERT_TRUE(XlGetFileInfo(Dst + u"/a.txt"_s, dest));
    EXPECT_TRUE(dest.Attr & faReadOnly);
}

// A scan stopped while the pending copy was finished starts nothing more.
TEST_F(CopyDecisionFile, StoppedWhileFinishing)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "text"));
    Launcher.Pending = true;
    Progress.SetStopped(true);
    const TFileDecision r = Decide(Source(u"a.txt"_s), Dst);
    EXPECT_FALSE(r.StopWalk);
    EXPECT_EQ(Launcher.Finished, 1);
    EXPECT_TRUE(Launcher.Started.empty());
    EXPECT_EQ(Counters.FileCount, 0);
}

// A 4 GiB source to a FAT32 destination: refused with its size; compressed, it is attempted.
// Elsewhere it needs the free space its plain copy takes: its data, not its holes.
TEST_F(CopyDecisionFile, FourGigabytesToFat32)
{
    ASSERT_EQ(QProcess::execute(u"truncate"_s, {u"-s"_s, u"4G"_s, Src + u"/big.img"_s}), 0);
    {
        QFile f(Src + u"/big.img"_s);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(QByteArray(64 * 1024, 'd')), 64 * 1024);
    }
    const qint64 data = GetFileDataSize(Src + u"/big.img"_s);
    if (data >= 1 << 20)
        GTEST_SKIP() << "the temporary folder keeps no holes";
    Run.FileSystemName = u"FAT32"_s;
    const TFileDecision r = Decide(Source(u"big.img"_s), Dst);
    EXPECT_EQ(r.Result, coTooLarge);
    EXPECT_TRUE(Launcher.Started.empty());
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_EQ(Counters.FailedBytes, FatFileSizeLimit);
    EXPECT_TRUE(Log.Contains(u"File size exceeds maximum of 4GB for FAT32 destinations"_s));

    Run.FileSystemName.clear(); // not determined: attempted, if the space is there
    Volume.Free = 2 * FatFileSizeLimit;
    EXPECT_EQ(Decide(Source(u"big.img"_s), Dst).Result, coCopied);
    Volume.Free = 1000;
    const TFileDecision full = Decide(Source(u"big.img"_s), Dst);
    EXPECT_TRUE(full.NoSpace);
    EXPECT_NE(full.Result, coCopied);
    EXPECT_EQ(Launcher.Started.size(), 1u);
    EXPECT_EQ(Counters.ErrorCount, 2);
    EXPECT_TRUE(Log.Contains(u"Not enough free space on"_s));

    Volume.Free = 1 << 20;
    EXPECT_EQ(Decide(Source(u"big.img"_s), Dst).Result, coCopied) << "64 KiB of data";
    EXPECT_EQ(Launcher.Started.size(), 2u);
    // Encrypted, every byte is written.
    TEncryption crypt(QByteArray("pw"), 3, 65536);
    Run.Encryption = &crypt;
    EXPECT_TRUE(Decide(Source(u"big.img"_s), Dst).NoSpace);
    Run.Encryption = nullptr;
}

// A destination directory that cannot be made ends the directory's files with one error.
TEST_F(CopyDecisionFile, DestinationDirectoryCannotBeMade)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/sub/a.txt"_s, "x"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/sub"_s, "a file in the way"));
    const TFileDecision r = Decide(Source(u"sub/a.txt"_s), Dst + u"/sub"_s);
    EXPECT_TRUE(r.SkipDirectory);
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_TRUE(Launcher.Started.empty());
    EXPECT_EQ(Run.CurDir, Dst);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The decision looks into the open destination directory; a folder not there yet is tried
// again next time, and a new medium at the same path, or a folder let go, is opened afresh.
TEST(LookFolder, OpensOncePerDirectoryAndMedium)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.filePath(u"dest"_s);
    TLookFolder look;
    EXPECT_EQ(look.Open(dir, 0), -1);
    ASSERT_TRUE(QDir().mkpath(dir));
    const int first = look.Open(dir, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(look.Open(dir, 0), first);

    // Another medium in the same place: its own folder, with its own files.
    ASSERT_TRUE(QDir().rename(dir, tmp.filePath(u"old medium"_s)));
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(dir + u"/a.txt"_s, "new"));
    TFileInfo info;
    const int again = look.Open(dir, 1);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(XlGetFileInfoAt(again, dir + u"/a.txt"_s, info));
    EXPECT_EQ(info.Size, 3);
    EXPECT_FALSE(XlGetFileInfoAt(again, dir + u"/b.txt"_s, info));
    // What the decision asks without an open folder answers the same.
    EXPECT_TRUE(XlGetFileInfoAt(-1, dir + u"/a.txt"_s, info));
    EXPECT_EQ(info.Size, 3);

    // Let go before the run may ask for another medium, the folder is opened afresh after it.
    look.Release();
    ASSERT_TRUE(QDir().rename(dir, tmp.filePath(u"full medium"_s)));
    ASSERT_TRUE(QDir().mkpath(dir));
    const int afresh = look.Open(dir, 1);
    ASSERT_GE(afresh, 0);
    EXPECT_FALSE(XlGetFileInfoAt(afresh, dir + u"/a.txt"_s, info));
}

} // namespace
} // namespace qv
