#include "restore/RestorePass.h"

#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreWorkers.h"

#include "base/Prompts.h"
#include "files/ExtFileTools.h"
#include "files/GzFormat.h"
#include "files/ZipRead.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 FileTime = 1600000000; // even: a DOS time keeps it
constexpr qint64 FolderTime = 1500000000;
constexpr qint64 HeaderTime = 1588336496; // what the engine's fixtures write into headers

// cmp exits with 0 only for equal contents. A missing file, or a cmp that cannot be started, gives
// another value and so counts as a difference.
bool Same(const QString& a, const QString& b)
{
    return QProcess::execute(u"cmp"_s, {u"-s"_s, a, b}) == 0;
}

qint64 MTime(const QString& path)
{
    return RunTool(u"stat"_s, {u"-c"_s, u"%Y"_s, path}).trimmed().toLongLong();
}

// With -h a link gets the time itself instead of the file it points to, and "@" marks the number
// as seconds since 1970. Call it after the last write to the path, since a later write renews the
// time.
void Touch(const QString& path, qint64 time)
{
    RunTool(u"touch"_s, {u"-h"_s, u"-d"_s, u"@"_s + QString::number(time), path});
}

// The header goes unencrypted in front of the encrypted data and carries HeaderTime. That is the
// time the tests expect on a restored .enc file, whatever time the backup file itself has.
QByteArray MakeEnc(const QByteArray& data, const QString& password)
{
    return EncFileHeader(3, HeaderTime, 0x20) + Encrypt(data, password, 3);
}

// Gives an empty string for anything that is not a link. The text comes from the readlink tool
// because symLinkTarget answers with an absolute path, while the tests compare what the link
// really stores.
QString ReadLink(const QString& path)
{
    return QFileInfo(path).symLinkTarget().isEmpty()
        ? QString()
        : QFile::decodeName(RunTool(u"readlink"_s, {path}).trimmed());
}

// Keeps only the last report, so after a pass it shows the closing state. A Percent still at -1
// means that nothing was ever reported.
class TRecordingMain : public TMainWindowServices
{
public:
    QString Task;
    int Percent = -1;
    void SetProgressInfo(const QString& taskName, int percentage) override
    {
        Task = taskName;
        Percent = percentage;
    }
};

// One restore pass over a list made by hand: a root heading for Dst and the folder entry of
// its top, then what the case adds.
struct TPassRun
{
    QString Bak, Dst;
    // Has to stay above Engine, which is constructed from it, since members are initialised in the
    // order of their declaration. The tests change options after construction and count on the
    // pass seeing those changes.
    TRestoreOptions Opts;
    TRestoreEngine Engine {Opts};
    TFakeProgress Progress;
    TRecordingLog Log;
    TFileTransferList List;
    int Restored = 0, Errors = 0, Warnings = 0;

    TPassRun(const QString& bak, const QString& dst)
        : Bak(bak)
        , Dst(dst)
    {
        Engine.SetProgress(&Progress);
        Engine.SetLog(&Log);
        List.AddItem(u"bak"_s, ftRoot, bak, dst, 0, 0);
        // This entry for the top folder is in every list, yet it never shows in the expected
        // counts: a pass with this one, one more folder and six files is expected to report 6
        // restored.
        List.AddItem(u".\\"_s, ftDir, bak, dst, 0, faDirectory, 0, 0, 0, false, false, false, true);
    }
    // A selected file entry: Source below the backup, Target below the target folder.
    int File(const QString& source, const QString& target, bool comp = false, bool zip = false,
             bool enc = false, TFileType type = ftFile)
    {
        // An absolute source is taken as it is, which lets a test restore a file from outside the
        // backup folder, such as /etc/passwd. Other sources are looked up below Bak.
        const QString src = source.startsWith(u'/') ? source : Bak + u'/' + source;
        // This is the size of the backup as stored, passed for both size arguments even when the
        // file unpacks to more. A source that does not exist gives 0, so a list can name a file
        // that is gone.
        const qint64 size = QFileInfo(src).size();
        return List.AddItem(QFileInfo(target).fileName(), type, src, Dst + u'/' + target, 0,
                            faArchive, 0, size, size, comp, zip, enc, true);
    }
    // The entry itself carries no time (0). The folder time the tests expect afterwards is the one
    // set on the folder below Bak.
    int Dir(const QString& rel)
    {
        return List.AddItem(rel, ftDir, Bak + u'/' + rel, Dst + u'/' + rel, 0, faDirectory, 0, 0, 0,
                            false, false, false, true);
    }
    void Run() { Engine.Pass().RestoreLocalFiles(List, Restored, Errors, Warnings); }
    // Every entry of the target tree that is no folder, by its path below it.
    QStringList Files() const
    {
        QStringList found;
        // Hidden and System are included so that leftovers with a leading dot and broken links
        // show up as well. Subdirectories are entered, but links to folders are not followed. The
        // order of the iterator is not defined, hence the sort, and expected lists must be written
        // in sorted order.
        QDirIterator it(Dst, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(Dst).relativeFilePath(it.next());
        found.sort();
        return found;
    }
};

class RestorePassTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    // Built from tmp, which therefore has to be declared before it.
    QString bak = tmp.filePath(u"bak"_s);
    QString dst = tmp.filePath(u"dst"_s);
    QString B(const QString& rel) const { return bak + u'/' + rel; }
    QString D(const QString& rel) const { return dst + u'/' + rel; }

