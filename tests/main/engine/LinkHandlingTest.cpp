/*
 * Runs TLinkHandling against real junctions, symbolic links and mounts in a temporary tree with a
 * source, a destination and a folder outside the source. A test sets the shared task and run
 * state, has HandleDirectory judge one folder, and compares the outcome with what reached the
 * recorders: walks to go on with, log entries and FTP calls. The recorders keep what they get
 * until cleared, so tests with several steps empty them in between. Description files are read
 * back from disk, both as raw bytes and through ReadLinkFile.
 */
#include "engine/LinkHandling.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/WinDevUtils.h"

#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>
#include <utime.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Stands in for the scan: a walk handed on is stored and goes no deeper, so a test sees the
// decision for one folder alone. An empty list means the folder was not entered.
class TRecordingScan : public TLinkScanContinuation
{
public:
    std::vector<TLinkWalk> Walks;
    void ContinueWalk(const TLinkWalk& walk) override { Walks.push_back(walk); }
};

class TRecordingFtp : public TFtpLinkWriter
{
public:
    QStringList Calls;
    void WriteFtpLinkFile(const QString& destDir, const QString& target, int kind) override
    {
        // The three arguments are joined with a bar, so one string comparison checks folder,
        // target and kind together.
        Calls << destDir + u'|' + target + u'|' + QString::number(kind);
    }
};

class LinkHandlingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Link targets come back as resolved paths. Without the canonical form, a temporary folder
        // reached through a link would make the string comparisons below fail.
        Base = QFileInfo(FDir.path()).canonicalFilePath();
        Src = Base + u"/src"_s;
        Dst = Base + u"/dst"_s;
        ASSERT_TRUE(QDir().mkpath(Src + u"/plain"_s));
        ASSERT_TRUE(QDir().mkpath(Base + u"/other/deep"_s));
        ASSERT_TRUE(QDir().mkpath(Dst));
    }

    // The walk at Src/Sub, coming from Src, with the attributes as a listing gives them.
    TLinkWalk WalkAt(const QString& sub) const
    {
        TLinkWalk walk;
        walk.Root = Src;
        walk.DestRoot = Dst;
        // SubDir is relative to Root and DestRoot alike. An empty one stands for the source root
        // itself.
        walk.SubDir = sub;
        walk.LastLink = Src + u'/';
        walk.DirAttr = quint32(FileGetAttr(Src + u'/' + sub, false));
        return walk;
    }

    // Builds the file operations and the link handler anew for each call, so changes a test makes
    // to task and state before calling are seen. The walk always has Src as its LastLink; a test
    // that needs another one has to call HandleDirectory itself.
    TLinkOutcome Handle(const QString& sub, TRecordingFtp* ftp = nullptr)
    {
        TDestFileOps ops(TDestOptions(), log, progress);
        TLinkHandling links(task, state, log, ops, ftp);
        return links.HandleDirectory(WalkAt(sub), scan);
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened gives a marker text, which keeps it apart from an empty
        // file in a failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir FDir;
    QString Base, Src, Dst;
    TTaskData task;
    TRunState state;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    TRecordingScan scan;
};

