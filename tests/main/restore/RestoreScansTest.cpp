#include "restore/RestoreScans.h"

#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "files/AesLib.h"
#include "files/FileAttributes.h"
#include "files/GzFormat.h"
#include "files/ZipWrite.h"
#include "restore/AgeFilter.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"
#include "task/SecCopies.h"

#include "EngineDoubles.h"
#include "RestoreFixtures.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::PyZip;
using test::RunTool;
using test::SetUnixTime;
using test::TPyZipEntry;
using test::WriteFixture;

// 2024-03-01 12:00:00 UTC, the time most backup files carry.
constexpr qint64 T0 = 1709294400;

// The status window of the scans: keeps its lines and stops after a given number of handled
// events (never with a negative one).
class TRecordingStatus : public TRestoreStatusView
{
public:
    int StopAfter = -1;
    int Events = 0;
    QStringList Lines;
    QString Info;
    void SetStatus(const QString& text) override { Lines << text; }
    void SetInfo(const QString& text) override { Info = text; }
    bool Stopped() const override { return StopAfter >= 0 && Events >= StopAfter; }
    void ProcessMessages() override { ++Events; }
};

const char* const KindNames[] = {"root",  "zipname", "dir",  "file",    "zipfile", "dirup",
                                 "empty", "target",  "link", "subroot", "error",   "none"};

class RestoreScans : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    TRestoreOptions opts;
    TRestoreEngine engine {opts};
    test::TRecordingLog log;
    TRecordingStatus status;
    TFileTransferList list;
    int sel = 0, found = 0, exist = 0;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        engine.SetLog(&log);
        engine.SetStatusView(&status);
        ASSERT_TRUE(QDir().mkpath(P(u"T"_s)));
    }

    QString P(const QString& rel) const { return tmp.path() + u'/' + rel; }
    // The backup folder as the run passes it: with a trailing delimiter.
    QString Bak() const { return P(u"B/"_s); }
    QString Target() const { return P(u"T"_s); }
    QString Rel(const QString& path) const
    {
        QString s = path;
        return s.replace(tmp.path() + u'/', QString());
    }

    // One line per entry: kind, display name, the storage flags (c compressed, z zip-compressed,
    // e encrypted, a from an archive), source and destination below the temporary folder, and
    // "-" for an unselected entry.
    QString Row(int i) const
    {
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        QString flags;
        if (e.Compressed)
            flags += u'c';
        if (e.ZipCompressed)
            flags += u'z';
        if (e.Encrypted)
            flags += u'e';
        if (e.FromZip)
            flags += u'a';
        return QString::fromLatin1(KindNames[e.FType]) + u' ' + Rel(list.Strings(i)) + u' ' + flags
            + u'|' + Rel(e.FSource) + u'|' + Rel(e.FDest) + (e.IsSelected ? u""_s : u" -"_s);
    }
    QStringList Rows(int from = 0) const
    {
        QStringList rows;
        for (int i = from; i < list.Count(); ++i)
            rows << Row(i);
        return rows;
    }
    // The rows of the file entries (ftFile, ftLink, ftNone), sorted: a folder lists its entries
    // in no particular order.
    QStringList FileRows() const
    {
        QStringList rows;
        for (int i = 0; i < list.Count(); ++i)
            if (IsFileEntry(list.GetFileType(i)) || list.GetFileType(i) == ftNone)
                rows << Row(i);
        rows.sort();
        return rows;
    }
    // Every destination lies inside the target folder.
    void ExpectAllInsideTarget() const
    {
        for (int i = 0; i < list.Count(); ++i) {
            const QString dest = list.GetFileTransferInfo(i).FDest;
            if (!dest.isEmpty()) {
                EXPECT_TRUE(dest == Target() || dest.startsWith(Target() + u'/')) << Str(Row(i));
            }
        }
    }
    void ScanTree(int overwrite = orAll, int ageType = atAll, quint32 threshold = 0,
                  bool links = false)
    {
        engine.Scans().ScanBackupTree(Bak(), Target(), QString(), overwrite, ageType, threshold,
                                      links, list, sel, found, exist);
    }
    static std::string Str(const QString& s) { return s.toStdString(); }
};

// The local date-time of a Unix time, compared to the second.
bool SameMoment(TDateTime local, qint64 unix)
{
    const QDateTime dt = QDateTimeFromDateTime(local);
    return qAbs(dt.toSecsSinceEpoch() - unix) < 1;
}

