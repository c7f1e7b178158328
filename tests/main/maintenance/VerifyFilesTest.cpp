/*
 * Runs the verify walk against real file trees in a temporary folder and checks counters, log
 * lines, prompts and progress. The fixture holds a backup tree, a reference tree and one engine
 * wired to a fake progress display and a recording log. A typical test writes both trees, adjusts
 * the options, calls Run, which counts first and verifies second, and then reads back what was
 * recorded. Archives partly come from Python's own modules, so the reading code is held against
 * independent writers as well as the program's formats. Options and filters have to be in place
 * before Run, and the expected log texts are matched literally, leading spaces included.
 */
#include "maintenance/VerifyFiles.h"

#include "maintenance/VerifyEngine.h"

#include "base/Prompts.h"
#include "files/FileErrors.h"
#include "files/GzFormat.h"
#include "task/LogSettings.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/TestData.h"
#include "main/restore/RestoreFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 FileTime = 1600000000;
// 120000 bytes: the first 70000 random, the remaining 50000 compressible, so a packed form of it
// holds both kinds of data.
const QByteArray Payload = RandomBytes(70000, 7) + Compressible(50000);
const QByteArray Small = Compressible(3000);

// The header is put in front unencrypted; only data goes through Encrypt.
QByteArray MakeEnc(const QByteArray& data, const QString& password)
{
    return EncFileHeader(3, quint32(FileTime), 0x20) + Encrypt(data, password, 3);
}

// A gzip file written by python's gzip, its header naming HeaderName (not the file's name).
void PyGzip(const QString& path, const QString& headerName, const QByteArray& data,
            qint64 mtime = FileTime)
{
    // Python's open creates the file but not its folders, so the parent has to exist before the
    // script runs.
    QDir().mkpath(QFileInfo(path).path());
    // The content travels over stdin and the rest as arguments, so no quoting is needed inside the
    // script. Passing mtime explicitly puts a known time into the gzip header; otherwise Python
    // would write the current time there.
    RunTool(Python,
            {u"-c"_s,
             u"import gzip, sys\n"
             "out, name, mtime = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
             "with open(out, 'wb') as f:\n"
             "    with gzip.GzipFile(filename=name, mode='wb', fileobj=f, mtime=mtime) as g:\n"
             "        g.write(sys.stdin.buffer.read())\n"_s,
             path, headerName, QString::number(mtime)},
            data);
}

// A single-file zip archive of Src written by python's zipfile under Name, the single-file flag
// set in its local and central header afterwards.
void FlaggedZip(const QString& src, const QString& zip, const QString& name)
{
    QDir().mkpath(QFileInfo(zip).path());
    // zipfile offers no way to set this bit, so the finished archive is patched as bytes. The flag
    // word lies 6 bytes into the local header and 8 bytes into the central one, and both copies
    // are changed. OR with 0x80 keeps the bits zipfile has set. The archive has one member, so one
    // header of each sort is patched.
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

// Member order matters: bak and ref are built from tmp, and Engine from Opts. Tests change Opts
// after the engine exists and expect Run to notice, so both must go on sharing the same options
// object.
class VerifyFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString bak = tmp.filePath(u"bak"_s);
    QString ref = tmp.filePath(u"ref"_s);
    TVerifyOptions Opts;
    TVerifyEngine Engine {Opts};
    TFakeProgress Progress;
    TRecordingLog Log;
    TVerifyCounters Counters;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(bak));
        ASSERT_TRUE(QDir().mkpath(ref));
        Engine.SetProgress(&Progress);
        Engine.SetLog(&Log);
        // An empty result means that the filter was accepted. This applies the default options; a
        // test that changes Opts.Filter has to call ApplyFilter again before Run.
        ASSERT_TRUE(Engine.ApplyFilter().isEmpty());
    }

    QString B(const QString& rel) const { return bak + u'/' + rel; }
    QString R(const QString& rel) const { return ref + u'/' + rel; }

    // The count comes first because the progress percentage needs TotalFiles as its base. Both
    // calls get the same ageKind and limit, but the two totals may still differ: the count goes by
    // file times, while the verification also reads gzip headers.
    void Run(int ageKind = 0, quint32 limit = 0)
    {
        Engine.TotalFiles = CountFiles(Engine, bak, ageKind, limit);
        VerifyFiles(Engine, bak, ref, QString(), ageKind, limit, Counters);
    }

    // The backup of every separate form, each of the payload below the reference folder:
    // plain, python's gzip naming another file, our ".gze" and ".enc", a single-file zip
    // flagged after python wrote it. Returns the relative names with their kinds.
    std::vector<std::pair<QString, TVerifyFileKind>> EveryForm()
    {
        // The names are chosen so that a wrong lookup finds nothing: there is no report.txt and no
        // sub/stored.bin in the reference, so those two backups match only through the name in
        // their header. For the encrypted file the reference is the name without ".enc". The
        // reference zipped.bin must be written before FlaggedZip, which reads it as its source.
        WriteFile(R(u"plain.bin"_s), Payload);
        WriteFile(B(u"plain.bin"_s), Payload);
        WriteFile(R(u"quarterly.txt"_s), Payload);
        PyGzip(B(u"report.txt.gz"_s), u"quarterly.txt"_s, Payload);
        WriteFile(R(u"sub/data.bin"_s), Payload); // the name our writer puts into the header
        WriteFile(B(u"sub/stored.bin.gze"_s), MakeGz(Payload, 2, u"secret"_s));
        WriteFile(R(u"sub/notes.doc"_s), Payload);
        WriteFile(B(u"sub/notes.doc.enc"_s), MakeEnc(Payload, u"secret"_s));
        WriteFile(R(u"zipped.bin"_s), Payload);
        FlaggedZip(R(u"zipped.bin"_s), B(u"zipped.bin.zip"_s), u"zipped.bin"_s);
        return {{u"plain.bin"_s, vkPlain},
                {u"report.txt.gz"_s, vkCompressed},
                {u"sub/stored.bin.gze"_s, vkCompressed},
                {u"sub/notes.doc.enc"_s, vkEncrypted},
                {u"zipped.bin.zip"_s, vkCompressed}};
    }

    // Finds the first error entry whose text is exactly equal, or nullptr. The pointer leads into
    // Log.Entries, so take it after Run, when nothing more is logged. Warnings for missing
    // references are found here too, since they are recorded with IsError set.
    const TRecordingLog::TEntry* ErrorFor(const QString& text) const
    {
        for (const auto& e : Log.Entries)
            if (e.IsError && e.Text == text)
                return &e;
        return nullptr;
    }
    // Collects non-error entries and cuts off the head: for the head "      Verified: " a line
    // about a.txt.gz yields "a.txt.gz (" and what follows. Tests can therefore count outcomes and
    // read the relative name from the front.
    QStringList LinesStarting(const QString& head) const
    {
        QStringList out;
        for (const auto& e : Log.Entries)
            if (!e.IsError && e.Text.startsWith(head))
                out << e.Text.mid(head.size());
        return out;
    }
};