TEST_F(LinkHandlingTest, APlainFolderIsWalkedAsItselfAndLinksAsTheFileLayerMapsThem)
{
    ASSERT_EQ(CreateJunction(Src + u"/junction"_s, Base + u"/other"_s), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(Base + u"/other"_s).constData(),
                        QFile::encodeName(Src + u"/symlink"_s).constData()),
              0);
    QString target;
    quint8 kind = 0;
    // With -1 in place of the attributes the function still has to tell a plain folder from a
    // link.
    EXPECT_FALSE(GetDirLinkInfo(Src + u"/plain/"_s, -1, target, kind));
    // A symbolic link to a folder is a junction to the file layer, whatever made it.
    for (const QString& name : {u"junction"_s, u"symlink"_s}) {
        const QString dir = Src + u'/' + name;
        EXPECT_TRUE(GetDirLinkInfo(dir + u'/', FileGetAttr(dir, false), target, kind))
            << name.toStdString();
        EXPECT_EQ(kind, lkJunction) << name.toStdString();
        // Compares the start only, so a delimiter at the end of the target makes no difference
        // here.
        EXPECT_TRUE(target.startsWith(Base + u"/other"_s)) << target.toStdString();
    }

    // The source root is taken as it is, even when it is a link.
    TDestFileOps ops(TDestOptions(), log, progress);
    TLinkHandling links(task, state, log, ops);
    TLinkWalk root = WalkAt(QString());
    // Only Root is changed to the junction; SubDir stays empty. The expected walk still names the
    // junction as its root, not the folder it leads to.
    root.Root = Src + u"/junction"_s;
    EXPECT_EQ(links.HandleDirectory(root, scan), loNoLink);
    ASSERT_EQ(scan.Walks.size(), 1u);
    EXPECT_EQ(scan.Walks[0].Root, Src + u"/junction"_s);
    scan.Walks.clear();

    EXPECT_EQ(Handle(u"plain"_s), loNoLink);
    ASSERT_EQ(scan.Walks.size(), 1u);
    // For a plain folder LastLink moves on to the folder's own path with a trailing delimiter. The
    // loop test below uses this value for a walk that has already entered plain.
    EXPECT_EQ(scan.Walks[0].LastLink, Src + u"/plain/"_s);
    EXPECT_EQ(scan.Walks[0].SubDir, u"plain"_s);
    // Covers the root call above as well, since both write to the same log.
    EXPECT_TRUE(log.Entries.empty());
}

TEST_F(LinkHandlingTest, AFollowedLinkGoesOnThroughItAndALoopIsSkipped)
{
    task.UseJunctions = true;
    task.IgnoreJunctions = false;
    ASSERT_EQ(::symlink(QFile::encodeName(Base + u"/other"_s).constData(),
                        QFile::encodeName(Src + u"/link"_s).constData()),
              0);
    // Back to the source root, and to the folder the walk came from.
    ASSERT_EQ(CreateJunction(Src + u"/loop"_s, Src), 0);
    // The relative target is resolved from the folder that holds the link: Src/plain/.. is Src, a
    // folder above the link, so following it would never end.
    ASSERT_EQ(::symlink("..", QFile::encodeName(Src + u"/plain/up"_s).constData()), 0);

    EXPECT_EQ(Handle(u"link"_s), loFollowed);
    ASSERT_EQ(scan.Walks.size(), 1u);
    // LastLink takes the resolved target, while SubDir keeps the name of the link. The contents
    // therefore still land under dst/link.
    EXPECT_EQ(scan.Walks[0].LastLink, Base + u"/other"_s);
    EXPECT_EQ(scan.Walks[0].SubDir, u"link"_s);
    ASSERT_EQ(log.Entries.size(), 1u);
    // A followed link is logged with mode 2, the skipped and recorded ones further down with mode
    // 3.
    EXPECT_EQ(log.Entries[0].Mode, 2);
    EXPECT_EQ(log.Entries[0].Text,
              u"      Directory junction: \"%1/link/\" => \"%2/other\""_s.arg(Src, Base));

    for (const QString& sub : {u"loop"_s, u"plain/up"_s}) {
        scan.Walks.clear();
        log.Entries.clear();
        TLinkWalk walk = WalkAt(sub);
        // The nested link is met after the walk has entered plain, so LastLink must be what that
        // step would have left. Handle cannot be used here because it sets Src.
        if (sub == u"plain/up"_s)
            walk.LastLink = Src + u"/plain/"_s;
        TDestFileOps ops(TDestOptions(), log, progress);
        TLinkHandling links(task, state, log, ops);
        EXPECT_EQ(links.HandleDirectory(walk, scan), loRecursive) << sub.toStdString();
        EXPECT_TRUE(scan.Walks.empty()) << sub.toStdString();
        ASSERT_EQ(log.Entries.size(), 1u);
        EXPECT_EQ(log.Entries[0].Mode, 3);
        EXPECT_TRUE(log.Entries[0].Text.endsWith(u" - recursive (skipped)"_s))
            << log.Entries[0].Text.toStdString();
    }
}