    // Only the backup folder is made here. The target folder does not exist unless a test writes
    // into it first, so most passes also have to create the target's top.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(bak)); }

    // The file Name of the backup written by python's zipfile, carrying the single-file flag
    // in its local and central header.
    void FlaggedZip(const QString& src, const QString& zip, const QString& name)
    {
        // The flag word lies 6 bytes into a local header and 8 bytes into a central one, which has
        // one more version field in front. The 0x80 is or-ed in to keep the other flags. Patching
        // the first header of each kind is enough because the archive has a single entry.
        RunTool(Python,
                {u"-c"_s,
                 u"import zipfile, struct, sys\n"
                 "src, out, name = sys.argv[1:4]\n"
                 "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.write(src, name)\n"
                 "b = bytearray(open(out, 'rb').read())\n"
                 "for sig, off in ((b'PK\\x03\\x04', 6), (b'PK\\x01\\x02', 8)):\n"
                 "    i = b.find(sig)\n"
                 "    f, = struct.unpack_from('<H', b, i + off)\n"
                 "    struct.pack_into('<H', b, i + off, f | 0x80)\n"
                 "open(out, 'wb').write(b)\n"_s,
                 src, zip, name});
    }
    void SevenZipAes(const QString& src, const QString& zip, const QString& password)
    {
        // The password follows -p without a space, as 7zz wants it. The entry is named after the
        // source file, not after the archive: aes.bin.zip holds "data.bin", so the restored name
        // aes.bin can only come from the list.
        RunTool(u"7zz"_s, {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-p"_s + password, zip, src});
    }
};

const QByteArray Payload = RandomBytes(70000, 3) + Compressible(90000);

// ---- the workers and their results

TEST_F(RestorePassTest, EachFormRestoresByteExactWithItsTime)
{
    // The originals, with a time each form keeps.
    const QString orig = tmp.filePath(u"orig"_s);
    ASSERT_TRUE(QDir().mkpath(orig));
    WriteFile(orig + u"/data.bin"_s, Payload);
    Touch(orig + u"/data.bin"_s, FileTime);

    WriteFile(B(u"plain.bin"_s), Payload);
    Touch(B(u"plain.bin"_s), FileTime);
    ASSERT_TRUE(QDir().mkpath(B(u"sub"_s)));
    // With -N gzip stores the name data.bin and the original's time in its header, which is why
    // the original was touched first. The .gz file itself keeps the time of its writing, so
    // FileTime on the restored file proves that the header was read.
    WriteFile(B(u"sub/gz.bin.gz"_s), RunTool(u"gzip"_s, {u"-N"_s, u"-c"_s, orig + u"/data.bin"_s}));
    WriteFile(B(u"gze.bin.gze"_s), MakeGz(Payload, 2, u"secret"_s));
    FlaggedZip(orig + u"/data.bin"_s, B(u"zip.bin.zip"_s), u"zip.bin"_s);
    SevenZipAes(orig + u"/data.bin"_s, B(u"aes.bin.zip"_s), u"secret"_s);
    WriteFile(B(u"enc.bin.enc"_s), MakeEnc(Payload, u"secret"_s));
    // A single-file zip gives the restored file its own time, as the backup set it.
    Touch(B(u"zip.bin.zip"_s), FileTime);
    Touch(B(u"aes.bin.zip"_s), FileTime);
    // Done after gz.bin.gz was written, because creating a file in a folder renews the folder's
    // time.
    Touch(B(u"sub"_s), FolderTime);

    TPassRun run(bak, dst);
    run.Opts.DefPwd = u"secret"_s;
    struct TRow
    {
        const char* backup;
        const char* target;
        bool comp, zip, enc;
        qint64 time;
    };
    // The flags describe the form: .gze is compressed and encrypted, a zip is compressed and zip,
    // and .enc is encrypted only. The two rows with HeaderTime are the forms whose header is made
    // by the fixtures. Their backup files are not touched, so that time cannot come from the file
    // system.
    const TRow rows[] = {
        {"plain.bin", "plain.bin", false, false, false, FileTime},
        {"sub/gz.bin.gz", "sub/gz.bin", true, false, false, FileTime},
        {"gze.bin.gze", "gze.bin", true, false, true, HeaderTime},
        {"zip.bin.zip", "zip.bin", true, true, false, FileTime},
        {"aes.bin.zip", "aes.bin", true, true, true, FileTime},
        {"enc.bin.enc", "enc.bin", false, false, true, HeaderTime},
    };
    run.Dir(u"sub"_s);
    for (const TRow& r : rows)
        run.File(QString::fromLatin1(r.backup), QString::fromLatin1(r.target), r.comp, r.zip,
                 r.enc);
    run.Run();

    EXPECT_EQ(run.Restored, 6);
    EXPECT_EQ(run.Errors, 0) << Str(run.Log.Lines().join(u'\n'));
    EXPECT_EQ(run.Warnings, 0);
    EXPECT_TRUE(run.Progress.PasswordPrompts.isEmpty());
    for (const TRow& r : rows) {
        const QString target = D(QString::fromLatin1(r.target));
        EXPECT_TRUE(Same(target, orig + u"/data.bin"_s)) << r.backup;
        EXPECT_EQ(MTime(target), r.time) << r.backup;
    }
    // The folder's time comes after its files were written.
    EXPECT_EQ(MTime(D(u"sub"_s)), FolderTime);
    // Nothing but the restored files: no staging names left.
    EXPECT_EQ(run.Files(),
              (QStringList {u"aes.bin"_s, u"enc.bin"_s, u"gze.bin"_s, u"plain.bin"_s,
                            u"sub/gz.bin"_s, u"zip.bin"_s}));
    EXPECT_EQ(run.Progress.Status[1], u"6 files restored"_s);
    EXPECT_EQ(run.Progress.TotalPercent, 100);
    EXPECT_EQ(run.Engine.CopyThread, nullptr);
}

TEST_F(RestorePassTest, TenSelectedTwoFailKeepTheOldFiles)
{
    for (int i = 0; i < 8; ++i)
        WriteFile(B(u"f%1.txt"_s.arg(i)), "file " + QByteArray::number(i));
    WriteFile(tmp.filePath(u"whole"_s), Payload);
    const QByteArray gz = RunTool(u"gzip"_s, {u"-N"_s, u"-c"_s, tmp.filePath(u"whole"_s)});
    // Half a gzip file still has a valid header and data that unpacks, so the failure comes only
    // after output has begun. This is the case in which the old target could be lost if it were
    // written directly.
    WriteFile(B(u"cut.txt.gz"_s), gz.left(gz.size() / 2));
    WriteFile(D(u"cut.txt"_s), "the older version");
    WriteFile(D(u"f0.txt"_s), "replaced");

    TPassRun run(bak, dst);
    TRecordingMain main;
    run.Engine.SetMainWindow(&main);
    run.Engine.Pass().RJobName = u"/home/u/tasks/weekly.rsj"_s;
    run.Opts.ProtMode = 3;
    for (int i = 0; i < 4; ++i)
        run.File(u"f%1.txt"_s.arg(i), u"f%1.txt"_s.arg(i));
    // The two failing entries stand between good ones, so the four files after them show that an
    // error does not end the pass.
    run.File(u"cut.txt.gz"_s, u"cut.txt"_s, true);
    run.File(u"gone.txt"_s, u"gone.txt"_s);
    for (int i = 4; i < 8; ++i)
        run.File(u"f%1.txt"_s.arg(i), u"f%1.txt"_s.arg(i));
    run.Run();

    // Restored counts the entries that were tried, failed ones included: 8 good and 2 bad give 10.
    // The status line takes the errors off again, 10 - 2 = 8.
    EXPECT_EQ(run.Restored, 10);
    EXPECT_EQ(run.Errors, 2);
    EXPECT_EQ(run.Log.ErrorLines(), 2);
    for (const auto& e : run.Log.Entries) {
        if (e.IsError) {
            EXPECT_TRUE(e.Text.startsWith(u"R: "_s)) << Str(e.Text);
        }
    }
    EXPECT_TRUE(run.Log.Contains(u"cut.txt.gz to "_s + D(u"cut.txt"_s)));
    EXPECT_EQ(ReadAll(D(u"cut.txt"_s)), "the older version");
    EXPECT_EQ(ReadAll(D(u"f0.txt"_s)), "file 0");
    // The verbose lines tell what the target was before it was written.
    const QStringList lines = run.Log.Lines();
    // Finds the line that ends in "to" and the target, quoted or not, and returns the line after
    // it. The path is escaped because its dots would match any character. If there is no such line
    // the result is empty, which fails both checks below.
    const auto detailOf = [&](const QString& target) {
        const qsizetype at = lines.indexOf(
            QRegularExpression(u".* to \"?"_s + QRegularExpression::escape(target) + u"\"?$"_s));
        return at >= 0 && at + 1 < lines.size() ? lines[at + 1] : QString();
    };
    const QString before = detailOf(D(u"f0.txt"_s));
    EXPECT_TRUE(before.contains(u" -> "_s) && !before.endsWith(u"not present"_s))
        << Str(lines.join(u'\n'));
    EXPECT_TRUE(detailOf(D(u"f1.txt"_s)).endsWith(u" -> not present"_s)) << Str(lines.join(u'\n'));
    EXPECT_EQ(run.Files().size(), 9); // the eight and the old cut.txt, no staging names
    EXPECT_EQ(run.Progress.Status[1], u"8 files restored - 2 errors"_s);
    EXPECT_EQ(main.Percent, 100);
    EXPECT_EQ(main.Task, u"Restore files: weekly"_s);
}

// Root may change every owner; an ordinary user restoring with permissions a file owned by
// someone else gets a warning for the owner and keeps the file.
TEST_F(RestorePassTest, WarningKeepsTheFile)
{
    if (RanAsNobody())
        return;
    struct stat st;
    ASSERT_EQ(::stat("/etc/passwd", &st), 0);
    // If the test user owns the file, setting its owner succeeds and there is no warning to look
    // for.
    if (st.st_uid == ::geteuid())
        GTEST_SKIP() << "the test user owns /etc/passwd";
    TPassRun run(bak, dst);
    run.Opts.Perms = true;
    run.File(u"/etc/passwd"_s, u"passwd"_s);
    run.Run();
    EXPECT_EQ(run.Restored, 1);
    // A warning has its own counter and leaves Errors at 0, but it is still written to the log as
    // an error line.
    EXPECT_EQ(run.Warnings, 1);
    EXPECT_EQ(run.Errors, 0);
    EXPECT_EQ(run.Log.ErrorLines(), 1);
    EXPECT_TRUE(Same(D(u"passwd"_s), u"/etc/passwd"_s));
}

// The display's cancel, sent while the pass waits for a worker or an extraction.
TEST_F(RestorePassTest, CancelDuringAFileKeepsTheTargetAndEndsThePass)
{
    // Large enough that unpacking should still be running when the queued cancel gets its turn.
    WriteFile(tmp.filePath(u"big"_s), Compressible(64 * 1024 * 1024));
    WriteFile(B(u"big.gz"_s), RunTool(u"gzip"_s, {u"-N"_s, u"-c"_s, tmp.filePath(u"big"_s)}));
    RunTool(u"zip"_s, {u"-j"_s, u"-q"_s, B(u"big.zip"_s), tmp.filePath(u"big"_s)});
    WriteFile(B(u"after.txt"_s), "after");
    for (const int mode : {int(rmSingle), int(rmZip)}) {
        QDir(dst).removeRecursively();
        WriteFile(D(u"big"_s), "the older version");
        TPassRun run(bak, dst);
        run.Opts.RestMode = mode;
        if (mode == rmSingle) {
            run.File(u"big.gz"_s, u"big"_s, true);
            run.File(u"after.txt"_s, u"after.txt"_s);
        } else {
            // In zip mode an archive heading comes first, and the entries after it are taken from
            // that archive. Both entries below name index 0, so the one packed file serves for
            // "big" and for "after.txt", and the second must never be reached.
            run.List.AddItem(u"big.zip"_s, ftZipName, B(u"big.zip"_s), TDateTime(0), qint64(0), 0);
            run.List.AddItem(u"big"_s, ftFile, u"big"_s, D(u"big"_s), 0, faArchive, 0, 0, 0, false,
                             false, false, true);
            run.List.AddItem(u"big"_s, ftFile, u"big"_s, D(u"after.txt"_s), 0, faArchive, 0, 0, 0,
                             false, false, false, true);
        }
        // Asked again with every round of events until a worker or an extraction runs.
        bool cancelled = false;
        bool passDone = false;
        // Queues itself again until there is something to cancel, and so depends on the pass
        // handling events while it waits. It holds references to locals of this loop, so no queued
        // call may outlive the round.
        std::function<void()> cancel = [&] {
            if (run.Engine.CopyThread || (run.Engine.RZip && run.Engine.RZip->ZipThread)) {
                run.Progress.SetStopped(true);
                run.Engine.Workers().CancelRun();
                cancelled = true;
            } else if (!passDone) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), cancel,
                                          Qt::QueuedConnection);
            }
        };
        QMetaObject::invokeMethod(QCoreApplication::instance(), cancel, Qt::QueuedConnection);
        run.Run();
        // Stops the requeuing, and the next line runs a call that is still waiting while run and
        // cancel exist. Without the two, such a call would use them after their end.
        passDone = true;
        QCoreApplication::processEvents();
        ASSERT_TRUE(cancelled) << mode;
        EXPECT_EQ(ReadAll(D(u"big"_s)), "the older version") << mode;
        EXPECT_EQ(run.Files(), QStringList {u"big"_s}) << mode;
        // Unlike a failed file, a cancelled one is not counted as restored and leaves neither an
        // error nor an error line.
        EXPECT_EQ(run.Restored, 0) << mode;
        EXPECT_EQ(run.Errors, 0) << mode;
        EXPECT_EQ(run.Log.ErrorLines(), 0) << mode;
        EXPECT_EQ(run.Engine.CopyThread, nullptr) << mode;
        EXPECT_EQ(run.Engine.RZip, nullptr) << mode;
    }
}