// ---- comparisons of every form

TEST_F(VerifyFilesTest, EveryFormOfIndependentToolsVerifies)
{
    const auto forms = EveryForm();
    // With a default password set, the two protected files must verify without a prompt, which is
    // checked further down.
    Opts.DefPwd = u"secret"_s;
    Run();
    EXPECT_EQ(Engine.TotalFiles, 5);
    EXPECT_EQ(Counters.FileCount, 5u);
    EXPECT_EQ(Counters.MissingCount, 0u);
    EXPECT_EQ(Counters.ErrorCount, 0u) << Str(Log.Lines().join(u'\n'));
    EXPECT_EQ(Log.ErrorLines(), 0);
    const QStringList verified = LinesStarting(u"      Verified: "_s);
    ASSERT_EQ(verified.size(), 5);
    // The " (" after the name marks its end, so a name that merely begins with rel does not match.
    for (const auto& [rel, kind] : forms)
        EXPECT_TRUE(verified.filter(rel + u" ("_s).size() == 1) << Str(rel);
    // The reference of a header name is named in the verbose line.
    EXPECT_TRUE(Log.Contains(u"      => Reference file: "_s + R(u"quarterly.txt"_s)));
    EXPECT_TRUE(Log.Contains(u"      => Reference file: "_s + R(u"sub/data.bin"_s)));
    EXPECT_TRUE(Progress.PasswordPrompts.isEmpty());
    EXPECT_EQ(Progress.Status[1], u"5 files verified"_s);
    EXPECT_EQ(Progress.Status[2], QString());
    EXPECT_EQ(Progress.TotalPercent, 100);
}