TEST_F(LinkHandlingTest, ALinkNotFollowedIsRecordedOrIgnored)
{
    // The link leads back to the source root, which would be a loop if it were followed. With
    // UseJunctions off the result is loInfoWritten, so the loop does not matter for a link that is
    // merely recorded.
    ASSERT_EQ(CreateJunction(Src + u"/Link"_s, Src), 0);
    task.UseJunctions = false;
    task.IgnoreJunctions = false;
    const QString info = Dst + u"/Link.qvlink"_s;

    EXPECT_EQ(Handle(u"Link"_s), loInfoWritten);
    EXPECT_TRUE(scan.Walks.empty());
    // The exact layout of a description: UTF-8 byte order mark, a heading line, the target, then
    // the kind as a number, each line ended by CR LF. Kind 1 is read back as lkJunction below.
    EXPECT_EQ(ReadAll(info), "\xEF\xBB\xBF# Junction\r\n" + QFile::encodeName(Src) + "\r\n1\r\n");
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_EQ(log.Entries[0].Mode, 3);
    EXPECT_TRUE(log.Entries[0].Text.endsWith(u" - write info"_s));
    QString target;
    int kind = 0;
    ASSERT_TRUE(ReadLinkFile(Dst + u"/Link"_s, target, kind));
    EXPECT_EQ(target, Src);
    EXPECT_EQ(kind, lkJunction);

    // Passed over: by the task's choice, and in every archive layout.
    struct
    {
        bool ignore;
        int destMode;
    } const ignored[] = {{true, 0}, {false, 4}, {false, 5}, {false, 6}, {false, 7}};
    for (const auto& c : ignored) {
        // The first part of the test has written this file. It has to go, or the check that
        // nothing is written would find the old one.
        QFile::remove(info);
        log.Entries.clear();
        task.IgnoreJunctions = c.ignore;
        state.DestMode = c.destMode;
        EXPECT_EQ(Handle(u"Link"_s), loIgnored) << c.destMode;
        EXPECT_FALSE(QFileInfo::exists(info)) << c.destMode;
        ASSERT_EQ(log.Entries.size(), 1u);
        EXPECT_TRUE(log.Entries[0].Text.endsWith(u" - ignored"_s));
    }
    EXPECT_TRUE(scan.Walks.empty());

    // An FTP destination gets the description through the FTP layer, nothing locally.
    task.IgnoreJunctions = false;
    state.DestMode = 0;
    // UseJunctions is still off, so only the FTP flag separates this call from the first one in
    // the test, which wrote a local file.
    state.BuFtp = true;
    TRecordingFtp ftp;
    EXPECT_EQ(Handle(u"Link"_s, &ftp), loInfoWritten);
    // The FTP writer gets the path of the link without the .qvlink ending.
    EXPECT_EQ(ftp.Calls, QStringList {Dst + u"/Link|"_s + Src + u"|1"_s});
    EXPECT_FALSE(QFileInfo::exists(info));
}

