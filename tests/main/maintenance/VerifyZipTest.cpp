#include "maintenance/VerifyZip.h"

#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "files/AesLib.h"
#include "files/FileErrors.h"
#include "files/RestoreThread.h"
#include "files/ZipRead.h"
#include "files/ZipWrite.h"
#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyOptions.h"
#include "task/LogSettings.h"

#include "EngineDoubles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "main/restore/RestoreFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::PyZip;
using test::Str;
using test::TPyZipEntry;
using test::WriteFixture;

constexpr int WarningLevel = 2 | LogWarningFlag;

// Runs a tool in Dir, which must succeed.
void RunIn(const QString& dir, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(120000)) << Str(program);
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

class VerifyZip : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    TVerifyOptions opts;
    TVerifyEngine engine {opts};
    test::TRecordingLog log;
    test::TFakeProgress progress;
    TVerifyCounters c;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        engine.SetLog(&log);
        engine.SetProgress(&progress);
        engine.Caption = u"Verify"_s;
    }

    QString P(const QString& rel) const { return tmp.filePath(rel); }
    QString Ref() const { return P(u"ref"_s); }
    QString Bak() const { return P(u"bak"_s); }

    // Reference files below ref/.
    void RefFile(const QString& rel, const QByteArray& data)
    {
        WriteFixture(P(u"ref/"_s + rel), data);
    }

    void PerDir(const QString& zipName = u"backup.zip"_s)
    {
        VerifyZipPerDir(engine, Bak(), zipName, Ref(), QString(), 0, 0, c);
    }
    void Single(const QString& zipName = u"all.zip"_s)
    {
        VerifySingleZip(engine, Bak(), zipName, Ref(), 0, 0, c);
    }

    // The error lines (group and text) with their level.
    QStringList Errors() const
    {
        QStringList out;
        for (const auto& e : log.Entries)
            if (e.IsError)
                out << u"%1 %2"_s.arg(e.Mode).arg(e.Text);
        return out;
    }
    void ExpectCounts(quint32 files, quint32 missing, quint32 errors) const
    {
        EXPECT_EQ(c.FileCount, files);
        EXPECT_EQ(c.MissingCount, missing);
        EXPECT_EQ(c.ErrorCount, errors);
    }
    std::string Dump() const { return log.Lines().join(u'\n').toStdString(); }
};

// A per-folder backup written by python: every folder its archive, the entries without path.
TEST_F(VerifyZip, PerDirTreeOfPythonArchivesIsVerified)
{
    RefFile(u"a.txt"_s, "alpha");
    RefFile(u"b.bin"_s, QByteArray(40000, 'b'));
    RefFile(u"sub/c.txt"_s, "gamma");
    RefFile(u"sub/deeper/d.txt"_s, "delta");
    PyZip(Bak() + u"/backup.zip"_s,
          {{u"a.txt"_s, "alpha"},
           {u"b.bin"_s, QByteArray(40000, 'b'), false},
           // An entry with a path is not a file of this folder: counted, not compared.
           {u"x/elsewhere.txt"_s, "nowhere"}});
    PyZip(Bak() + u"/sub/backup.zip"_s, {{u"c.txt"_s, "gamma"}});
    PyZip(Bak() + u"/sub/deeper/backup.zip"_s, {{u"d.txt"_s, "delta"}});
    WriteFixture(Bak() + u"/$TimeStamp.qvu"_s, "stamp");
    // A security copy and a link are never entered, by the count neither.
    engine.BakDirMask = u"$bak*"_s;
    PyZip(Bak() + u"/$bak_2024/backup.zip"_s, {{u"old.txt"_s, "old"}});
    ASSERT_TRUE(QFile::link(Bak() + u"/sub"_s, Bak() + u"/linked"_s));

    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 0, 0), 5);
    EXPECT_EQ(progress.Style, npsNormal);
    PerDir();
    ExpectCounts(4, 0, 0);
    EXPECT_TRUE(Errors().isEmpty()) << Dump();
    for (const QString& rel : {u"a.txt"_s, u"b.bin"_s, u"sub/c.txt"_s, u"sub/deeper/d.txt"_s})
        EXPECT_TRUE(log.Contains(u"      Verified: "_s + rel + u" ("_s)) << Str(rel) << Dump();
    EXPECT_TRUE(log.Contains(u"      => Reference file: "_s + Ref() + u"/sub/c.txt"_s)) << Dump();
    for (const QString& never : {u"elsewhere"_s, u"old.txt"_s, u"linked"_s})
        EXPECT_FALSE(log.Contains(never)) << Str(never) << Dump();
    // The prompt after an entry is empty in this layout.
    EXPECT_EQ(progress.Prompt, QString());
    EXPECT_EQ(progress.Status[1], u"4 files verified"_s);
}