// The references are changed and the backups left intact, so unpacking and decrypting still
// succeed and the failure has to come from the comparison itself.
TEST_F(VerifyFilesTest, OneChangedSourceByteFailsWithTheCodeOfItsKind)
{
    const auto forms = EveryForm();
    Opts.DefPwd = u"secret"_s;
    QByteArray changed = Payload;
    // Flips the lowest bit of one byte in the random part. The length stays the same, so comparing
    // sizes would not reveal the difference.
    changed[60000] = char(changed[60000] ^ 0x01);
    for (const QString& name : {u"plain.bin"_s, u"quarterly.txt"_s, u"sub/data.bin"_s,
                                u"sub/notes.doc"_s, u"zipped.bin"_s})
        WriteFile(R(name), changed);
    Run();
    EXPECT_EQ(Counters.FileCount, 5u);
    EXPECT_EQ(Counters.ErrorCount, 5u);
    EXPECT_EQ(Counters.MissingCount, 0u);
    EXPECT_TRUE(LinesStarting(u"      Verified: "_s).isEmpty());
    for (const auto& [rel, kind] : forms) {
        // The expected text is built from the kind of the file, so a plain, a compressed and an
        // encrypted file each have to report their own action code along with the verify error.
        const QString text = u"V: "_s + FileErrorText(TVerifyEngine::OutcomeCode(kind, false), rel);
        const auto* e = ErrorFor(text);
        ASSERT_NE(e, nullptr) << Str(text) << '\n' << Str(Log.Lines().join(u'\n'));
        EXPECT_EQ(e->Mode, 1);
        EXPECT_EQ(e->Details, QStringList {u"D"_s});
    }
    // Spelled out once by hand, because the loop above takes its expectation from OutcomeCode
    // itself and would not notice a wrong code there.
    EXPECT_EQ(TVerifyEngine::OutcomeCode(vkCompressed, false), int(faGunzip) | rcVerify);
    EXPECT_EQ(TVerifyEngine::OutcomeCode(vkEncrypted, false), int(faDecrypt) | rcVerify);
    EXPECT_EQ(TVerifyEngine::OutcomeCode(vkPlain, false), int(rcVerify));
    // The detail line names what differed and the reference.
    const QStringList details = LinesStarting(u"      => "_s);
    EXPECT_EQ(details.filter(u" - Reference file: "_s + R(u"plain.bin"_s)).size(), 1)
        << Str(details.join(u'\n'));
    EXPECT_EQ(Progress.Status[2], u"5 errors"_s);
}

TEST_F(VerifyFilesTest, MissingReferencesCountAsNotFoundWithoutPrompt)
{
    const auto forms = EveryForm();
    for (const QString& name : {u"plain.bin"_s, u"quarterly.txt"_s, u"sub/data.bin"_s,
                                u"sub/notes.doc"_s, u"zipped.bin"_s})
        ASSERT_TRUE(QFile::remove(R(name)));
    // Opts.DefPwd stays unset here, so looking for a password before looking for the reference
    // would show up as a prompt.
    Run();
    EXPECT_EQ(Counters.FileCount, 5u);
    EXPECT_EQ(Counters.MissingCount, 5u);
    EXPECT_EQ(Counters.ErrorCount, 0u);
    // The encrypted file needs no password to be found missing.
    EXPECT_TRUE(Progress.PasswordPrompts.isEmpty());
    for (const auto& [rel, kind] : forms) {
        const QString text = u"V: "_s + FileErrorText(TVerifyEngine::OutcomeCode(kind, true), rel);
        const auto* e = ErrorFor(text);
        ASSERT_NE(e, nullptr) << Str(text) << '\n' << Str(Log.Lines().join(u'\n'));
        // A missing reference is logged as a warning with mode 2 and detail "N", whereas a
        // difference has mode 1 and detail "D". It raises MissingCount and leaves ErrorCount
        // alone.
        EXPECT_EQ(e->Mode, 2 | LogWarningFlag);
        EXPECT_EQ(e->Details, QStringList {u"N"_s});
    }
    EXPECT_EQ(TVerifyEngine::OutcomeCode(vkCompressed, true),
              int(faGunzip) | FileResult(fsWarning, feVerify));
    EXPECT_EQ(TVerifyEngine::OutcomeCode(vkEncrypted, true),
              int(faDecrypt) | FileResult(fsWarning, feVerify));
    EXPECT_EQ(TVerifyEngine::OutcomeCode(vkPlain, true), FileResult(fsWarning, feVerify));
    EXPECT_TRUE(Log.Contains(u"      => Reference file not found: "_s + R(u"quarterly.txt"_s)));
    EXPECT_TRUE(Log.Contains(u"      => Reference file not found: "_s + R(u"sub/notes.doc"_s)));
    EXPECT_EQ(Progress.Status[2], u"5 files not found"_s);
}