// ---- passwords

TEST_F(RestorePassTest, PasswordLoop)
{
    WriteFile(B(u"a.txt.enc"_s), MakeEnc("contents of a", u"secret"_s));
    WriteFile(B(u"b.txt.enc"_s), MakeEnc("contents of b", u"secret"_s));
    ASSERT_TRUE(QDir().mkpath(B(u"sub"_s)));
    Touch(B(u"sub"_s), FolderTime);
    using TAnswers = std::deque<std::pair<int, QByteArray>>;
    struct TCase
    {
        const char* what;
        QString fixed;
        TAnswers answers;
        int prompts, restored, errors;
        QByteArray a, b; // what the targets hold afterwards
        bool stopped;
    };
    const QByteArray old = "the older a";
    // An empty fixed password makes the pass ask; each answer is the button and the text typed. A
    // right password is kept for the next file: "wrong, then right" needs 2 prompts for two files.
    // Skipping holds for one file only, so b is asked for again. A skip before any try counts
    // nothing (1 restored, 0 errors), but after a wrong password the file counts as tried and
    // failed (2 restored, 1 error). With no answers left the first prompt ends as a cancel.
    const TCase cases[] = {
        {"wrong fixed password", u"wrong"_s, {}, 0, 2, 2, old, "", false},
        {"wrong, then right",
         {},
         {{mrOk, "wrong"}, {mrOk, "secret"}},
         2,
         2,
         0,
         "contents of a",
         "contents of b",
         false},
        {"skip, asked again",
         {},
         {{mrYes, {}}, {mrOk, "secret"}},
         2,
         1,
         0,
         old,
         "contents of b",
         false},
        {"wrong, then skip",
         {},
         {{mrOk, "wrong"}, {mrYes, {}}, {mrOk, "secret"}},
         3,
         2,
         1,
         old,
         "contents of b",
         false},
        {"cancel", {}, {}, 1, 0, 0, old, "", true},
    };
    for (const TCase& c : cases) {
        QDir(dst).removeRecursively();
        WriteFile(D(u"a.txt"_s), old);
        TPassRun run(bak, dst);
        run.Opts.DefPwd = c.fixed;
        run.Progress.PasswordAnswers = c.answers;
        run.File(u"a.txt.enc"_s, u"a.txt"_s, false, false, true);
        run.File(u"b.txt.enc"_s, u"b.txt"_s, false, false, true);
        run.Dir(u"sub"_s);
        run.Run();
        EXPECT_EQ(run.Progress.PasswordPrompts.size(), c.prompts) << c.what;
        EXPECT_EQ(run.Restored, c.restored) << c.what;
        EXPECT_EQ(run.Errors, c.errors) << c.what;
        EXPECT_EQ(ReadIfExists(D(u"a.txt"_s)), c.a) << c.what;
        EXPECT_EQ(ReadIfExists(D(u"b.txt"_s)), c.b) << c.what;
        EXPECT_EQ(run.Progress.Stopped(), c.stopped) << c.what;
        // After a stop the folders that follow are not made and none gets its times.
        EXPECT_EQ(QFileInfo::exists(D(u"sub"_s)), !c.stopped) << c.what;
        if (!c.stopped) {
            EXPECT_EQ(MTime(D(u"sub"_s)), FolderTime) << c.what;
        }
        // a.txt is there in every case, old or new, and b.txt only where contents are expected for
        // it. Anything above that sum would be a leftover of the pass.
        EXPECT_EQ(run.Files().size(), 1 + (c.b.isEmpty() ? 0 : 1)) << c.what;
        // The second prompt shows why it came: after a wrong password it is about the same file,
        // after a skip it is the first question for the next one.
        if (c.prompts > 1) {
            EXPECT_TRUE(run.Progress.PasswordPrompts[1].contains(
                c.answers[0].first == mrOk ? u"is invalid"_s : u"requires a password"_s))
                << c.what;
        }
    }
}