// The same layout written by the zip tool, with the age test and the user's filter applied by
// the count and the comparison alike.
TEST_F(VerifyZip, PerDirZipToolArchivesWithFilterAndAge)
{
    RefFile(u"one.txt"_s, "first file");
    RefFile(u"two.doc"_s, "second file");
    WriteFixture(P(u"src/one.txt"_s), "first file");
    WriteFixture(P(u"src/two.doc"_s), "second file");
    ASSERT_TRUE(QDir().mkpath(Bak()));
    RunIn(P(u"src"_s), u"zip"_s,
          {u"-q"_s, u"-X"_s, Bak() + u"/backup.zip"_s, u"one.txt"_s, u"two.doc"_s});

    opts.FilterMode = fmInclude;
    opts.Filter = u"*.txt"_s;
    ASSERT_EQ(engine.ApplyFilter(), QString());
    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 0, 0), 1);
    PerDir();
    ExpectCounts(1, 0, 0);
    EXPECT_TRUE(log.Contains(u"Verified: one.txt"_s)) << Dump();
    EXPECT_FALSE(log.Contains(u"two.doc"_s)) << Dump();

    // Only files at the limit or newer: the files were zipped just now, the limit lies ahead.
    c = {};
    const quint32 future = quint32(QDateTime::currentSecsSinceEpoch() + 86400 * 2);
    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 2, future), 0);
    VerifyZipPerDir(engine, Bak(), u"backup.zip"_s, Ref(), QString(), 2, future, c);
    ExpectCounts(0, 0, 0);
    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 1, future), 1);
}

// One changed byte, a missing reference and an empty entry, in both layouts: the per-folder
// layout takes an entry without data as verified once its reference exists; the single
// archive compares it.
TEST_F(VerifyZip, DifferencesMissingReferencesAndEmptyEntries)
{
    // Python gets the data on its command line, which holds at most 128 KiB an argument.
    const QByteArray data(40000, 'q');
    QByteArray changed = data;
    changed[12345] = 'Q';
    RefFile(u"same.txt"_s, "same");
    RefFile(u"changed.bin"_s, changed);
    RefFile(u"empty.txt"_s, "not empty at all");
    const std::vector<TPyZipEntry> entries = {{u"same.txt"_s, "same"},
                                              {u"changed.bin"_s, data},
                                              {u"gone.txt"_s, "gone"},
                                              {u"empty.txt"_s, QByteArray(), false}};
    PyZip(Bak() + u"/backup.zip"_s, entries);
    PyZip(Bak() + u"/all.zip"_s, entries);

    const struct
    {
        bool single;
        int level;
        quint32 errors;
    } cases[] = {{false, WarningLevel, 1}, {true, 1, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.single);
        log.Entries.clear();
        c = {};
        k.single ? Single() : PerDir();
        ExpectCounts(4, 1, k.errors);
        const QStringList errors = Errors();
        ASSERT_EQ(errors.size(), int(1 + k.errors)) << Dump();
        EXPECT_TRUE(errors.filter(u"changed.bin"_s).value(0).startsWith(u"%1 V: "_s.arg(k.level)))
            << Dump();
        EXPECT_TRUE(errors.filter(u"gone.txt"_s).value(0).startsWith(u"%1 V: "_s.arg(k.level)))
            << Dump();
        EXPECT_TRUE(log.Contains(u"      => Difference to reference file: "_s + Ref()
                                 + u"/changed.bin (D)"_s))
            << Dump();
        EXPECT_TRUE(log.Contains(u"      => Reference file not found: "_s + Ref() + u"/gone.txt"_s))
            << Dump();
        EXPECT_TRUE(log.Contains(u"Verified: same.txt"_s)) << Dump();
        EXPECT_EQ(log.Contains(u"Verified: empty.txt"_s), !k.single) << Dump();
        EXPECT_EQ(errors.filter(u"empty.txt"_s).size(), k.single ? 1 : 0) << Dump();
        EXPECT_EQ(progress.Status[2],
                  u"1 file not found - %1 error"_s.arg(k.errors)
                      + (k.errors > 1 ? u"s"_s : QString()));
    }
}