// Uses an engine and folders of its own for each case, so neither options nor a remembered
// password carry over. With unpacking off, the ".gz" is compared with its copy while the ".enc" is
// still decrypted against notes.doc. With decryption off, the ".enc" is compared with its copy and
// no password is given at all.
TEST_F(VerifyFilesTest, ReferenceNameRulesAndTheOwnNameFallback)
{
    struct TCase
    {
        const char* name;
        bool unpack, noDecrypt;
    };
    const TCase cases[] = {{"unpack off", false, false}, {"no decryption", true, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir t;
        const QString b = t.filePath(u"b"_s), r = t.filePath(u"r"_s);
        // Without unpacking the ".gz" is its own reference; without decryption the ".enc" is.
        PyGzip(b + u"/report.txt.gz"_s, u"report.txt"_s, Payload);
        // PyGzip has created the backup folder, but QFile::copy does not create the target's
        // folder.
        ASSERT_TRUE(QDir().mkpath(r));
        ASSERT_TRUE(QFile::copy(b + u"/report.txt.gz"_s, r + u"/report.txt.gz"_s));
        WriteFile(b + u"/notes.doc.enc"_s, MakeEnc(Payload, u"secret"_s));
        if (c.noDecrypt) {
            ASSERT_TRUE(QFile::copy(b + u"/notes.doc.enc"_s, r + u"/notes.doc.enc"_s));
            WriteFile(r + u"/report.txt"_s, Payload);
        } else {
            WriteFile(r + u"/notes.doc"_s, Payload);
        }
        TVerifyOptions o;
        o.UnpackCB = c.unpack;
        o.NoDecrypt = c.noDecrypt;
        o.DefPwd = c.noDecrypt ? QString() : u"secret"_s;
        TVerifyEngine e(o);
        TFakeProgress p;
        TRecordingLog l;
        e.SetProgress(&p);
        e.SetLog(&l);
        TVerifyCounters n;
        VerifyFiles(e, b, r, QString(), 0, 0, n);
        EXPECT_EQ(n.FileCount, 2u);
        EXPECT_EQ(n.MissingCount + n.ErrorCount, 0u) << Str(l.Lines().join(u'\n'));
        EXPECT_TRUE(p.PasswordPrompts.isEmpty());
    }
}

TEST_F(VerifyFilesTest, ReferenceHoldingTheBackupNameIsComparedAsItIs)
{
    // The sources hold the compressed files themselves, and not what their headers name: the
    // backup copied them as they are.
    PyGzip(B(u"report.pdf.gz"_s), u"report.pdf"_s, Payload);
    WriteFile(B(u"stored.bin.gze"_s), MakeGz(Payload, 2, u"secret"_s));
    // The source of the zip lies outside both trees, so it is neither counted as a backup file nor
    // found as a reference.
    WriteFile(tmp.filePath(u"one.bin"_s), Payload);
    FlaggedZip(tmp.filePath(u"one.bin"_s), B(u"one.bin.zip"_s), u"one.bin"_s);
    // Copying the backups makes the reference byte for byte equal. The unpacked names report.pdf
    // and one.bin do not exist there, so success depends on falling back to the backup's own name.
    for (const QString& name : {u"report.pdf.gz"_s, u"stored.bin.gze"_s, u"one.bin.zip"_s})
        ASSERT_TRUE(QFile::copy(B(name), R(name)));
    Run();
    EXPECT_EQ(Counters.FileCount, 3u);
    EXPECT_EQ(Counters.MissingCount + Counters.ErrorCount, 0u) << Str(Log.Lines().join(u'\n'));
    EXPECT_TRUE(Log.Contains(u"      => Reference file: "_s + R(u"report.pdf.gz"_s)));
    // A plain copy of an encrypted file asks for no password.
    EXPECT_TRUE(Progress.PasswordPrompts.isEmpty());
}

TEST_F(VerifyFilesTest, FiltersTestTheReferenceNameAndTheBackupName)
{
    WriteFile(R(u"a.txt"_s), Payload);
    PyGzip(B(u"a.txt.gz"_s), u"a.txt"_s, Payload);
    WriteFile(R(u"b.txt"_s), Payload);
    WriteFile(B(u"b.txt"_s), Payload);
    WriteFile(R(u"c.dat"_s), Payload);
    WriteFile(B(u"c.dat"_s), Payload);
    WriteFile(R(u"e.txt"_s), Payload);
    PyGzip(B(u"e.txt.gz"_s), u"e.txt"_s, Payload);
    // The user's filter selects by the source's name; the security-copy filter drops by the
    // name in the backup.
    Opts.FilterMode = fmInclude;
    Opts.Filter = u"*.txt"_s;
    // SetUp has already applied the old filter, so the new one takes effect only through another
    // call. The exclusion below is set on the engine directly and does not pass through Opts.
    ASSERT_TRUE(Engine.ApplyFilter().isEmpty());
    Engine.FFilter.SetMode(fmExclude);
    Engine.FFilter.SetFilter(u"b.txt|e.txt.gz"_s);
    Run();
    EXPECT_EQ(Engine.TotalFiles, 1);
    EXPECT_EQ(Counters.FileCount, 1u);
    const QStringList verified = LinesStarting(u"      Verified: "_s);
    ASSERT_EQ(verified.size(), 1);
    EXPECT_TRUE(verified[0].startsWith(u"a.txt.gz ("_s)) << Str(verified[0]);
}

// ---- the password protocol

class VerifyPasswordTest : public VerifyFilesTest
{
protected:
    // The contents differ in their last byte, so comparing a file with a neighbour's reference
    // would fail instead of passing unnoticed.
    void ThreeEncrypted()
    {
        for (const QString& n : {u"a"_s, u"b"_s, u"c"_s}) {
            WriteFile(R(n + u".doc"_s), Small + n.toUtf8());
            WriteFile(B(n + u".doc.enc"_s), MakeEnc(Small + n.toUtf8(), u"secret"_s));
        }
    }
};

TEST_F(VerifyPasswordTest, SkipCountsMissingAndAsksAgainThenThePasswordStays)
{
    ThreeEncrypted();
    // One answer is used per prompt. mrYes skips the first file, which counts as missing; the
    // second file asks again and gets the password; the third reuses it. That makes two prompts,
    // one skipped and two verified files, with FileCount 3.
    Progress.PasswordAnswers = {{mrYes, {}}, {mrOk, "secret"}};
    Run();
    EXPECT_EQ(Progress.PasswordPrompts.size(), 2);
    EXPECT_TRUE(Progress.PasswordPrompts[0].startsWith(u"To verify encrypted file:\r\n"_s));
    EXPECT_EQ(Counters.FileCount, 3u);
    EXPECT_EQ(Counters.MissingCount, 1u);
    EXPECT_EQ(Counters.ErrorCount, 0u);
    EXPECT_EQ(LinesStarting(u"      Skipped: "_s).size(), 1);
    EXPECT_EQ(LinesStarting(u"      Verified: "_s).size(), 2);
    EXPECT_FALSE(Engine.Stopped());
}

TEST_F(VerifyPasswordTest, CancelStopsTheRunWithoutCounting)
{
    ThreeEncrypted();
    // Lies in a subfolder, so it comes after the encrypted files of the top level. A verified line
    // for it would show that the walk went on after Cancel.
    WriteFile(R(u"sub/plain.txt"_s), Payload);
    WriteFile(B(u"sub/plain.txt"_s), Payload);
    Run(); // an empty script answers Cancel
    EXPECT_TRUE(Engine.Stopped());
    EXPECT_EQ(Progress.PasswordPrompts.size(), 1);
    // The file whose prompt was cancelled has already been counted as visited, but it adds nothing
    // to the missing ones.
    EXPECT_EQ(Counters.FileCount, 1u);
    EXPECT_EQ(Counters.MissingCount, 0u);
    EXPECT_EQ(LinesStarting(u"      Skipped: "_s).size(), 1);
    EXPECT_TRUE(LinesStarting(u"      Verified: "_s).isEmpty());
}

TEST_F(VerifyPasswordTest, WrongPasswordIsAskedAgain)
{
    ThreeEncrypted();
    // Both prompts belong to the same file: a wrong entry is not an outcome, it only leads to a
    // second prompt with a different text. The accepted password is then kept in CryptPwd and
    // serves the other two files.
    Progress.PasswordAnswers = {{mrOk, "wrong"}, {mrOk, "secret"}};
    Run();
    ASSERT_EQ(Progress.PasswordPrompts.size(), 2);
    EXPECT_TRUE(Progress.PasswordPrompts[1].startsWith(u"The password entered for\r\n"_s));
    EXPECT_TRUE(Progress.PasswordPrompts[1].endsWith(u"is invalid! Please try again!"_s));
    EXPECT_EQ(Counters.ErrorCount, 0u) << Str(Log.Lines().join(u'\n'));
    EXPECT_EQ(LinesStarting(u"      Verified: "_s).size(), 3);
    EXPECT_EQ(Engine.CryptPwd, QByteArray("secret"));
}

// A password from the options is not open to correction, so there is no prompt and no retry. The
// three ".enc" files and the ".gze" give four errors with one error line each.
TEST_F(VerifyPasswordTest, WrongFixedPasswordFailsEveryEncryptedFileOnce)
{
    ThreeEncrypted();
    WriteFile(R(u"data.bin"_s), Payload);
    WriteFile(B(u"data.bin.gze"_s), MakeGz(Payload, 2, u"secret"_s));
    Opts.DefPwd = u"wrong"_s;
    Run();
    EXPECT_TRUE(Progress.PasswordPrompts.isEmpty());
    EXPECT_EQ(Counters.FileCount, 4u);
    EXPECT_EQ(Counters.ErrorCount, 4u);
    EXPECT_EQ(Log.ErrorLines(), 4);
    const QStringList details = LinesStarting(u"      => "_s);
    // The detail names decryption for all four, although the headline of the ".gze" carries the
    // code for compressed files.
    EXPECT_EQ(details.filter(FileErrorText(feDecrypt)).size(), 4) << Str(details.join(u'\n'));
    EXPECT_TRUE(ErrorFor(
        u"V: "_s
        + FileErrorText(TVerifyEngine::OutcomeCode(vkCompressed, false), u"data.bin.gze"_s)));
}

// ---- what the walk leaves out, and its order

TEST_F(VerifyFilesTest, TimeStampLinkFilesLinkedAndSecurityFoldersAreLeftOut)
{
    // Apart from kept.txt and sub/s.txt, each entry would spoil the counters if it were visited:
    // the time stamp and linked/x.txt differ from their references, while the link file and
    // old.txt have none.
    WriteFile(R(u"kept.txt"_s), Payload);
    WriteFile(B(u"kept.txt"_s), Payload);
    WriteFile(B(u"$TIMESTAMP.QVU"_s), "stamp");
    WriteFile(R(u"$TIMESTAMP.QVU"_s), "other");
    WriteFile(B(u"folder.QvLink"_s), "link description");
    // A folder reached through a link, with a differing file below it.
    WriteFile(tmp.filePath(u"elsewhere/x.txt"_s), "x");
    ASSERT_TRUE(QFile::link(tmp.filePath(u"elsewhere"_s), B(u"linked"_s)));
    WriteFile(R(u"linked/x.txt"_s), "y");
    // A security-copy folder of the backup.
    WriteFile(B(u"sub/$Bak_2024/old.txt"_s), "old");
    WriteFile(B(u"sub/s.txt"_s), "s");
    WriteFile(R(u"sub/s.txt"_s), "s");
    Engine.BakDirMask = u"$Bak_*"_s;
    Engine.SyncDirMask = u"$Sync_*"_s;
    Run();
    EXPECT_EQ(Engine.TotalFiles, 2);
    EXPECT_EQ(Counters.FileCount, 2u);
    EXPECT_EQ(Counters.MissingCount + Counters.ErrorCount, 0u) << Str(Log.Lines().join(u'\n'));
}

// Within a level the order is left open; what is fixed is that r1 and r2 come before everything in
// a and b, and a/s1 and a/s2 before a/deep/d1.
TEST_F(VerifyFilesTest, FilesOfALevelComeBeforeItsSubfolders)
{
    for (const QString& rel : {u"r1"_s, u"r2"_s, u"a/s1"_s, u"a/s2"_s, u"a/deep/d1"_s, u"b/t1"_s}) {
        WriteFile(B(rel), rel.toUtf8());
        WriteFile(R(rel), rel.toUtf8());
    }
    Run();
    ASSERT_EQ(Counters.FileCount, 6u);
    QStringList order;
    for (const QString& l : LinesStarting(u"      Verified: "_s))
        order << l.section(u' ', 0, 0);
    // Has to be asserted before the positions are compared: indexOf returns -1 for an absent name,
    // which would pass as the earliest.
    ASSERT_EQ(order.size(), 6);
    const auto at = [&](const QString& rel) { return order.indexOf(rel); };
    for (const QString& sub : {u"a/s1"_s, u"a/s2"_s, u"a/deep/d1"_s, u"b/t1"_s}) {
        EXPECT_LT(at(u"r1"_s), at(sub));
        EXPECT_LT(at(u"r2"_s), at(sub));
    }
    EXPECT_LT(at(u"a/s1"_s), at(u"a/deep/d1"_s));
    EXPECT_LT(at(u"a/s2"_s), at(u"a/deep/d1"_s));
}

TEST_F(VerifyFilesTest, EmptyBackupWritesNothing)
{
    Run();
    EXPECT_EQ(Engine.TotalFiles, 0);
    EXPECT_EQ(Counters.FileCount + Counters.MissingCount + Counters.ErrorCount, 0u);
    // With nothing to verify, the log stays empty; there is not even a heading or a summary.
    EXPECT_TRUE(Log.Entries.empty());
}

TEST_F(VerifyFilesTest, UnreadableBackupFolderIsOneError)
{
    // Permission bits do not hold back root, so the locked folder below is unreadable only to
    // another user.
    if (RanAsNobody())
        return;
    WriteFile(B(u"a.txt"_s), "a");
    WriteFile(R(u"a.txt"_s), "a");
    WriteFile(B(u"locked/b.txt"_s), "b");
    WriteFile(R(u"locked/b.txt"_s), "b");
    // Locked after its content has been written, and opened again directly after Run, because the
    // temporary folder could not be emptied otherwise.
    ASSERT_EQ(::chmod(QFile::encodeName(B(u"locked"_s)).constData(), 0), 0);
    Run();
    ::chmod(QFile::encodeName(B(u"locked"_s)).constData(), 0700);
    EXPECT_EQ(Counters.FileCount, 1u);
    EXPECT_EQ(Counters.ErrorCount, 1u);
    ASSERT_EQ(Log.ErrorLines(), 1);
    // A folder error names the full path, whereas the file errors in the other tests name the path
    // relative to the backup. The file inside is not counted, so FileCount stays at 1.
    const auto* e = ErrorFor(u"V: "_s + FileErrorText(rcVerify, B(u"locked"_s)));
    ASSERT_NE(e, nullptr) << Str(Log.Lines().join(u'\n'));
    EXPECT_EQ(e->Mode, 1);
    EXPECT_EQ(e->Details.size(), 1);
    EXPECT_EQ(LinesStarting(u"      Verified: "_s).size(), 1);
}

TEST_F(VerifyFilesTest, NameThatIsNoTextIsAnError)
{
    WriteFile(B(u"good.txt"_s), "g");
    WriteFile(R(u"good.txt"_s), "g");
    // The byte 0xff is not valid UTF-8, so a QString cannot carry this name faithfully and Python
    // has to create the file from raw bytes.
    RunTool(Python,
            {u"-c"_s,
             u"import os, sys\n"
             "open(os.fsencode(sys.argv[1]) + b'/bad\\xff.txt', 'wb').write(b'x')\n"_s,
             bak});
    Run();
    // The file with the unusable name adds to the errors but not to FileCount, which holds
    // good.txt alone.
    EXPECT_EQ(Counters.FileCount, 1u);
    EXPECT_EQ(Counters.ErrorCount, 1u);
    EXPECT_EQ(Log.ErrorLines(), 1);
    EXPECT_TRUE(Log.Contains(u"bad"_s)) << Str(Log.Lines().join(u'\n'));
    // The temporary folder cannot remove what has no name as text.
    RunTool(Python,
            {u"-c"_s,
             u"import os, sys\n"
             "os.remove(os.fsencode(sys.argv[1]) + b'/bad\\xff.txt')\n"_s,
             bak});
}

// ---- age selection

TEST_F(VerifyFilesTest, OnlyThisDayTakesItsLastSecondAndNotTheNext)
{
    // The day starts at Limit itself and lasts 86400 seconds, start included and end excluded:
    // Limit and Limit + 86399 are taken, Limit - 1 and Limit + 86400 are not.
    constexpr quint32 Limit = 1700000000;
    const std::pair<const char*, qint64> files[] = {
        {"before", Limit - 1}, {"first", Limit}, {"last", Limit + 86399}, {"next", Limit + 86400}};
    for (const auto& [name, t] : files) {
        WriteFixture(B(QString::fromLatin1(name)), "x", t);
        WriteFixture(R(QString::fromLatin1(name)), "x");
    }
    // A gzip file is selected by the time in its header, not by its own.
    PyGzip(B(u"g.gz"_s), u"g"_s, "g", Limit + 10);
    // Must follow PyGzip, since writing the file sets its time. The file's own time now lies
    // outside the day and the header's time, Limit + 10, inside it.
    SetUnixTime(B(u"g.gz"_s), Limit + 200000);
    WriteFixture(R(u"g"_s), "g");
    Run(3, Limit);
    // The count reads no headers: it goes by the file times.
    EXPECT_EQ(Engine.TotalFiles, 2);
    // "first" and "last" plus g.gz, which the count above has missed; TotalFiles can therefore be
    // lower than the number of files verified.
    EXPECT_EQ(Counters.FileCount, 3u);
    QStringList verified;
    for (const QString& l : LinesStarting(u"      Verified: "_s))
        verified << l.section(u' ', 0, 0);
    verified.sort();
    EXPECT_EQ(verified, (QStringList {u"first"_s, u"g.gz"_s, u"last"_s}));
}

// ---- pause and cancel of the worker

TEST_F(VerifyFilesTest, CancelledComparisonWritesNoOutcome)
{
    // 24 MiB, so that the comparison reports steps between 0 and 100 percent during which it can
    // be cancelled.
    const QByteArray big = RandomBytes(24 << 20, 5);
    WriteFile(B(u"big.bin"_s), big);
    WriteFile(R(u"big.bin"_s), big);
    WriteFile(B(u"sub/later.bin"_s), "l");
    WriteFile(R(u"sub/later.bin"_s), "l");
    bool sawWorker = false;
    Progress.OnStepProgress = [&](int percent) {
        // Waits until the comparison is under way and its worker exists. Testing FStopped keeps a
        // later step from cancelling a second time.
        if (percent > 0 && percent < 100 && Engine.CompThread && !Progress.FStopped) {
            sawWorker = true;
            // As the display does: the flag first, then the message to the run.
            Progress.FStopped = true;
            Engine.PauseResume(true);
            Engine.CancelRun();
        }
    };
    Run();
    // The callback refers to the local sawWorker, while Progress lives on after the test body, so
    // it is taken out here.
    Progress.OnStepProgress = nullptr;
    // Without a cancel in mid-comparison the checks below would be judging an ordinary run.
    ASSERT_TRUE(sawWorker);
    // big.bin was begun and counts as visited, but it is neither verified, missing nor an error.
    // sub/later.bin is not reached.
    EXPECT_EQ(Counters.FileCount, 1u);
    EXPECT_EQ(Counters.ErrorCount + Counters.MissingCount, 0u);
    EXPECT_TRUE(Log.Entries.empty()) << Str(Log.Lines().join(u'\n'));
    EXPECT_EQ(Engine.CompThread, nullptr);
}

} // namespace