TEST_F(LinkHandlingTest, AFollowedTargetGoesToTheFolderOfItsOwnDrive)
{
    task.UseJunctions = true;
    task.IgnoreJunctions = false;
    task.DriveId = u"Drive-?"_s;
    // The folders per drive are made below BaseDir, which is the destination itself here.
    state.BaseDir = Dst;
    const QString other = Base + u"/other"_s;
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(),
                        QFile::encodeName(Src + u"/link"_s).constData()),
              0);
    // A fixed time on the target shows later that the walk carries the target's own times.
    // 1000000000 s since 1970 plus 11644473600 s is 12644473600 s since 1601, or
    // 126444736000000000 steps of 100 ns.
    const struct utimbuf stamp
    {
        1000000000, 1000000000
    };
    ASSERT_EQ(::utime(QFile::encodeName(other).constData(), &stamp), 0);
    QString drive, rel;
    ASSERT_TRUE(SplitDrivePath(other, drive, rel));
    // Destination, drive folder name and the path within the drive are joined with the same
    // helpers the program offers, so the test does not depend on where the temporary folder lies.
    const QString driveFolder = AddTrailingDelimiter(Dst) + DriveDirName(task.DriveId, drive) + rel;
    ASSERT_TRUE(driveFolder.contains(u"Drive-"_s)) << driveFolder.toStdString();

    // Only with FollowJunctions in the layout of one folder per drive, never for FTP.
    struct
    {
        bool follow;
        int destMode;
        bool ftp;
        bool moved;
    } const cases[] = {{true, 0, false, true},
                       {false, 0, false, false},
                       {true, 1, false, false},
                       {true, 3, false, false},
                       {true, 0, true, false}};
    for (const auto& c : cases) {
        scan.Walks.clear();
        // The first case leaves a description behind, and the cases after it expect none.
        QFile::remove(Dst + u"/link.qvlink"_s);
        task.FollowJunctions = c.follow;
        state.DestMode = c.destMode;
        state.BuFtp = c.ftp;
        EXPECT_EQ(Handle(u"link"_s), loFollowed);
        ASSERT_EQ(scan.Walks.size(), 1u);
        const TLinkWalk& w = scan.Walks[0];
        // When the contents go to the drive folder, a description is left at the link's place in
        // the destination. When they are copied under the link's name, none is written.
        EXPECT_EQ(QFileInfo::exists(Dst + u"/link.qvlink"_s), c.moved) << c.destMode;
        if (!c.moved) {
            EXPECT_EQ(w.Root, Src);
            EXPECT_EQ(w.SubDir, u"link"_s);
            EXPECT_EQ(w.DestRoot, Dst);
            continue;
        }
        // The walk starts afresh with the target as its root, so SubDir is empty and the drive
        // folder takes over as the destination.
        EXPECT_EQ(w.Root, other);
        EXPECT_TRUE(w.SubDir.isEmpty());
        EXPECT_EQ(AddTrailingDelimiter(w.DestDir()), AddTrailingDelimiter(driveFolder));
        EXPECT_EQ(w.LastLink, other);
        // The attributes must be those of the target. Keeping the link's would leave the reparse
        // point bit on a real folder.
        EXPECT_TRUE(w.DirAttr & faDirectory);
        EXPECT_FALSE(w.DirAttr & faReparsePoint);
        EXPECT_TRUE(w.DirTimestamps.Valid);
        // 100 ns steps since 1601.
        EXPECT_EQ(w.DirTimestamps.LastWriteTime, (1000000000ull + 11644473600ull) * 10000000ull);
        QString target;
        int kind = 0;
        ASSERT_TRUE(ReadLinkFile(Dst + u"/link"_s, target, kind));
        EXPECT_EQ(target, other);
        EXPECT_EQ(kind, lkJunction);
    }
}

TEST_F(LinkHandlingTest, DescriptionFilesOfNamesWithADotStayApartAndBothFormsAreRead)
{
    TDestFileOps ops(TDestOptions(), log, progress);
    TLinkHandling links(task, state, log, ops);
    EXPECT_EQ(LinkFileName(Dst + u"/my.data"_s), Dst + u"/my.data.qvlink"_s);
    // A trailing delimiter is dropped before the ending is added; otherwise the file would be
    // named .qvlink inside Docs.
    EXPECT_EQ(LinkFileName(Dst + u"/Docs/"_s), Dst + u"/Docs.qvlink"_s);
    // The old form cuts the name at its dot, so names that differ only after the dot would share
    // one file.
    EXPECT_EQ(OldLinkFileName(Dst + u"/my.data"_s), Dst + u"/my.qvlink"_s);

    // The parent folder is made when missing.
    ASSERT_TRUE(links.WriteLinkFile(Dst + u"/new/my.data"_s, u"/a/data"_s, lkJunction));
    ASSERT_TRUE(links.WriteLinkFile(Dst + u"/new/my.info"_s, u"/a/info"_s, lkSymbolicLink));
    QString target;
    int kind = 0;
    ASSERT_TRUE(ReadLinkFile(Dst + u"/new/my.data"_s, target, kind));
    EXPECT_EQ(target, u"/a/data"_s);
    EXPECT_EQ(kind, lkJunction);
    ASSERT_TRUE(ReadLinkFile(Dst + u"/new/my.info"_s, target, kind));
    EXPECT_EQ(target, u"/a/info"_s);
    EXPECT_EQ(kind, lkSymbolicLink);

    // What older runs wrote, read where no current file is; the current one wins.
    QFile old(Dst + u"/old.qvlink"_s);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The target is stored as UTF-8: the bytes C3 A4 must come back as the single character
    // U+00E4. Kind 2 is read as lkSymbolicLink.
    old.write("\xEF\xBB\xBF# Junction\r\n/b/\xC3\xA4ltere\r\n2\r\n");
    old.close();
    // For old.dir the current name is old.dir.qvlink, which does not exist yet, so the reader
    // falls back to old.qvlink.
    ASSERT_TRUE(ReadLinkFile(Dst + u"/old.dir"_s, target, kind));
    EXPECT_EQ(target, u"/b/\u00e4ltere"_s);
    EXPECT_EQ(kind, lkSymbolicLink);
    // Now both files exist, and the /c read next shows that the current name is tried first.
    ASSERT_TRUE(links.WriteLinkFile(Dst + u"/old.dir"_s, u"/c"_s, lkJunction));
    ASSERT_TRUE(ReadLinkFile(Dst + u"/old.dir"_s, target, kind));
    EXPECT_EQ(target, u"/c"_s);

    // Not a description: no target given.
    EXPECT_FALSE(ReadLinkFile(Dst + u"/none"_s, target, kind));
    QFile bad(Dst + u"/bad.qvlink"_s);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("something else\r\n/x\r\n1\r\n");
    bad.close();
    EXPECT_FALSE(ReadLinkFile(Dst + u"/bad"_s, target, kind));
    // The last good read left /c in target, so an empty string shows that a failed read clears it
    // instead of leaving the old value.
    EXPECT_TRUE(target.isEmpty());
}