TEST_F(RestorePassTest, PasswordLoopOverZipArchives)
{
    const QString orig = tmp.filePath(u"orig"_s);
    WriteFile(orig + u"/one.txt"_s, "one");
    WriteFile(orig + u"/two.txt"_s, Payload);
    RunTool(u"zip"_s,
            {u"-j"_s, u"-q"_s, B(u"plain.zip"_s), orig + u"/one.txt"_s, orig + u"/two.txt"_s});
    SevenZipAes(orig + u"/two.txt"_s, B(u"aes.zip"_s), u"secret"_s);
    WriteFile(D(u"secret/two.txt"_s), "the older two");

    TPassRun run(bak, dst);
    run.Opts.RestMode = rmZip;
    run.Progress.PasswordAnswers = {{mrOk, "wrong"}, {mrOk, "secret"}};
    // The index is the entry's position in the archive named by the last heading, so it starts at
    // 0 again after each heading.
    const auto entry = [&](const QString& target, int index, bool enc) {
        run.List.AddItem(target, ftFile, target, D(target), 0, faArchive, index, 0, 0, false, false,
                         enc, true);
    };
    run.List.AddItem(u"plain.zip"_s, ftZipName, B(u"plain.zip"_s), TDateTime(0), qint64(0), 0);
    entry(u"one.txt"_s, 0, false);
    entry(u"two.txt"_s, 1, false);
    run.List.AddItem(u"aes.zip"_s, ftZipName, B(u"aes.zip"_s), TDateTime(0), qint64(0), 0);
    run.List.AddItem(u"secret"_s, ftDir, u"secret"_s, D(u"secret"_s), 0, faDirectory, 0, 0, 0,
                     false, false, false, true);
    entry(u"secret/two.txt"_s, 0, true);
    run.Run();
    EXPECT_EQ(run.Restored, 3);
    EXPECT_EQ(run.Errors, 0) << Str(run.Log.Lines().join(u'\n'));
    // Both prompts belong to aes.zip, one for the wrong and one for the right password. The
    // entries of plain.zip are not encrypted and must not ask.
    EXPECT_EQ(run.Progress.PasswordPrompts.size(), 2);
    EXPECT_TRUE(Same(D(u"one.txt"_s), orig + u"/one.txt"_s));
    EXPECT_TRUE(Same(D(u"two.txt"_s), orig + u"/two.txt"_s));
    EXPECT_TRUE(Same(D(u"secret/two.txt"_s), orig + u"/two.txt"_s));
    EXPECT_EQ(run.Engine.RZip, nullptr);
}