// One archive with the whole tree: folders are not counted, the counters start at 0, the
// references are found by the entries' paths and the prompt shows the entry's folder.
TEST_F(VerifyZip, SingleArchiveWithPathsFromPythonAndZip)
{
    RefFile(u"docs/a.txt"_s, "a in docs");
    RefFile(u"deep/x/y.txt"_s, "y deep down");
    RefFile(u"top.txt"_s, "top");
    PyZip(Bak() + u"/all.zip"_s,
          {{u"docs/"_s, QByteArray(), false},
           {u"docs/a.txt"_s, "a in docs"},
           {u"deep/x/y.txt"_s, "y deep down"},
           {u"top.txt"_s, "top"}});
    c = {7, 7, 7};
    Single();
    EXPECT_EQ(engine.TotalFiles, 3);
    ExpectCounts(3, 0, 0);
    EXPECT_TRUE(log.Contains(u"Verified: deep/x/y.txt"_s)) << Dump();
    EXPECT_TRUE(log.Contains(u"      => Reference file: "_s + Ref() + u"/docs/a.txt"_s)) << Dump();
    EXPECT_EQ(progress.Prompt, QString());
    EXPECT_EQ(progress.Status[1], u"3 files verified"_s);

    // The zip tool stores the folders as entries of their own.
    WriteFixture(P(u"src/docs/a.txt"_s), "a in docs");
    WriteFixture(P(u"src/deep/x/y.txt"_s), "y deep down");
    RunIn(P(u"src"_s), u"zip"_s, {u"-q"_s, u"-r"_s, Bak() + u"/tool.zip"_s, u"docs"_s, u"deep"_s});
    log.Entries.clear();
    Single(u"tool.zip"_s);
    EXPECT_EQ(engine.TotalFiles, 2);
    ExpectCounts(2, 0, 0);
    EXPECT_EQ(progress.Prompt, u"deep/x/"_s);
    EXPECT_TRUE(Errors().isEmpty()) << Dump();
}

// An entry name must never lead the comparison outside the reference folder: such an entry
// fails, even though a file of the same content lies where it points.
TEST_F(VerifyZip, EntriesLeavingTheReferenceFolderFail)
{
    WriteFixture(P(u"outside.txt"_s), "outside");
    WriteFixture(u"/tmp/qv-verify-abs-%1.txt"_s.arg(QCoreApplication::applicationPid()), "abs");
    RefFile(u"inside.txt"_s, "inside");
    const QString abs = u"/tmp/qv-verify-abs-%1.txt"_s.arg(QCoreApplication::applicationPid());
    PyZip(Bak() + u"/all.zip"_s,
          {{u"../outside.txt"_s, "outside"},
           {u"docs/../../outside.txt"_s, "outside"},
           {abs, "abs"},
           {u"inside.txt"_s, "inside"}});
    Single();
    QFile::remove(abs);
    ExpectCounts(4, 0, 3);
    EXPECT_EQ(Errors().size(), 3) << Dump();
    EXPECT_EQ(log.Lines().filter(u"Verified: "_s).size(), 1) << Dump();
    EXPECT_TRUE(log.Contains(u"Verified: inside.txt"_s)) << Dump();
    EXPECT_FALSE(log.Contains(u"Reference file: "_s + P(u"outside.txt"_s))) << Dump();
}