TEST_F(RestoreScans, TreeListsEveryKindOfBackupFileByItsRestoredName)
{
    WriteFixture(P(u"B/plain.txt"_s), "plain", T0);
    // gzip keeps the original name and time in its header.
    WriteFixture(P(u"W/Report.txt"_s), "report report report", T0 - 7200);
    WriteFixture(P(u"B/r.gz"_s), RunTool(u"gzip"_s, {u"-N"_s, u"-c"_s, P(u"W/Report.txt"_s)}), T0);
    QByteArray enc = EncFileHeader(3, quint32(T0 - 3600), quint16(faReadOnly));
    enc += QByteArray(64, 'x');
    WriteFixture(P(u"B/secret.txt.enc"_s), enc, T0);
    PyZip(P(u"B/one.txt.zip"_s), {{u"one.txt"_s, "one one one one", true, {2024, 2, 1, 10, 0, 0}}},
          true);
    PyZip(P(u"B/two.zip"_s), {{u"a"_s, "a"}, {u"b"_s, "b"}});
    WriteFixture(P(u"B/$TIMESTAMP.qvu"_s), "stamp");
    WriteFixture(P(u"B/$timestamp.QVU"_s), "stamp");
    WriteFixture(P(u"B/data.QVLINK"_s), "\xEF\xBB\xBF# Junction\r\n/elsewhere\r\n1\r\n");
    WriteFixture(P(u"B/sub/inner.txt"_s), "inner", T0);
    ASSERT_TRUE(QDir().mkpath(P(u"B/empty"_s)));

    const struct
    {
        bool gz, zip, links;
        QStringList rows;
    } cases[] = {
        {true,
         true,
         true,
         {u"file Report.txt c|B/r.gz|T/Report.txt"_s,
          u"file inner.txt |B/sub/inner.txt|T/sub/inner.txt"_s,
          u"file one.txt cz|B/one.txt.zip|T/one.txt"_s,
          u"file plain.txt |B/plain.txt|T/plain.txt"_s,
          u"file secret.txt e|B/secret.txt.enc|T/secret.txt"_s,
          u"file two.zip |B/two.zip|T/two.zip"_s,
          u"link data.QVLINK |B/data.QVLINK|T/data.QVLINK"_s}},
        {false,
         false,
         false,
         {u"file inner.txt |B/sub/inner.txt|T/sub/inner.txt"_s,
          u"file one.txt.zip |B/one.txt.zip|T/one.txt.zip"_s,
          u"file plain.txt |B/plain.txt|T/plain.txt"_s, u"file r.gz |B/r.gz|T/r.gz"_s,
          u"file secret.txt e|B/secret.txt.enc|T/secret.txt"_s,
          u"file two.zip |B/two.zip|T/two.zip"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gz);
        list.Clear();
        sel = found = exist = 0;
        opts.GzUnpack = c.gz;
        opts.ZipUnpack = c.zip;
        ScanTree(orAll, atAll, 0, c.links);
        EXPECT_EQ(FileRows(), c.rows);
        EXPECT_EQ(sel, c.rows.size());
        EXPECT_EQ(found, c.rows.size());
        ASSERT_GE(list.Count(), 2);
        EXPECT_TRUE(Row(0).startsWith(u"root "_s) && Row(0).endsWith(u"|B/|T -"_s)) << Str(Row(0));
        EXPECT_EQ(Row(1), u"dir ./ |B/|T"_s);
        // The folders: sub with its file, empty without any.
        EXPECT_TRUE(Rows().contains(u"dir ./sub |B/sub|T/sub"_s)) << Str(Rows().join(u'\n'));
        EXPECT_TRUE(Rows().contains(u"empty ./empty |B/empty|T/empty"_s))
            << Str(Rows().join(u'\n'));
        EXPECT_EQ(status.Info, u"Found: %1 files"_s.arg(c.rows.size()));
    }
    // What the headers say: the gzip time and sizes, the ".enc" time and attributes, the
    // single-file zip's entry.
    const auto entry = [&](const QString& name) -> const TFileTransferInfo& {
        return list.GetFileTransferInfo(list.IndexOfDestFile(P(u"T/"_s + name)));
    };
    opts.GzUnpack = opts.ZipUnpack = true;
    list.Clear();
    ScanTree();
    EXPECT_TRUE(SameMoment(entry(u"Report.txt"_s).FTimeStamp, T0 - 7200));
    EXPECT_EQ(entry(u"Report.txt"_s).USize, 20);
    EXPECT_TRUE(SameMoment(entry(u"secret.txt"_s).FTimeStamp, T0 - 3600));
    EXPECT_EQ(entry(u"secret.txt"_s).FAttr, int(faReadOnly));
    EXPECT_EQ(entry(u"one.txt"_s).USize, 15);
    EXPECT_TRUE(SameMoment(entry(u"plain.txt"_s).FTimeStamp, T0));
}

TEST_F(RestoreScans, OverwriteRuleComparesWithTheExistingTarget)
{
    opts.DeltaTime = 2;
    const struct
    {
        int overwrite;
        bool dstIgnore;
        qint64 newer; // backup time minus target time; no target when below -100000
        bool restored;
    } cases[] = {
        {orOlder, true, 3600, false}, {orOlder, true, 3603, true},
        {orOlder, true, 3598, false}, {orOlder, true, 3597, true},
        {orOlder, true, 3, true},     {orOlder, true, 2, false},
        {orOlder, false, 3600, true}, {orOlder, false, 2, false},
        {orOlder, false, -50, false}, {orOlder, false, -200000, true},
        {orNone, false, 5000, false}, {orNone, false, -200000, true},
        {orAll, false, -50, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const QString name = u"f%1.txt"_s.arg(n++);
        const QString backup = WriteFixture(Bak() + name, "data", T0);
        if (c.newer > -100000)
            WriteFixture(P(u"T/"_s + name), "old", T0 - c.newer);
        opts.DstIgnore = c.dstIgnore;
        list.Clear();
        sel = found = exist = 0;
        ScanTree(c.overwrite);
        EXPECT_EQ(list.IndexOfDestFile(P(u"T/"_s + name)) >= 0, c.restored);
        EXPECT_EQ(found, n);
        EXPECT_EQ(sel + exist, n);
    }
}

TEST_F(RestoreScans, SecurityCopiesGiveTheNewestVersionThatPassesTheAgeFilter)
{
    // The dated file copies are merged into their originals (the backup settings include
    // neither kind on its own); the folders "_old" map onto the folder that holds them (the
    // synchronisation settings include folders).
    opts.SecurityCopies = true;
    InitBakSecSettings(opts.BakSec);
    opts.BakSec.FileSuffix = u"bak%fdate%"_s;
    opts.BakSec.Selection = TSecSelections();
    InitSyncSecSettings(opts.SyncSec);
    opts.SyncSec.DirPrefix = u"_old"_s;
    opts.SyncSec.DirSuffix = QString();
    opts.SyncSec.Selection = TSecSelections {ssDirs};
    const auto copyName = [](const QString& name, qint64 time) {
        return InsertSuffix(
            name,
            u'.' + ExpandBakFileSuffix(u"bak%fdate%"_s, UnixSecondsToFileTime(quint32(time))));
    };
    // a.txt: the current file is too new for "older than T0"; of its two dated copies the
    // newer one is the version restored. b.txt: a copy in a security folder maps onto the
    // folder that holds it.
    WriteFixture(Bak() + u"a.txt"_s, "current", T0 + 5000);
    WriteFixture(Bak() + copyName(u"a.txt"_s, T0 - 1000), "copy1", T0 - 1000);
    WriteFixture(Bak() + copyName(u"a.txt"_s, T0 - 9000), "copy2", T0 - 9000);
    WriteFixture(Bak() + u"b.txt"_s, "older b", T0 - 8000);
    WriteFixture(Bak() + u"_old/b.txt"_s, "newer b", T0 - 100);
    WriteFixture(Bak() + u"c.txt"_s, "too new, no copy", T0 + 10);

    ScanTree(orAll, atOlder, quint32(T0));
    const QString a1 = copyName(u"a.txt"_s, T0 - 1000);
    EXPECT_EQ(
        FileRows(),
        (QStringList {u"file a.txt |B/"_s + a1 + u"|T/a.txt"_s,
                      u"file b.txt |B/_old/b.txt|T/b.txt"_s, u"none c.txt |B/c.txt|T/c.txt"_s}));
    EXPECT_EQ(sel, 2);
    EXPECT_EQ(found, 6);

    // Without an age limit the current file wins.
    list.Clear();
    sel = found = exist = 0;
    ScanTree();
    EXPECT_EQ(FileRows(),
              (QStringList {u"file a.txt |B/a.txt|T/a.txt"_s, u"file b.txt |B/_old/b.txt|T/b.txt"_s,
                            u"file c.txt |B/c.txt|T/c.txt"_s}));
    EXPECT_EQ(sel, 3);

    // Without "Take security copies into account" every copy is a file of its own and the
    // security folder a folder of its own.
    opts.SecurityCopies = false;
    list.Clear();
    sel = found = exist = 0;
    ScanTree();
    EXPECT_EQ(sel, 6);
    EXPECT_TRUE(FileRows().contains(u"file b.txt |B/_old/b.txt|T/_old/b.txt"_s));
}

TEST_F(RestoreScans, SecurityFoldersMatchingTheMasksAreNotEntered)
{
    WriteFixture(Bak() + u"a.txt"_s, "a", T0);
    WriteFixture(Bak() + u"$Bak-1/a.txt"_s, "old", T0 - 10);
    WriteFixture(Bak() + u"sync_x/a.txt"_s, "old", T0 - 10);
    WriteFixture(Bak() + u"kept/a.txt"_s, "a", T0);
    engine.BakDirMask = u"$bak*"_s;
    engine.SyncDirMask = u"SYNC_*"_s;
    ScanTree();
    EXPECT_EQ(FileRows(),
              (QStringList {u"file a.txt |B/a.txt|T/a.txt"_s,
                            u"file a.txt |B/kept/a.txt|T/kept/a.txt"_s}));
}

TEST_F(RestoreScans, SingleArchiveListsItsFilesUnderTheirFolders)
{
    // zip writes folder entries and stores the empty file; 7zz encrypts the entries (not the
    // names).
    WriteFixture(P(u"W/top.txt"_s), QByteArray("top ").repeated(20), T0);
    WriteFixture(P(u"W/docs/a.txt"_s), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", T0);
    WriteFixture(P(u"W/docs/b.txt"_s), "b", T0);
    WriteFixture(P(u"W/empty.txt"_s), "", T0);
    ASSERT_TRUE(QDir().mkpath(Bak()));
    QProcess zip;
    zip.setWorkingDirectory(P(u"W"_s));
    zip.start(u"zip"_s,
              {u"-q"_s, Bak() + u"plain.zip"_s, u"top.txt"_s, u"docs"_s, u"docs/a.txt"_s,
               u"docs/b.txt"_s, u"empty.txt"_s});
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0);
    QProcess sz;
    sz.setWorkingDirectory(P(u"W"_s));
    sz.start(u"7zz"_s,
             {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-psecret"_s, Bak() + u"aes.zip"_s,
              u"docs/a.txt"_s});
    ASSERT_TRUE(sz.waitForFinished());
    ASSERT_EQ(sz.exitCode(), 0);

    engine.Scans().ScanZipArchive(Bak(), u"plain.zip"_s, Target(), orAll, atAll, 0, list, sel,
                                  found, exist);
    EXPECT_EQ(Rows(),
              (QStringList {
                  u"root plain.zip |B/|T -"_s,
                  u"zipname ./ |B/plain.zip|T/ -"_s,
                  u"dir ./ ||T"_s,
                  u"file top.txt ca|top.txt|T/top.txt"_s,
                  u"dir ./docs/ |docs/|T/docs/"_s,
                  u"file a.txt ca|docs/a.txt|T/docs/a.txt"_s,
                  u"file b.txt a|docs/b.txt|T/docs/b.txt"_s,
                  u"dir ./ ||T"_s,
                  u"file empty.txt a|empty.txt|T/empty.txt"_s,
              }));
    EXPECT_EQ(sel, 4);
    EXPECT_EQ(status.Info, u"Found: 4 files"_s);
    EXPECT_EQ(status.Lines.value(0), u"File: plain.zip"_s);
    // DirIndex is the entry's place in the archive ("docs/" is entry 1).
    EXPECT_EQ(list.GetFileTransferInfo(5).DirIndex, 2);
    EXPECT_TRUE(SameMoment(list.GetFileTransferInfo(3).FTimeStamp, T0));

    list.Clear();
    sel = found = exist = 0;
    engine.Scans().ScanZipArchive(Bak(), u"aes.zip"_s, Target(), orAll, atAll, 0, list, sel, found,
                                  exist);
    EXPECT_EQ(Rows(2),
              (QStringList {u"dir ./docs/ |docs/|T/docs/"_s,
                            u"file a.txt cea|docs/a.txt|T/docs/a.txt"_s}));

    // The age test on the entry time (a DOS time of the local zone, T0 in UTC).
    for (const auto& [type, threshold, files] :
         {std::tuple {atOlder, T0, 0}, std::tuple {atOlder, T0 + 2, 4}, std::tuple {atSince, T0, 4},
          std::tuple {atSince, T0 + 2, 0}}) {
        list.Clear();
        sel = found = exist = 0;
        engine.Scans().ScanZipArchive(Bak(), u"plain.zip"_s, Target(), orAll, type,
                                      quint32(threshold), list, sel, found, exist);
        EXPECT_EQ(sel, files) << type << " " << threshold;
    }

    // A missing archive lists nothing; a broken one keeps its heading and shows the error.
    list.Clear();
    engine.Scans().ScanZipArchive(Bak(), u"missing.zip"_s, Target(), orAll, atAll, 0, list, sel,
                                  found, exist);
    EXPECT_EQ(list.Count(), 0);
    test::TScriptedPromptService prompts;
    WriteFixture(Bak() + u"broken.zip"_s, "PK this is no archive at all");
    engine.Scans().ScanZipArchive(Bak(), u"broken.zip"_s, Target(), orAll, atAll, 0, list, sel,
                                  found, exist);
    EXPECT_EQ(list.Count(), 2);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_TRUE(prompts.Messages[0].Msg.endsWith(u"\n"_s + Bak() + u"broken.zip"_s));
    EXPECT_EQ(log.ErrorLines(), 1);
}

TEST_F(RestoreScans, ZipFoldersTakeTheTopFilesOfEveryArchive)
{
    // Two versions in the backup folder, an archive whose files lie in subfolders or are
    // empty in sub, a folder without archive, and a broken archive that ends its folder's scan.
    PyZip(Bak() + u"v1.zip"_s, {{u"a.txt"_s, "version one", true, {2024, 1, 1, 8, 0, 0}}});
    PyZip(Bak() + u"v2.zip"_s,
          {{u"a.txt"_s, "version two", true, {2024, 1, 5, 8, 0, 0}}, {u"b.txt"_s, "b", false}});
    PyZip(Bak() + u"sub/x.zip"_s,
          {{u"deep/c.txt"_s, "c"}, {u"empty.txt"_s, "", false}, {u"d.txt"_s, "d"}});
    WriteFixture(Bak() + u"sub/$TimeStamp.qvu"_s, "x");
    ASSERT_TRUE(QDir().mkpath(Bak() + u"none"_s));
    WriteFixture(Bak() + u"bad/bad.zip"_s, "no archive");
    PyZip(Bak() + u"bad/below/y.zip"_s, {{u"y.txt"_s, "y"}});

    engine.Scans().ScanZipFolders(Bak(), u"*.zip"_s, Target(), QString(), orAll, atAll, 0, list,
                                  sel, found, exist);
    const QStringList rows = Rows();
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(u"root "_s) && rows[0].endsWith(u"|B/|T -"_s)) << Str(rows[0]);
    EXPECT_EQ(rows[1], u"dir ./ |B/|T"_s);
    // Each archive's heading is followed by its entries.
    const auto block = [&](const QString& heading) {
        const int at = rows.indexOf(heading);
        EXPECT_GE(at, 0) << Str(heading) << "\n" << Str(rows.join(u'\n'));
        QStringList entries;
        for (int i = at + 1; at >= 0 && i < rows.size() && rows[i].startsWith(u"file"_s); ++i)
            entries << rows[i];
        return entries;
    };
    EXPECT_EQ(block(u"zipname B/v1.zip |B/v1.zip|T -"_s),
              QStringList {u"file a.txt ca|a.txt|T/a.txt"_s});
    EXPECT_EQ(block(u"zipname B/v2.zip |B/v2.zip|T -"_s),
              (QStringList {u"file a.txt ca|a.txt|T/a.txt"_s, u"file b.txt a|b.txt|T/b.txt"_s}));
    EXPECT_EQ(block(u"zipname B/sub/x.zip |B/sub/x.zip|T/sub -"_s),
              QStringList {u"file d.txt ca|d.txt|T/sub/d.txt"_s});
    EXPECT_TRUE(rows.contains(u"dir ./sub/ |B/sub|T/sub"_s));
    EXPECT_TRUE(rows.contains(u"empty ./none/ |B/none|T/none"_s));
    EXPECT_TRUE(rows.contains(u"dir ./bad/ |B/bad|T/bad"_s));
    const int bad = rows.indexOf(u"dir ./bad/ |B/bad|T/bad"_s);
    ASSERT_GE(bad, 0);
    ASSERT_LT(bad + 1, rows.size());
    EXPECT_TRUE(rows[bad + 1].startsWith(u"error "_s)) << Str(rows[bad + 1]);
    for (const QString& row : rows)
        EXPECT_FALSE(row.contains(u"below"_s)) << Str(row);
    EXPECT_EQ(sel, 4);
    EXPECT_EQ(log.ErrorLines(), 1);

    // The version choice then keeps the newer a.txt.
    SelectNewestVersions(list);
    int selectedA = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Strings(i) == u"a.txt"_s && list.GetSelected(i)) {
            ++selectedA;
            EXPECT_EQ(list.GetFileTransferInfo(i - 1).FSource, Bak() + u"v2.zip"_s);
        }
    EXPECT_EQ(selectedA, 1);
}