// What is not decrypted is restored as it is stored, under a name that says what it is.
TEST_F(RestorePassTest, StoredFormsKeepTheirNames)
{
    const QString orig = tmp.filePath(u"orig"_s);
    WriteFile(orig + u"/d.txt"_s, Payload);
    WriteFile(B(u"a.doc.enc"_s), MakeEnc(Payload, u"secret"_s));
    WriteFile(B(u"c.txt.gze"_s), MakeGz(Payload, 2, u"secret"_s));
    SevenZipAes(orig + u"/d.txt"_s, B(u"d.txt.zip"_s), u"secret"_s);
    WriteFile(B(u"n.txt"_s), "placeholder");
    struct TCase
    {
        const char* what;
        bool noDecrypt;
        const char* backup;
        const char* target;
        bool comp, zip;
        TFileType type;
        const char* restoredAs; // nullptr: nothing restored
        int prompts;
    };
    const TCase cases[] = {
        {"no decryption of .enc", true, "a.doc.enc", "a.doc", false, false, ftFile, "a.doc.enc", 0},
        {"empty password for .gze", false, "c.txt.gze", "c.txt", true, false, ftFile, "c.txt.gze",
         1},
        {"empty password for an encrypted zip", false, "d.txt.zip", "d.txt", true, true, ftFile,
         "d.txt.zip", 1},
        {"a placeholder", false, "n.txt", "n.txt", false, false, ftNone, nullptr, 0},
    };
    for (const TCase& c : cases) {
        QDir(dst).removeRecursively();
        TPassRun run(bak, dst);
        run.Opts.NoDecrypt = c.noDecrypt;
        // OK with an empty password means "restore it as stored", unlike mrYes, which skips the
        // file. The answer is provided in every case, and the prompt count tells whether it was
        // used.
        run.Progress.PasswordAnswers = {{mrOk, {}}};
        run.File(QString::fromLatin1(c.backup), QString::fromLatin1(c.target), c.comp, c.zip,
                 c.type == ftFile, c.type);
        run.Run();
        EXPECT_EQ(run.Progress.PasswordPrompts.size(), c.prompts) << c.what;
        EXPECT_EQ(run.Errors, 0) << c.what;
        if (!c.restoredAs) {
            EXPECT_TRUE(run.Files().isEmpty()) << c.what;
            EXPECT_EQ(run.Restored, 0) << c.what;
            continue;
        }
        EXPECT_EQ(run.Files(), QStringList {QString::fromLatin1(c.restoredAs)}) << c.what;
        // Compared with the backup and not with the original, since the stored bytes must arrive
        // unchanged.
        EXPECT_TRUE(Same(D(QString::fromLatin1(c.restoredAs)), B(QString::fromLatin1(c.backup))))
            << c.what;
        EXPECT_EQ(run.Restored, 1) << c.what;
    }
}