// Encrypted entries written by 7-Zip (AES-256): the password protocol, per entry, with the
// password of the first archive kept for the next one.
TEST_F(VerifyZip, EncryptedEntriesFromSevenZip)
{
    RefFile(u"a.txt"_s, "secret a");
    RefFile(u"b.txt"_s, "secret b");
    RefFile(u"sub/c.txt"_s, "secret c");
    WriteFixture(P(u"src/a.txt"_s), "secret a");
    WriteFixture(P(u"src/b.txt"_s), "secret b");
    WriteFixture(P(u"src/sub/c.txt"_s), "secret c");
    ASSERT_TRUE(QDir().mkpath(Bak() + u"/sub"_s));
    const QStringList seven
        = {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-prightpw"_s, u"-bso0"_s, u"-bsp0"_s};
    RunIn(P(u"src"_s), u"7zz"_s,
          seven + QStringList {Bak() + u"/backup.zip"_s, u"a.txt"_s, u"b.txt"_s});
    RunIn(P(u"src/sub"_s), u"7zz"_s,
          seven + QStringList {Bak() + u"/sub/backup.zip"_s, u"c.txt"_s});

    const QByteArray right = "rightpw", wrong = "nope";
    const struct
    {
        const char* name;
        std::vector<std::pair<int, QByteArray>> answers;
        QString defPwd;
        quint32 files, missing, errors, verified;
        int prompts;
        bool stopped;
    } cases[] = {
        // Asked once: the password serves the other entries and the second archive.
        {"asked once", {{mrOk, right}}, QString(), 3, 0, 0, 3, 1, false},
        // A wrong password is asked for again, with the other text.
        {"wrong then right", {{mrOk, wrong}, {mrOk, right}}, QString(), 3, 0, 0, 3, 2, false},
        // Skipped: the entry counts as not found, the next one asks again.
        {"skip once", {{mrYes, {}}, {mrOk, right}}, QString(), 3, 1, 0, 2, 2, false},
        // Cancelled: the entry is skipped without counting and the run stops.
        {"cancel", {{mrCancel, {}}}, QString(), 1, 0, 0, 0, 1, true},
        // A fixed password that does not fit fails each entry once, without a prompt.
        {"wrong fixed", {}, u"nope"_s, 3, 0, 3, 0, 0, false},
        {"right fixed", {}, u"rightpw"_s, 3, 0, 0, 3, 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        log.Entries.clear();
        c = {};
        progress.FStopped = false;
        progress.PasswordPrompts.clear();
        progress.PasswordAnswers.assign(k.answers.begin(), k.answers.end());
        opts.DefPwd = k.defPwd;
        engine.CryptPwd.clear();
        PerDir();
        ExpectCounts(k.files, k.missing, k.errors);
        EXPECT_EQ(quint32(log.Lines().filter(u"Verified: "_s).size()), k.verified) << Dump();
        EXPECT_EQ(progress.PasswordPrompts.size(), k.prompts);
        EXPECT_EQ(progress.FStopped, k.stopped);
        if (k.prompts > 0) {
            EXPECT_TRUE(progress.PasswordPrompts[0].startsWith(u"To verify encrypted file:"_s))
                << Str(progress.PasswordPrompts[0]);
        }
        if (k.prompts > 1 && k.answers[0].first == mrOk) {
            EXPECT_TRUE(progress.PasswordPrompts[1].startsWith(u"The password entered for"_s))
                << Str(progress.PasswordPrompts[1]);
        }
        if (k.errors > 0) {
            EXPECT_EQ(Errors().filter(u"Decryption failed"_s).size(), int(k.errors)) << Dump();
        }
        if (!k.answers.empty() && k.answers[0].first != mrOk) {
            EXPECT_TRUE(log.Contains(u"      Skipped: a.txt"_s)) << Dump();
        }
    }
}

// Encrypted names written by our own zip writer: the names prompt, its retry after a wrong
// password, and an archive left unread when the prompt is cancelled.
TEST_F(VerifyZip, EncryptedNamesAskBeforeTheDirectoryIsRead)
{
    WriteFixture(P(u"src/docs/a.txt"_s), "names are secret");
    WriteFixture(P(u"src/b.txt"_s), "so is this");
    RefFile(u"docs/a.txt"_s, "names are secret");
    RefFile(u"b.txt"_s, "so is this");
    ASSERT_TRUE(QDir().mkpath(Bak()));
    {
        TZipWrite zip(Bak() + u"/all.zip"_s, P(u"src"_s), PasswordBytes(u"right"_s), 3, 65536);
        zip.SetEncryptNames(true);
        zip.AddFile(P(u"src/docs/a.txt"_s), true);
        zip.AddFile(P(u"src/b.txt"_s), true);
        zip.WriteDirectory();
    }
    const struct
    {
        const char* name;
        std::vector<std::pair<int, QByteArray>> names; // the names prompt of the display
        std::vector<int> again; // the standalone prompt after a wrong password
        QStringList againPwd;
        quint32 files, errors;
        int asked;
        bool stopped;
    } cases[] = {
        {"right", {{mrOk, "right"}}, {}, {}, 2, 0, 0, false},
        {"wrong, then right", {{mrOk, "wrong"}}, {mrOk}, {u"right"_s}, 2, 0, 1, false},
        // The names prompt cancelled: the archive stays unread and the run is cancelled.
        {"names prompt cancelled", {{mrCancel, {}}}, {}, {}, 0, 0, 0, true},
        // Wrong and the second prompt cancelled: the directory cannot be read, an error.
        {"wrong, then cancelled", {{mrOk, "wrong"}}, {mrCancel}, {}, 0, 1, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        progress.SetStopped(false);
        log.Entries.clear();
        c = {};
        progress.PasswordPrompts.clear();
        progress.PasswordAnswers.assign(k.names.begin(), k.names.end());
        test::TScriptedPromptService prompts;
        prompts.Answers.assign(k.again.begin(), k.again.end());
        prompts.Passwords.assign(k.againPwd.begin(), k.againPwd.end());
        engine.CryptPwd.clear();
        Single();
        EXPECT_EQ(progress.PasswordPrompts.size(), 1);
        EXPECT_TRUE(progress.PasswordPrompts.value(0).contains(u"has encrypted filenames"_s));
        EXPECT_EQ(prompts.Asked.size(), k.asked);
        ExpectCounts(k.files, 0, k.errors);
        EXPECT_EQ(log.Lines().filter(u"Verified: "_s).size(), int(k.files)) << Dump();
        EXPECT_EQ(Errors().size(), int(k.errors)) << Dump();
        EXPECT_EQ(engine.RZip, nullptr);
        EXPECT_EQ(progress.Stopped(), k.stopped);
    }
    progress.SetStopped(false);
    // A fixed password opens the names without a prompt.
    log.Entries.clear();
    c = {};
    progress.PasswordPrompts.clear();
    opts.DefPwd = u"right"_s;
    engine.CryptPwd.clear();
    Single();
    ExpectCounts(2, 0, 0);
    EXPECT_TRUE(progress.PasswordPrompts.isEmpty());
}

// Per folder, the run checks the first archive before the count; the later archives are opened
// with the password entered for it.
TEST_F(VerifyZip, PerDirSecondArchiveOpensWithThePasswordOfTheFirst)
{
    WriteFixture(P(u"src/a.txt"_s), "first folder");
    WriteFixture(P(u"src/sub/b.txt"_s), "second folder");
    RefFile(u"a.txt"_s, "first folder");
    RefFile(u"sub/b.txt"_s, "second folder");
    ASSERT_TRUE(QDir().mkpath(Bak() + u"/sub"_s));
    for (const auto& [dir, file] :
         {std::pair {QString(), u"a.txt"_s}, std::pair {u"sub"_s, u"b.txt"_s}}) {
        TZipWrite zip(AddPath(Bak(), AddPath(dir, u"backup.zip"_s)), P(AddPath(u"src"_s, dir)),
                      PasswordBytes(u"pw"_s), 3, 65536);
        zip.SetEncryptNames(true);
        zip.AddFile(P(AddPath(u"src"_s, AddPath(dir, file))), true);
        zip.WriteDirectory();
    }
    test::TScriptedPromptService prompts;
    progress.PasswordAnswers = {{mrOk, "pw"}};
    ASSERT_EQ(CheckZipNamePassword(engine, Bak(), u"backup.zip"_s), 1);
    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 0, 0), 2);
    PerDir();
    ExpectCounts(2, 0, 0);
    EXPECT_EQ(progress.PasswordPrompts.size(), 1);
    EXPECT_TRUE(prompts.Asked.isEmpty());
    EXPECT_TRUE(log.Contains(u"Verified: sub/b.txt"_s)) << Dump();
    EXPECT_EQ(CheckZipNamePassword(engine, Bak(), u"missing.zip"_s), 3);
}

// An archive that cannot be read compared nothing: one "V" error line and one error; per
// folder the level ends there.
TEST_F(VerifyZip, UnreadableArchiveIsOneError)
{
    RefFile(u"a.txt"_s, "alpha");
    RefFile(u"sub/b.txt"_s, "beta");
    PyZip(P(u"whole.zip"_s), {{u"a.txt"_s, "alpha"}});
    const QByteArray whole = test::ReadAll(P(u"whole.zip"_s));
    const struct
    {
        const char* name;
        QByteArray bytes;
    } damaged[] = {{"truncated", whole.left(whole.size() - 30)},
                   {"empty file", QByteArray()},
                   {"no zip", QByteArray("this is not an archive")}};
    for (const auto& k : damaged) {
        SCOPED_TRACE(k.name);
        QDir(Bak()).removeRecursively();
        WriteFixture(Bak() + u"/backup.zip"_s, k.bytes);
        PyZip(Bak() + u"/sub/backup.zip"_s, {{u"b.txt"_s, "beta"}});
        WriteFixture(Bak() + u"/all.zip"_s, k.bytes);
        log.Entries.clear();
        c = {};
        // The count takes what it can read.
        EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 0, 0), 1);
        PerDir();
        ExpectCounts(0, 0, 1);
        ASSERT_EQ(Errors().size(), 1) << Dump();
        EXPECT_TRUE(Errors()[0].startsWith(u"1 V: "_s)) << Dump();
        EXPECT_TRUE(Errors()[0].contains(Bak() + u"/backup.zip"_s)) << Dump();
        EXPECT_FALSE(log.Contains(u"b.txt"_s)) << Dump();

        log.Entries.clear();
        c = {};
        Single();
        ExpectCounts(0, 0, 1);
        ASSERT_EQ(Errors().size(), 1) << Dump();
        EXPECT_TRUE(Errors()[0].contains(Bak() + u"/all.zip"_s)) << Dump();
        EXPECT_EQ(engine.RZip, nullptr);
    }
    // A single archive that is not there at all.
    log.Entries.clear();
    c = {};
    Single(u"nothere.zip"_s);
    ExpectCounts(0, 0, 1);
    EXPECT_EQ(Errors().size(), 1) << Dump();
}