namespace {

// ---- links, and names the walk must take as they are

// The backup is the program's own tree: a link in it was not written by a backup and is not
// followed. The reference is the user's tree: its links are read through.
TEST_F(VerifyFilesTest, LinksOfTheBackupAreLeftOutThoseOfTheReferenceAreRead)
{
    WriteFile(B(u"real.txt"_s), "real");
    WriteFile(R(u"real.txt"_s), "real");
    // A file link swapped into the backup, leading to a file that equals the reference.
    WriteFile(tmp.filePath(u"outside/swapped.txt"_s), "swapped");
    // Equal content is deliberate: following the link would produce a verified file and no error,
    // so the totals, the list of names and the log have to show that it was left out.
    WriteFile(R(u"swapped.txt"_s), "swapped");
    ASSERT_TRUE(QFile::link(tmp.filePath(u"outside/swapped.txt"_s), B(u"swapped.txt"_s)));
    // A dangling link in the backup neither.
    ASSERT_TRUE(QFile::link(tmp.filePath(u"nowhere.txt"_s), B(u"dangling.txt"_s)));
    // The reference's file and folder links lead outside the reference tree.
    WriteFile(tmp.filePath(u"theirs/through.txt"_s), "through");
    ASSERT_TRUE(QFile::link(tmp.filePath(u"theirs/through.txt"_s), R(u"through.txt"_s)));
    WriteFile(B(u"through.txt"_s), "through");
    WriteFile(tmp.filePath(u"theirs/docs/f.txt"_s), "in docs");
    ASSERT_TRUE(QFile::link(tmp.filePath(u"theirs/docs"_s), R(u"docs"_s)));
    WriteFile(B(u"docs/f.txt"_s), "in docs");
    Run();
    // real.txt, through.txt and docs/f.txt. The two links in the backup are missing from the count
    // as well as from the verification.
    EXPECT_EQ(Engine.TotalFiles, 3);
    EXPECT_EQ(Counters.FileCount, 3u);
    EXPECT_EQ(Counters.MissingCount + Counters.ErrorCount, 0u) << Str(Log.Lines().join(u'\n'));
    QStringList verified;
    for (const QString& l : LinesStarting(u"      Verified: "_s))
        verified << l.section(u' ', 0, 0);
    verified.sort();
    EXPECT_EQ(verified, (QStringList {u"docs/f.txt"_s, u"real.txt"_s, u"through.txt"_s}));
    EXPECT_FALSE(Log.Contains(u"swapped"_s));
    EXPECT_FALSE(Log.Contains(u"dangling"_s));
}

// A Linux name may hold a backslash: it is one name, not a folder and a file.
TEST_F(VerifyFilesTest, BackslashInANameIsPartOfTheName)
{
    WriteFile(B(u"a\\b.txt"_s), "one name");
    WriteFile(R(u"a\\b.txt"_s), "one name");
    // A decoy with different content: if the backslash were turned into a separator, the lookup
    // would end here and the comparison would fail.
    WriteFile(R(u"a/b.txt"_s), "another file");
    Run();
    EXPECT_EQ(Counters.FileCount, 1u);
    EXPECT_EQ(Counters.MissingCount + Counters.ErrorCount, 0u) << Str(Log.Lines().join(u'\n'));
    EXPECT_TRUE(Log.Contains(u"      => Reference file: "_s + R(u"a\\b.txt"_s)))
        << Str(Log.Lines().join(u'\n'));
}

// A folder whose name is no text holds files that cannot be compared: reported like such a
// file.
TEST_F(VerifyFilesTest, FolderNameThatIsNoTextIsAnError)
{
    WriteFile(B(u"good.txt"_s), "g");
    WriteFile(R(u"good.txt"_s), "g");
    RunTool(Python,
            {u"-c"_s,
             u"import os, sys\n"
             "d = os.fsencode(sys.argv[1]) + b'/bad\\xff'\n"
             "os.mkdir(d)\n"
             "open(d + b'/inside.txt', 'wb').write(b'x')\n"_s,
             bak});
    Run();
    EXPECT_EQ(Counters.FileCount, 1u);
    // One error stands for the whole folder; inside.txt is neither reported separately nor counted
    // as visited.
    EXPECT_EQ(Counters.ErrorCount, 1u);
    EXPECT_EQ(Log.ErrorLines(), 1) << Str(Log.Lines().join(u'\n'));
    EXPECT_TRUE(Log.Contains(u"bad"_s)) << Str(Log.Lines().join(u'\n'));
    // Removed through raw bytes for the same reason it was created that way: QTemporaryDir cannot
    // address the name as text.
    RunTool(Python,
            {u"-c"_s,
             u"import shutil, os, sys\n"
             "shutil.rmtree(os.fsencode(sys.argv[1]) + b'/bad\\xff')\n"_s,
             bak});
}

} // namespace