// ---- links

TEST_F(RestorePassTest, LinkDescriptions)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QString existingDir = D(u"present"_s);
    const QString outside = tmp.filePath(u"outside"_s);
    struct TCase
    {
        const char* what;
        QByteArray description; // empty: no description file
        const char* name;
        QString target; // what the link reads; empty: no new link
        const char* error;
    };
    // A description is a heading line, the link's target and an optional kind, with or without a
    // byte order mark and with blanks allowed before the kind. Without a kind line a link is still
    // made. The last two cases show the kind in the message: 1 speaks of a junction, 2 of a
    // symbolic link.
    const TCase cases[] = {
        {"two lines", bom + "# Junction\r\n/srv/data\r\n", "two", u"/srv/data"_s, nullptr},
        {"junction", bom + "# Junction\r\n/srv/j\r\n1\r\n", "junction", u"/srv/j"_s, nullptr},
        {"kind after blanks", "# Junction\r\n/srv/k\r\n   2\r\n", "kind", u"/srv/k"_s, nullptr},
        {"no description", {}, "missing", {}, "File not found"},
        {"a folder in its place",
         bom + "# Junction\r\n/srv/p\r\n2\r\n",
         "present",
         {},
         "Error creating symbolic link"},
        {"a link in its place",
         bom + "# Junction\r\n/srv/q\r\n1\r\n",
         "elsewhere",
         {},
         "Error creating junction"},
    };
    ASSERT_TRUE(QDir().mkpath(existingDir));
    WriteFile(existingDir + u"/kept.txt"_s, "kept");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, D(u"elsewhere"_s)));
    TPassRun run(bak, dst);
    for (const TCase& c : cases) {
        const QString name = QString::fromLatin1(c.name) + u".qvlink"_s;
        if (!c.description.isEmpty())
            WriteFile(B(name), c.description);
        // The target is given with the .qvlink suffix, while the link is expected under the name
        // without it.
        run.List.AddItem(name, ftLink, B(name), D(name), 0, 0, 0, 0, 0, false, false, false, true);
    }
    run.Run();
    // All six entries count as tried, the three that fail included.
    EXPECT_EQ(run.Restored, 6);
    EXPECT_EQ(run.Errors, 3);
    for (const TCase& c : cases) {
        const QString at = D(QString::fromLatin1(c.name));
        if (!c.error) {
            EXPECT_EQ(ReadLink(at), c.target) << c.what;
            continue;
        }
        EXPECT_TRUE(run.Log.Contains(QString::fromLatin1(c.error))) << c.what;
    }
    EXPECT_FALSE(QFileInfo(D(u"missing"_s)).isSymLink());
    EXPECT_EQ(ReadAll(existingDir + u"/kept.txt"_s), "kept");
    EXPECT_EQ(QDir(existingDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList {u"kept.txt"_s});
    EXPECT_EQ(ReadLink(D(u"elsewhere"_s)), outside);
    // A link to a folder stands where the new one should go. The new link must neither replace it
    // nor end up inside the folder it leads to.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

// A list whose targets lead through links: what the pass made itself, a link of the target
// tree that leads out of it, a ".." step. Nothing is written outside the target.
TEST_F(RestorePassTest, NothingIsWrittenThroughLinks)
{
    const QString outside = tmp.filePath(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(D(u"real"_s)));
    ASSERT_TRUE(QFile::link(outside, D(u"out"_s)));
    ASSERT_TRUE(QFile::link(D(u"real"_s), D(u"in"_s)));
    WriteFile(B(u"evil.qvlink"_s), "# Junction\r\n" + QFile::encodeName(outside) + "\r\n2\r\n");
    WriteFile(B(u"alias.qvlink"_s),
              "# Junction\r\n" + QFile::encodeName(D(u"real"_s)) + "\r\n2\r\n");
    WriteFile(B(u"x.txt"_s), "payload");

    TPassRun run(bak, dst);
    // Made by the pass, even one that leads into the tree is not written through.
    run.List.AddItem(u"alias.qvlink"_s, ftLink, B(u"alias.qvlink"_s), D(u"alias.qvlink"_s), 0, 0, 0,
                     0, 0, false, false, false, true);
    run.File(u"x.txt"_s, u"alias/w.txt"_s);
    run.List.AddItem(u"evil.qvlink"_s, ftLink, B(u"evil.qvlink"_s), D(u"evil.qvlink"_s), 0, 0, 0, 0,
                     0, false, false, false, true);
    run.Dir(u"evil"_s);
    run.Dir(u"evil/deeper"_s);
    run.File(u"x.txt"_s, u"evil/x.txt"_s);
    run.File(u"x.txt"_s, u"evil/deeper/x.txt"_s);
    run.File(u"x.txt"_s, u"out/x.txt"_s); // the user's own link: followed
    // Leads to the same folder as the entry before, but by a ".." step, and is refused for that:
    // y.txt must not appear in outside.
    run.File(u"x.txt"_s, u"real/../out/y.txt"_s);
    run.File(u"x.txt"_s, u"in/z.txt"_s); // a link of the tree that stays inside it
    run.Run();

    // Only the user's own link of the tree led there: the files of the made link did not.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList {u"x.txt"_s});
    EXPECT_EQ(ReadLink(D(u"evil"_s)), outside);
    EXPECT_EQ(ReadLink(D(u"alias"_s)), D(u"real"_s));
    EXPECT_EQ(QDir(D(u"real"_s)).entryList(QDir::Files), QStringList {u"z.txt"_s});
    EXPECT_EQ(ReadAll(D(u"real/z.txt"_s)), "payload");
    // The links and the six files count; four files and the deeper folder are refused.
    EXPECT_EQ(run.Restored, 8);
    EXPECT_EQ(run.Errors, 4);
    int refused = 0;
    for (const auto& e : run.Log.Entries)
        refused += e.IsError && e.Text.startsWith(u"R: Not restored"_s) ? 1 : 0;
    // One more than Errors: the refused folder evil/deeper gets its log line but is not counted as
    // an error, just as folders are not counted in Restored. The 8 there are two links and six
    // files.
    EXPECT_EQ(refused, 5);
}

} // namespace