// An archive that cannot be opened (no read permission): the reader's refusal is reported, not
// raised.
TEST_F(VerifyZip, ArchiveThatCannotBeOpenedIsOneError)
{
    if (test::RanAsNobody())
        return;
    RefFile(u"a.txt"_s, "alpha");
    PyZip(Bak() + u"/backup.zip"_s, {{u"a.txt"_s, "alpha"}});
    PyZip(Bak() + u"/all.zip"_s, {{u"a.txt"_s, "alpha"}});
    ASSERT_EQ(::chmod(QFile::encodeName(Bak() + u"/backup.zip"_s).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Bak() + u"/all.zip"_s).constData(), 0), 0);
    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 0, 0), 0);
    PerDir();
    ExpectCounts(0, 0, 1);
    c = {};
    Single();
    ExpectCounts(0, 0, 1);
    EXPECT_EQ(Errors().size(), 2) << Dump();
}

// A cancel during a long comparison reaches the reader: the entry gets no outcome line and no
// further entry is compared.
TEST_F(VerifyZip, CancelInterruptsTheComparison)
{
    const QByteArray big(24 << 20, 'z');
    RefFile(u"big.bin"_s, big);
    RefFile(u"after.txt"_s, "after");
    WriteFixture(P(u"src/big.bin"_s), big);
    WriteFixture(P(u"src/after.txt"_s), "after");
    ASSERT_TRUE(QDir().mkpath(Bak()));
    RunIn(P(u"src"_s), u"zip"_s,
          {u"-q"_s, u"-0"_s, Bak() + u"/backup.zip"_s, u"big.bin"_s, u"after.txt"_s});
    ASSERT_TRUE(QFile::copy(Bak() + u"/backup.zip"_s, Bak() + u"/all.zip"_s));
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single);
        log.Entries.clear();
        c = {};
        progress.FStopped = false;
        bool cancelled = false;
        progress.OnStepProgress = [&](int percent) {
            if (percent > 0 && percent < 100 && !cancelled) {
                cancelled = true;
                progress.FStopped = true;
                engine.CancelRun();
            }
        };
        single ? Single() : PerDir();
        progress.OnStepProgress = nullptr;
        if (!cancelled)
            GTEST_SKIP() << "the comparison reported no progress to cancel at";
        ExpectCounts(1, 0, 0);
        EXPECT_TRUE(Errors().isEmpty()) << Dump();
        EXPECT_FALSE(log.Contains(u"after.txt"_s)) << Dump();
        EXPECT_FALSE(log.Contains(u"big.bin"_s)) << Dump();
        EXPECT_EQ(engine.RZip, nullptr);
    }
}