// A folder where another file system is mounted is handled as a mounted volume is: a junction
// leading to the folder itself, followed, recorded or passed over as the task says; a bind
// mount of a folder above it is a loop.
TEST_F(LinkHandlingTest, AFolderOnAnotherFileSystemIsAMountedVolume)
{
    // A true result ends this body before anything is mounted.
    if (test::RanInMountNamespace())
        return;
    ASSERT_TRUE(QDir().mkpath(Src + u"/vol"_s));
    ASSERT_TRUE(QDir().mkpath(Src + u"/plain/back"_s));
    if (::mount("qvtest", QFile::encodeName(Src + u"/vol"_s).constData(), "tmpfs", 0, "size=1m")
        != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    // The tmpfs mount has worked by now, so a failure here is an error and no reason to skip.
    // MS_BIND without MS_REC leaves the tmpfs at vol out of the second view of Src.
    ASSERT_EQ(::mount(QFile::encodeName(Src).constData(),
                      QFile::encodeName(Src + u"/plain/back"_s).constData(), nullptr, MS_BIND,
                      nullptr),
              0);

    QString target;
    quint8 kind = 0;
    EXPECT_TRUE(IsMountPointDir(Src + u"/vol/"_s));
    // The folder lies on the same file system as its parent, so it is no mount point.
    EXPECT_FALSE(IsMountPointDir(Src + u"/plain"_s));
    ASSERT_TRUE(GetDirLinkInfo(Src + u"/vol/"_s, -1, target, kind));
    EXPECT_EQ(kind, lkJunction);
    EXPECT_EQ(target, Src + u"/vol"_s);

    task.IgnoreJunctions = false;
    task.UseJunctions = false;
    EXPECT_EQ(Handle(u"vol"_s), loInfoWritten);
    EXPECT_TRUE(scan.Walks.empty());
    EXPECT_EQ(ReadAll(Dst + u"/vol.qvlink"_s),
              "\xEF\xBB\xBF# Junction\r\n" + QFile::encodeName(Src) + "/vol\r\n1\r\n");

    task.UseJunctions = true;
    // The target of a mount point is the folder itself, yet this must not count as a loop.
    EXPECT_EQ(Handle(u"vol"_s), loFollowed);
    ASSERT_EQ(scan.Walks.size(), 1u);
    EXPECT_EQ(scan.Walks[0].LastLink, Src + u"/vol"_s);

    scan.Walks.clear();
    TLinkWalk walk = WalkAt(u"plain/back"_s);
    // As in the loop test, the walk has already entered plain. The bind mount shows Src again
    // below it, which makes it a loop without any link on disk.
    walk.LastLink = Src + u"/plain/"_s;
    TDestFileOps ops(TDestOptions(), log, progress);
    TLinkHandling links(task, state, log, ops);
    EXPECT_EQ(links.HandleDirectory(walk, scan), loRecursive);
    EXPECT_TRUE(scan.Walks.empty());

    // The mounts have to go before the temporary folder is removed, as the bind mount shows Src
    // inside itself. MNT_DETACH takes them out of the tree even while something still uses them.
    ASSERT_EQ(::umount2(QFile::encodeName(Src + u"/plain/back"_s).constData(), MNT_DETACH), 0);
    ASSERT_EQ(::umount2(QFile::encodeName(Src + u"/vol"_s).constData(), MNT_DETACH), 0);
}

} // namespace
} // namespace qv