TEST_F(RestoreScans, ZipFoldersMarkArchivesWithoutRestorableFiles)
{
    // Only a.txt of new.zip is newer than the target; old.zip gives nothing.
    PyZip(Bak() + u"old.zip"_s, {{u"a.txt"_s, "old", true, {2020, 1, 1, 0, 0, 0}}});
    WriteFixture(P(u"T/a.txt"_s), "target",
                 QDateTime(QDate(2022, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
    engine.Scans().ScanZipFolders(Bak(), u"old.zip"_s, Target(), QString(), orOlder, atAll, 0, list,
                                  sel, found, exist);
    EXPECT_EQ(Rows(1), (QStringList {u"dir ./ |B/|T"_s, u"empty B/old.zip |B/old.zip|T -"_s}));
    EXPECT_EQ(exist, 1);
    // In a subfolder the folder entry turns empty as well.
    list.Clear();
    sel = found = exist = 0;
    PyZip(Bak() + u"s/old.zip"_s, {{u"a.txt"_s, "old", true, {2020, 1, 1, 0, 0, 0}}});
    WriteFixture(P(u"T/s/a.txt"_s), "target",
                 QDateTime(QDate(2022, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
    QFile::remove(Bak() + u"old.zip"_s);
    engine.Scans().ScanZipFolders(Bak(), u"old.zip"_s, Target(), QString(), orOlder, atAll, 0, list,
                                  sel, found, exist);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.GetFileType(2), ftSubRoot);
    EXPECT_EQ(Rows(3),
              (QStringList {u"empty ./s/ |B/s|T/s"_s, u"empty B/s/old.zip |B/s/old.zip|T/s -"_s}));
}

TEST_F(RestoreScans, NamesFromTheBackupStayInsideTheTarget)
{
    const std::vector<TPyZipEntry> hostile {{u"../evil.txt"_s, "evil"},
                                            {u"/abs.txt"_s, "abs"},
                                            {u"ok/../../up.txt"_s, "up"},
                                            {u"ctl\x01.txt"_s, "ctl"},
                                            {u"ok.txt"_s, "fine"}};
    PyZip(Bak() + u"h.zip"_s, hostile);
    for (const bool folders : {false, true}) {
        SCOPED_TRACE(folders);
        list.Clear();
        log.Entries.clear();
        sel = found = exist = 0;
        if (folders)
            engine.Scans().ScanZipFolders(Bak(), u"h.zip"_s, Target(), QString(), orAll, atAll, 0,
                                          list, sel, found, exist);
        else
            engine.Scans().ScanZipArchive(Bak(), u"h.zip"_s, Target(), orAll, atAll, 0, list, sel,
                                          found, exist);
        EXPECT_EQ(FileRows(), QStringList {u"file ok.txt ca|ok.txt|T/ok.txt"_s});
        // In folder mode the entries with a folder part are passed over unread.
        EXPECT_EQ(log.ErrorLines(), folders ? 2 : 4) << Str(log.Lines().join(u'\n'));
        for (const auto& e : log.Entries)
            EXPECT_TRUE(e.Text.startsWith(u"R: "_s)) << Str(e.Text);
        EXPECT_FALSE(log.Contains(u"\x01"_s));
        ExpectAllInsideTarget();
    }

    // Separate files: a gzip header with "../evil" or a full path restores under its last
    // component; control characters refuse it; a single-file zip named "../x" is refused; a
    // backup folder that is a link is not entered.
    QDir(Bak()).removeRecursively();
    test::RawGzip(Bak() + u"1.gz"_s, "../evil", "evil", T0);
    test::RawGzip(Bak() + u"2.gz"_s, "/etc/passwd", "pw", T0);
    test::RawGzip(Bak() + u"3.gz"_s, "bad\x07name", "bell", T0);
    PyZip(Bak() + u"4.zip"_s, {{u"../x.txt"_s, "x"}}, true);
    WriteFixture(P(u"outside/stolen.txt"_s), "outside", T0);
    ASSERT_TRUE(QFile::link(P(u"outside"_s), Bak() + u"linked"_s));
    // A name that is no UTF-8 text.
    const QByteArray raw = QFile::encodeName(Bak()) + "raw\xff.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    opts.GzUnpack = opts.ZipUnpack = true;
    list.Clear();
    log.Entries.clear();
    sel = found = exist = 0;
    ScanTree();
    // Qt cannot name it to remove it.
    ::unlink(raw.constData());
    EXPECT_EQ(FileRows(),
              (QStringList {u"file evil c|B/1.gz|T/evil"_s, u"file passwd c|B/2.gz|T/passwd"_s}));
    EXPECT_EQ(log.ErrorLines(), 3) << Str(log.Lines().join(u'\n'));
    ExpectAllInsideTarget();
    for (const QString& row : Rows())
        EXPECT_FALSE(row.contains(u"linked"_s)) << Str(row);
}

class RestoreOrphans : public RestoreScans
{
protected:
    test::TFakeProgress progress;
    int count = 0;
    void SetUp() override
    {
        RestoreScans::SetUp();
        engine.SetProgress(&progress);
    }
    void Scan()
    {
        list.Clear();
        count = 0;
        engine.Scans().ScanSyncOrphans(Bak(), Target(), QString(), list, count);
    }
    QStringList Orphans() const
    {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetFileType(i) == ftFile)
                names << Rel(list.GetFileTransferInfo(i).FDest);
        names.sort();
        return names;
    }
};

TEST_F(RestoreOrphans, OnlyFilesWithoutAnyFormOfBackupCopy)
{
    // The backup keeps b to e in one of its stored forms; f.doc.zip is an archive of another
    // writer, so f.doc has no copy.
    for (const QString& name : {u"b.doc.enc"_s, u"c.doc.gz"_s, u"d.doc.gze"_s, u"g.doc"_s})
        WriteFixture(Bak() + name, "stored");
    PyZip(Bak() + u"e.doc.zip"_s, {{u"e.doc"_s, "e"}}, true);
    PyZip(Bak() + u"f.doc.zip"_s, {{u"f.doc"_s, "f"}});
    WriteFixture(Bak() + u"kept/k.txt"_s, "k");
    for (const QString& name : {u"a.doc"_s, u"b.doc"_s, u"c.doc"_s, u"d.doc"_s, u"e.doc"_s,
                                u"f.doc"_s, u"g.doc"_s, u"h.qvlink"_s, u"kept/k.txt"_s,
                                u"kept/new.txt"_s, u"gone/x.txt"_s, u"gone/deeper/y.txt"_s})
        WriteFixture(P(u"T/"_s + name), "target");
    WriteFixture(P(u"elsewhere/z.txt"_s), "not ours");
    ASSERT_TRUE(QFile::link(P(u"elsewhere"_s), P(u"T/link"_s)));
    Scan();
    EXPECT_EQ(Orphans(),
              (QStringList {u"T/a.doc"_s, u"T/f.doc"_s, u"T/gone/deeper/y.txt"_s, u"T/gone/x.txt"_s,
                            u"T/kept/new.txt"_s}));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(log.ErrorLines(), 0);
    EXPECT_TRUE(Row(0).startsWith(u"root "_s) && Row(0).endsWith(u"|T| -"_s)) << Str(Row(0));
    EXPECT_EQ(Row(1), u"dir T |T|"_s);
    const int a = list.IndexOfSourceFile(Bak() + u"a.doc"_s, -1);
    ASSERT_GE(a, 0);
    EXPECT_TRUE(list.GetSelected(a));

    // The name filter narrows the orphans.
    opts.Filter = u"*.doc"_s;
    opts.FilterMode = fmInclude;
    ASSERT_EQ(engine.ApplyFilter(), QString());
    Scan();
    EXPECT_EQ(Orphans(), (QStringList {u"T/a.doc"_s, u"T/f.doc"_s}));
}

TEST_F(RestoreOrphans, NoneWhereTheBackupCannotBeRead)
{
    if (test::RanAsNobody())
        return;
    WriteFixture(Bak() + u"a.txt"_s, "a");
    WriteFixture(Bak() + u"locked/l.txt"_s, "l");
    WriteFixture(Bak() + u"noscan/n.txt"_s, "n");
    for (const QString& name : {u"a.txt"_s, u"orphan.txt"_s, u"locked/l.txt"_s,
                                u"locked/other.txt"_s, u"noscan/n.txt"_s, u"noscan/other.txt"_s})
        WriteFixture(P(u"T/"_s + name), "target");
    // No access at all, and listing without the right to look at the entries.
    ASSERT_TRUE(QFile::setPermissions(Bak() + u"locked"_s, {}));
    ASSERT_TRUE(QFile::setPermissions(Bak() + u"noscan"_s, QFile::ReadOwner));
    Scan();
    EXPECT_EQ(Orphans(), QStringList {u"T/orphan.txt"_s});
    EXPECT_EQ(count, 1);
    EXPECT_EQ(log.ErrorLines(), 2) << Str(log.Lines().join(u'\n'));

    // The backup root unreadable, or gone (the medium taken away): nothing at all.
    log.Entries.clear();
    ASSERT_TRUE(QFile::setPermissions(P(u"B"_s), {}));
    Scan();
    EXPECT_EQ(Orphans(), QStringList());
    EXPECT_GE(log.ErrorLines(), 1);
    ASSERT_TRUE(
        QFile::setPermissions(P(u"B"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(Bak() + u"locked"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(Bak() + u"noscan"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QDir(Bak()).removeRecursively());
    log.Entries.clear();
    Scan();
    EXPECT_EQ(Orphans(), QStringList());
    EXPECT_GE(log.ErrorLines(), 1);
}

TEST_F(RestoreOrphans, StopEndsTheScan)
{
    for (int i = 0; i < 5; ++i)
        WriteFixture(P(u"T/sub%1/f.txt"_s.arg(i)), "x");
    progress.FStopped = true;
    Scan();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(RestoreScans, CancelKeepsWhatWasFound)
{
    for (int i = 0; i < 10; ++i)
        WriteFixture(Bak() + u"f%1.txt"_s.arg(i), "x", T0);
    WriteFixture(Bak() + u"sub/g.txt"_s, "x", T0);
    status.StopAfter = 3;
    ScanTree();
    EXPECT_EQ(FileRows().size(), 3);
    EXPECT_EQ(sel, 3);
    for (const QString& row : Rows())
        EXPECT_FALSE(row.contains(u"sub"_s)) << Str(row);
    // A stopped status window lets no scan begin.
    list.Clear();
    engine.Scans().ScanZipFolders(Bak(), u"*.zip"_s, Target(), QString(), orAll, atAll, 0, list,
                                  sel, found, exist);
    engine.Scans().ScanZipArchive(Bak(), u"*.zip"_s, Target(), orAll, atAll, 0, list, sel, found,
                                  exist);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(RestoreScans, EncryptedNamesAskForThePasswordUntilItFitsOrIsCancelled)
{
    WriteFixture(P(u"W/docs/a.txt"_s), "secret contents", T0);
    ASSERT_TRUE(QDir().mkpath(Bak()));
    {
        TZipWrite zip(Bak() + u"names.zip"_s, P(u"W"_s), PasswordBytes(u"right"_s), 3, 65536);
        zip.SetEncryptNames(true);
        zip.AddFile(P(u"W/docs/a.txt"_s), true);
        zip.WriteDirectory();
    }
    const struct
    {
        std::vector<int> answers;
        QStringList passwords;
        QString defPwd;
        int files;
        int asked;
        int boxes;
    } cases[] = {
        // Asked once for the missing password, then again after the wrong one.
        {{mrOk, mrOk}, {u"wrong"_s, u"right"_s}, QString(), 1, 2, 0},
        {{mrOk}, {u"right"_s}, QString(), 1, 1, 0},
        // Cancelled after a wrong password: the archive cannot be read.
        {{mrOk, mrCancel}, {u"wrong"_s}, QString(), 0, 2, 1},
        // Cancelled at once: nothing is scanned.
        {{mrCancel}, {}, QString(), 0, 1, 0},
        // The fixed password of the task.
        {{}, {}, u"right"_s, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        test::TScriptedPromptService prompts;
        prompts.Answers.assign(c.answers.begin(), c.answers.end());
        prompts.Passwords.assign(c.passwords.begin(), c.passwords.end());
        opts.DefPwd = c.defPwd;
        engine.CryptPwd.clear();
        engine.Caption = u"Restore"_s;
        list.Clear();
        sel = found = exist = 0;
        engine.Scans().ScanZipArchive(Bak(), u"names.zip"_s, Target(), orAll, atAll, 0, list, sel,
                                      found, exist);
        EXPECT_EQ(sel, c.files);
        EXPECT_EQ(prompts.Asked.size() - int(prompts.Messages.size()), c.asked)
            << Str(prompts.Asked.join(u'\n'));
        EXPECT_EQ(int(prompts.Messages.size()), c.boxes);
        if (c.files == 1) {
            EXPECT_EQ(FileRows(), QStringList {u"file a.txt cea|docs/a.txt|T/docs/a.txt"_s});
            EXPECT_EQ(engine.CryptPwd, QByteArray("right"));
        }
        if (c.asked == 2) {
            EXPECT_TRUE(prompts.Asked[1].contains(u"is invalid"_s)) << Str(prompts.Asked[1]);
        }
    }
    // Zip folders ask the same way.
    test::TScriptedPromptService prompts;
    prompts.Answers = {mrOk};
    prompts.Passwords = {u"right"_s};
    engine.CryptPwd = "wrong";
    opts.DefPwd.clear();
    list.Clear();
    sel = found = exist = 0;
    engine.Scans().ScanZipFolders(Bak(), u"names.zip"_s, Target(), QString(), orAll, atAll, 0, list,
                                  sel, found, exist);
    // Its only file lies in a folder of the archive, which this mode passes over.
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(prompts.Asked.size(), 1);
    EXPECT_EQ(engine.CryptPwd, QByteArray("right"));
}

TEST(RestoreScanNames, UnsafeNamesAndSecurityFolderMapping)
{
    const struct
    {
        const char16_t* name;
        bool unsafe;
    } names[] = {
        {u"a.txt", false}, {u"dir/a.txt", false}, {u"..a", false},     {u"a..b", false},
        {u"../a", true},   {u"a/../b", true},     {u"a\\..\\b", true}, {u"/abs", true},
        {u"\\abs", true},  {u"C:x", true},        {u"", true},         {u"a\tb", true},
        {u"a\x7f", true},
    };
    for (const auto& c : names)
        EXPECT_EQ(TRestoreScans::IsUnsafeBackupName(QString::fromUtf16(c.name)), c.unsafe)
            << QString::fromUtf16(c.name).toStdString();
    EXPECT_TRUE(TRestoreScans::IsUnsafeBackupName(QString(QChar(0)) + u"a"_s));

    TSecSettings sec;
    sec.DirPrefix = u"$Bak"_s;
    sec.DirSuffix = u"-v"_s;
    QString mapped;
    EXPECT_FALSE(TRestoreScans::MapSecurityDirs(sec, u"x/$bak-v1/y"_s, mapped));
    EXPECT_EQ(mapped, u"x/$bak-v1/y"_s);
    sec.Selection.Include(ssDirs);
    EXPECT_TRUE(TRestoreScans::MapSecurityDirs(sec, u"x/$BAK-v1/y/$bak-v/z"_s, mapped));
    EXPECT_EQ(mapped, u"x/y/z"_s);
    EXPECT_TRUE(TRestoreScans::MapSecurityDirs(sec, u"$bakx/y"_s, mapped));
    EXPECT_EQ(mapped, u"$bakx/y"_s);
}

} // namespace
} // namespace qv