// The archives of a per-folder backup are the program's own: an archive link swapped into it
// is not followed, by the count neither.
TEST_F(VerifyZip, PerDirArchiveLinkIsNotFollowed)
{
    RefFile(u"a.txt"_s, "alpha");
    RefFile(u"sub/b.txt"_s, "beta");
    PyZip(Bak() + u"/backup.zip"_s, {{u"a.txt"_s, "alpha"}});
    PyZip(P(u"elsewhere/backup.zip"_s), {{u"b.txt"_s, "beta"}});
    ASSERT_TRUE(QDir().mkpath(Bak() + u"/sub"_s));
    ASSERT_TRUE(QFile::link(P(u"elsewhere/backup.zip"_s), Bak() + u"/sub/backup.zip"_s));
    EXPECT_EQ(CountZipEntries(engine, Bak(), u"backup.zip"_s, 0, 0), 1);
    PerDir();
    ExpectCounts(1, 0, 0);
    EXPECT_TRUE(log.Contains(u"Verified: a.txt"_s)) << Dump();
    EXPECT_FALSE(log.Contains(u"b.txt"_s)) << Dump();
}

// A folder of a per-folder backup that cannot be listed compared nothing below it: one error.
TEST_F(VerifyZip, PerDirUnreadableFolderIsOneError)
{
    if (test::RanAsNobody())
        return;
    RefFile(u"a.txt"_s, "alpha");
    RefFile(u"locked/b.txt"_s, "beta");
    PyZip(Bak() + u"/backup.zip"_s, {{u"a.txt"_s, "alpha"}});
    PyZip(Bak() + u"/locked/backup.zip"_s, {{u"b.txt"_s, "beta"}});
    const QByteArray locked = QFile::encodeName(Bak() + u"/locked"_s);
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    PerDir();
    ::chmod(locked.constData(), 0700);
    ExpectCounts(1, 0, 1);
    ASSERT_EQ(Errors().size(), 1) << Dump();
    EXPECT_TRUE(Errors()[0].startsWith(u"1 V: "_s)) << Dump();
    EXPECT_TRUE(Errors()[0].contains(Bak() + u"/locked"_s)) << Dump();
    EXPECT_TRUE(log.Contains(u"Verified: a.txt"_s)) << Dump();
}

// Pause reaches the reader's worker during a long comparison, in both layouts, and resume
// lets it finish.
TEST_F(VerifyZip, PauseHoldsTheReadersWorker)
{
    const QByteArray big(24 << 20, 'p');
    RefFile(u"big.bin"_s, big);
    WriteFixture(P(u"src/big.bin"_s), big);
    ASSERT_TRUE(QDir().mkpath(Bak()));
    RunIn(P(u"src"_s), u"zip"_s, {u"-q"_s, u"-0"_s, Bak() + u"/backup.zip"_s, u"big.bin"_s});
    ASSERT_TRUE(QFile::copy(Bak() + u"/backup.zip"_s, Bak() + u"/all.zip"_s));
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single);
        log.Entries.clear();
        c = {};
        bool paused = false, sawWorker = false;
        progress.OnStepProgress = [&](int percent) {
            if (percent > 0 && percent < 100 && !sawWorker && engine.RZip
                && engine.RZip->ZipThread) {
                sawWorker = true;
                engine.PauseResume(true);
                paused = engine.RZip->ZipThread->Paused();
                engine.PauseResume(false);
            }
        };
        single ? Single() : PerDir();
        progress.OnStepProgress = nullptr;
        if (!sawWorker)
            GTEST_SKIP() << "the comparison reported no progress to pause at";
        EXPECT_TRUE(paused);
        ExpectCounts(1, 0, 0);
        EXPECT_TRUE(log.Contains(u"Verified: big.bin"_s)) << Dump();
    }
}

} // namespace
} // namespace qv
