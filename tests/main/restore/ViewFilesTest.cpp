/*
 * Tests how a backed-up file is made viewable: a plain file is handed on as it is, while a packed,
 * encrypted or archived one is first unpacked into a private folder that lasts for one run. The
 * fixture builds a backup with real tools and a transfer list that describes it, and the tests
 * pass indexes of that list to TViewFiles. A run goes from StartRun over PrepareViewFile, ViewFile
 * or CompareFile to EndRun, which removes the copies. Prompts and the desktop opener are replaced
 * by doubles, and external programs by a recording script. The temporary folder is a global
 * setting that the fixture swaps and puts back.
 */
#include "restore/ViewFiles.h"

#include "restore/FileTransferList.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "files/FileErrors.h"
#include "files/GzFormat.h"

#include "DesktopOpenerDouble.h"
#include "RestoreFixtures.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "lib/files/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Shared by the original of the gzip copy and the header of the encrypted file.
constexpr qint64 FileTime = 1600000000;
const QString Title = u"Restore files [nightly ]"_s;

// Uses lstat, so a link would be judged by itself and not by its target. The mask drops the file
// type: 0100600 becomes 0600.
int ModeOf(const QString& path)
{
    struct stat st;
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << Str(path);
    return int(st.st_mode & 07777);
}

// A missing file gives a text of its own, so it cannot pass for an empty one. The text has no line
// break, which lets Records count 0 lines until the file exists.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The prompt names the file shortened to 50 characters.
QString AskText(const QString& source)
{
    return u"To view encrypted file:\r\n"_s + ShortenPath(source, 50)
        + u"\r\nrequires a password!"_s;
}

// Unlike the password prompt, this box names the file in full length.
QString WrongText(const QString& source)
{
    return u"The password entered for file:\r\n"_s + source + u"\r\nis invalid!"_s;
}

// A backup with one entry of every form the viewer meets, as the scans list them; the program's
// temporary folder is one of the test's own.
class ViewFilesTest : public ::testing::Test
{
public:
    // Declared first, because the paths below are built from it while the members are initialized.
    QTemporaryDir FTmp;
    QString FBak = FTmp.filePath(u"bak"_s);
    QString FDst = FTmp.filePath(u"dst"_s);
    // Ends with a slash because the tests append folder names to it directly.
    QString FTemp = FTmp.filePath(u"temp"_s) + u'/';
    QString FOldTemp;
    TFileTransferList FList;
    // Places of the entries in FList, filled in by SetUp. -1 stands for not yet added.
    int Plain = -1, Gz = -1, Zip = -1, Enc = -1, Entry = -1, Aes = -1, BadGz = -1, BadEntry = -1,
        Orphan = -1;

    QString B(const QString& rel) const { return FBak + u'/' + rel; }
    QString D(const QString& rel) const { return FDst + u'/' + rel; }

    // For an entry of an archive, source is its name inside the archive and index its position
    // there, counted from 0. The flags comp, zip and enc tell the viewer which form it has to
    // undo.
    int AddFile(const QString& name, const QString& source, const QString& dest, int index,
                bool comp, bool zip, bool enc, TFileType type = ftFile)
    {
        return FList.AddItem(name, type, source, dest, 0, 0, index, 0, 0, comp, zip, enc, true);
    }

    void SetUp() override
    {
        // ActiveTempDir is global, so its old value is kept for TearDown. Otherwise later tests
        // would use a folder that is already deleted.
        FOldTemp = ActiveTempDir;
        ActiveTempDir = FTemp;
        ASSERT_TRUE(QDir().mkpath(FTemp));
        ASSERT_TRUE(QDir().mkpath(FDst));
        const QString orig = FTmp.filePath(u"orig/report.txt"_s);
        // Lies outside the backup folder, since only its gzip copy belongs there. With -N gzip
        // stores this name and time in the header.
        WriteFixture(orig, "the report\n", FileTime);

        FList.AddItem(u"bak"_s, ftRoot, FBak, FDst, 0, 0);
        // An archive entry added before either of the ftZipName items, so the list has no archive
        // above it to which it could belong.
        Orphan = AddFile(u"lost.txt"_s, u"lost.txt"_s, D(u"lost.txt"_s), 0, false, false, false,
                         ftZipFile);
        WriteFixture(B(u"plain.txt"_s), "plain text\n");
        Plain
            = AddFile(u"plain.txt"_s, B(u"plain.txt"_s), D(u"plain.txt"_s), 0, false, false, false);
        WriteFixture(B(u"report.txt.gz"_s), RunTool(u"gzip"_s, {u"-N"_s, u"-c"_s, orig}));
        Gz = AddFile(u"report.txt"_s, B(u"report.txt.gz"_s), D(u"report.txt"_s), 0, true, false,
                     false);
        // A zip holding one file stands for the file itself, so its list item is an ordinary file
        // with both comp and zip set, not an archive with entries.
        PyZip(B(u"data.txt.zip"_s), {{u"data.txt"_s, "zipped data\n"}}, true);
        Zip = AddFile(u"data.txt"_s, B(u"data.txt.zip"_s), D(u"data.txt"_s), 0, true, true, false);
        // The header and the encrypted data are made with the same 3, so that the two fit
        // together.
        WriteFixture(B(u"secret.txt.enc"_s),
                     EncFileHeader(3, FileTime, 0x20) + Encrypt("secret data\n", u"secret"_s, 3));
        Enc = AddFile(u"secret.txt"_s, B(u"secret.txt.enc"_s), D(u"secret.txt"_s), 0, false, false,
                      true);
        // A truncated gzip file.
        WriteFixture(B(u"broken.txt.gz"_s), Contents(B(u"report.txt.gz"_s)).left(20));
        // The 20 bytes kept are the fixed gzip header of 10 bytes and the 10 letters of
        // "report.txt", without the zero that ends the name. No compressed data is left.
        BadGz = AddFile(u"broken.txt"_s, B(u"broken.txt.gz"_s), D(u"broken.txt"_s), 0, true, false,
                        false);

        // The third entry is stored uncompressed, so its text stands readable in the archive and
        // can be altered below.
        PyZip(B(u"archive.zip"_s),
              {{u"docs/a.txt"_s, "entry a\n"},
               {u"docs/b.txt"_s, "entry b\n"},
               {u"docs/c.txt"_s, "hello world", false}});
        // The stored entry's data no longer match its checksum.
        QByteArray zip = Contents(B(u"archive.zip"_s));
        // Both texts have 11 bytes, so the sizes and offsets in the archive stay right and only
        // the checksum of this entry fails.
        zip.replace("hello world", "jello world");
        WriteFixture(B(u"archive.zip"_s), zip);
        FList.AddItem(u"archive.zip"_s, ftZipName, B(u"archive.zip"_s), FDst, 0, 0);
        // Added right after its archive. The 1 is its position, as docs/a.txt is entry 0.
        Entry = AddFile(u"b.txt"_s, u"docs/b.txt"_s, D(u"docs/b.txt"_s), 1, false, false, false,
                        ftZipFile);
        BadEntry = AddFile(u"c.txt"_s, u"docs/c.txt"_s, D(u"docs/c.txt"_s), 2, false, false, false,
                           ftZipFile);

        WriteFixture(FTmp.filePath(u"aes/aes.txt"_s), "aes entry\n");
        RunTool(u"7zz"_s,
                {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-psecret"_s, B(u"aes.zip"_s),
                 FTmp.filePath(u"aes/aes.txt"_s)});
        FList.AddItem(u"aes.zip"_s, ftZipName, B(u"aes.zip"_s), FDst, 0, 0);
        // Marked as encrypted but not as compressed: the archive takes care of the packing, and
        // only the password has to be asked for.
        Aes = AddFile(u"aes.txt"_s, u"aes.txt"_s, D(u"aes.txt"_s), 0, false, false, true,
                      ftZipFile);
    }

    // Puts the global folder back before FTmp removes the one of this test.
    void TearDown() override { ActiveTempDir = FOldTemp; }
};

// Runs each form through PrepareViewFile with a new viewer, so no password or copy passes from one
// row to the next. A password given by the caller is tried without a prompt, and a wrong one
// brings only the error box. The "stale" password shows that an unencrypted entry ignores it.
TEST_F(ViewFilesTest, EachFormBecomesAViewableFile)
{
    const struct
    {
        const char* label;
        // Points to a member of the fixture and not to a value. The index is read in the loop
        // through this->*r.entry.
        int ViewFilesTest::*entry;
        QByteArray callerPwd;
        // Buttons pressed in the prompts, in order. The passwords in typed belong to them, so a
        // cancelled prompt has none.
        std::vector<int> answers;
        QStringList typed;
        bool ok;
        QByteArray data; // of the file handed on; empty: nothing
        const char* copy; // its name in the copy folder; null: the backup file itself
        // Texts of the prompts and error boxes together, in the order they appeared.
        QStringList asked;
    } rows[] = {
        {"plain", &ViewFilesTest::Plain, {}, {}, {}, true, "plain text\n", nullptr, {}},
        {"gzip", &ViewFilesTest::Gz, {}, {}, {}, true, "the report\n", "report.txt", {}},
        {"single zip", &ViewFilesTest::Zip, {}, {}, {}, true, "zipped data\n", "data.txt", {}},
        {"enc, caller's password",
         &ViewFilesTest::Enc,
         "secret",
         {},
         {},
         true,
         "secret data\n",
         "secret.txt",
         {}},
        {"enc, typed password",
         &ViewFilesTest::Enc,
         {},
         {mrOk},
         {u"secret"_s},
         true,
         "secret data\n",
         "secret.txt",
         {AskText(B(u"secret.txt.enc"_s))}},
        {"archive entry", &ViewFilesTest::Entry, "stale", {}, {}, true, "entry b\n", "b.txt", {}},
        {"aes entry, typed password",
         &ViewFilesTest::Aes,
         {},
         {mrOk},
         {u"secret"_s},
         true,
         "aes entry\n",
         "aes.txt",
         {AskText(u"aes.txt"_s)}},
        {"enc, wrong password",
         &ViewFilesTest::Enc,
         "wrong",
         {},
         {},
         false,
         {},
         nullptr,
         {WrongText(B(u"secret.txt.enc"_s))}},
        {"aes entry, wrong password",
         &ViewFilesTest::Aes,
         {},
         {mrOk},
         {u"wrong"_s},
         false,
         {},
         nullptr,
         {AskText(u"aes.txt"_s), WrongText(u"aes.txt"_s)}},
        {"prompt cancelled",
         &ViewFilesTest::Enc,
         {},
         {mrCancel},
         {},
         false,
         {},
         nullptr,
         {AskText(B(u"secret.txt.enc"_s))}},
        {"entry without archive", &ViewFilesTest::Orphan, {}, {}, {}, false, {}, nullptr, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        TScriptedPromptService prompts;
        prompts.Answers.assign(r.answers.begin(), r.answers.end());
        prompts.Passwords.assign(r.typed.begin(), r.typed.end());
        TViewFiles viewer;
        viewer.StartRun(r.callerPwd, 0, Title);
        QString fileName, origName;
        const int index = this->*r.entry;
        EXPECT_EQ(viewer.PrepareViewFile(FList, index, fileName, origName), r.ok);
        // The current file's path is set even when the preparation fails.
        EXPECT_EQ(origName, FList.GetFileTransferInfo(index).FDest);
        EXPECT_EQ(prompts.Asked, r.asked);
        // Password prompts are not among the Messages, so whatever is found here has to be an
        // error box.
        for (const TMessageRequest& m : prompts.Messages)
            EXPECT_EQ(m.Type, mdtError) << Str(m.Msg);
        if (!r.ok) {
            EXPECT_TRUE(fileName.isEmpty());
            EXPECT_TRUE(viewer.TempFileList.isEmpty());
            // Holds for each failing row, also after a cancel. A wrong password that was kept
            // would be tried again without asking.
            EXPECT_TRUE(viewer.CryptPwd.isEmpty()) << "the password is forgotten";
            continue;
        }
        EXPECT_EQ(Contents(fileName), r.data);
        if (!r.copy) {
            // A plain file needs no unpacking, so the backup file itself is handed on. It must not
            // be in TempFileList, whose files are removed with the run.
            EXPECT_EQ(fileName, FList.GetFileTransferInfo(index).FSource);
            EXPECT_TRUE(viewer.TempFileList.isEmpty());
            EXPECT_TRUE(viewer.CopyFolder().isEmpty()) << "no folder for nothing";
        } else {
            // The name follows the folder directly, so CopyFolder has to end with a delimiter.
            EXPECT_EQ(fileName, viewer.CopyFolder() + QLatin1String(r.copy));
            EXPECT_EQ(viewer.TempFileList, QStringList {fileName});
        }
    }
}

TEST_F(ViewFilesTest, AWrongPasswordIsAskedForAgainAndThenWorks)
{
    TScriptedPromptService prompts;
    TViewFiles viewer;
    viewer.StartRun("wrong", 0, Title);
    QString fileName, origName;
    // No answers are scripted yet: the caller's password is tried first, and its failure shows a
    // box but no prompt.
    EXPECT_FALSE(viewer.PrepareViewFile(FList, Enc, fileName, origName));
    // The failure has cleared the password, so the second request has to ask, and it finds these
    // answers.
    prompts.Answers = {mrOk};
    prompts.Passwords = {u"secret"_s};
    EXPECT_TRUE(viewer.PrepareViewFile(FList, Enc, fileName, origName));
    EXPECT_EQ(Contents(fileName), "secret data\n");
    // The password typed holds for the rest of the run: no further question.
    EXPECT_TRUE(viewer.PrepareViewFile(FList, Enc, fileName, origName));
    EXPECT_EQ(prompts.Asked,
              (QStringList {WrongText(B(u"secret.txt.enc"_s)), AskText(B(u"secret.txt.enc"_s))}));
    // The second copy replaces the first under the same name, so the list must not grow.
    EXPECT_EQ(viewer.TempFileList.size(), 1) << "viewed twice, listed once";
    EXPECT_EQ(viewer.CryptPwd, "secret");
}

TEST_F(ViewFilesTest, NoSecondRequestIsTakenWhileOneIsUnderWay)
{
    TScriptedPromptService prompts;
    TRecordingOpener opener;
    // From here on, opening a file only records its address and starts no program. The setting is
    // global and points to a local object, so it is taken back before the test ends.
    SetDesktopOpener(&opener);
    TViewFiles viewer;
    viewer.StartRun({}, 0, Title);
    bool busy = false;
    // The window's events go on while the first request waits for its password.
    prompts.WhileAsked = [&] {
        // Runs inside the prompt, while ViewFile for Enc has not returned. The two nested calls
        // must return without a copy, a start or a box.
        busy = viewer.Busy();
        viewer.ViewFile(FList, Gz);
        viewer.CompareFile(FList, Gz);
    };
    prompts.Answers = {mrOk};
    prompts.Passwords = {u"secret"_s};
    viewer.ViewFile(FList, Enc);
    SetDesktopOpener(nullptr);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(viewer.Busy());
    // Only the copy of the first request is there. A report.txt in the list would mean that a
    // nested call got through.
    EXPECT_EQ(viewer.TempFileList, QStringList {viewer.CopyFolder() + u"secret.txt"_s});
    // value(0) gives an empty string for an empty list, so a failure above does not turn into an
    // access out of range.
    EXPECT_EQ(opener.Urls, QList<QUrl> {QUrl::fromLocalFile(viewer.TempFileList.value(0))});
    EXPECT_EQ(prompts.Asked, QStringList {AskText(B(u"secret.txt.enc"_s))});
}

TEST_F(ViewFilesTest, NothingIsStartedForARunThatEndedMeanwhile)
{
    // An encrypted file and an encrypted archive entry are both tried, since each has to notice
    // the end of the run after its own prompt.
    for (int index : {Enc, Aes}) {
        TScriptedPromptService prompts;
        TRecordingOpener opener;
        SetDesktopOpener(&opener);
        TViewFiles viewer;
        viewer.StartRun({}, 0, Title);
        // The window is closed while the request is under way.
        prompts.WhileAsked = [&] { viewer.EndRun(); };
        // The password is the right one, so the ended run is the only reason for nothing being
        // opened.
        prompts.Answers = {mrOk};
        prompts.Passwords = {u"secret"_s};
        viewer.ViewFile(FList, index);
        SetDesktopOpener(nullptr);
        EXPECT_TRUE(opener.Urls.isEmpty()) << index;
        EXPECT_EQ(prompts.Asked.size(), 1) << "the password prompt, no box after it";
        EXPECT_TRUE(viewer.TempFileList.isEmpty());
        EXPECT_TRUE(viewer.CryptPwd.isEmpty()) << "the password typed for it is not kept";
        // The folder is looked at directly, hidden names included, since an empty TempFileList
        // alone would not show files left on disk.
        EXPECT_TRUE(
            QDir(FTemp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "no copy and no folder is left";
        // The next run works as ever.
        prompts.WhileAsked = {};
        // The password has to be typed again, because ending the run has dropped the first one.
        prompts.Answers = {mrOk};
        prompts.Passwords = {u"secret"_s};
        viewer.StartRun({}, 0, Title);
        QString fileName, origName;
        EXPECT_TRUE(viewer.PrepareViewFile(FList, index, fileName, origName));
        EXPECT_FALSE(fileName.isEmpty());
    }
}

// Two kinds of damage are covered: a gzip file cut off in its header, and an archive entry that
// unpacks completely but fails its checksum.
TEST_F(ViewFilesTest, ADamagedCopyIsReportedAndNothingIsHandedOn)
{
    for (int index : {BadGz, BadEntry}) {
        TScriptedPromptService prompts;
        TViewFiles viewer;
        viewer.StartRun({}, 0, Title);
        QString fileName, origName;
        EXPECT_FALSE(viewer.PrepareViewFile(FList, index, fileName, origName));
        EXPECT_TRUE(fileName.isEmpty());
        EXPECT_TRUE(viewer.TempFileList.isEmpty());
        // Stops the test if there is not exactly one box, since the lines below read the first
        // element.
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Type, mdtError);
        const QString& box = prompts.Messages[0].Msg;
        // The box is made of the error text, a colon with a line break, and the source as it
        // stands in the list.
        EXPECT_TRUE(box.endsWith(u":\r\n"_s + FList.GetFileTransferInfo(index).FSource))
            << Str(box);
        // A position of 0 would mean an empty error text, and -1 a box without the separator.
        EXPECT_GT(box.indexOf(u":\r\n"_s), 0) << "the error text comes first: " << Str(box);
    }
}

TEST_F(ViewFilesTest, CopiesArePrivateAndGoWhenTheRunEnds)
{
    // The modes an ordinary user's copies get, also from a read-only backup file.
    if (RanAsNobody())
        return;
    TScriptedPromptService prompts;
    TViewFiles viewer;
    // A backup file others may not read still gives a copy only we can read.
    ASSERT_EQ(::chmod(QFile::encodeName(B(u"report.txt.gz"_s)).constData(), 0444), 0);
    // The copy's own mode has to be set apart from that of the backup file, which is 0444 here
    // while the copy must get 0600.
    viewer.StartRun({}, 0, Title);
    QString first, second, origName;
    ASSERT_TRUE(viewer.PrepareViewFile(FList, Gz, first, origName));
    ASSERT_TRUE(viewer.PrepareViewFile(FList, Entry, second, origName));
    // The same entry a second time: the existing copy is no obstacle, and the list below still has
    // two files.
    ASSERT_TRUE(viewer.PrepareViewFile(FList, Gz, first, origName));
    const QString folder = viewer.CopyFolder();
    EXPECT_TRUE(folder.startsWith(FTemp + QLatin1String(ViewFolderPrefix))) << Str(folder);
    // Only the owner may enter the folder, so the copies are out of reach for other users,
    // whatever their own modes are.
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(ModeOf(first), 0600);
    EXPECT_EQ(ModeOf(second), 0600);
    EXPECT_EQ(viewer.TempFileList, (QStringList {first, second}));
    // entryList sorts by name, so b.txt comes first although it was unpacked second. Hidden names
    // are included to catch leftovers of the unpacking.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList {u"b.txt"_s, u"report.txt"_s}))
        << "nothing else is left there";

    // Removes the copies first listed in TempFileList and their folder, not only the list.
    viewer.EndRun();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The next run makes a folder of its own.
    viewer.StartRun({}, 0, Title);
    EXPECT_TRUE(viewer.TempFileList.isEmpty());
    ASSERT_TRUE(viewer.PrepareViewFile(FList, Gz, first, origName));
    // A fresh name for each run keeps a program that still shows an old path from meeting a new
    // file there.
    EXPECT_NE(viewer.CopyFolder(), folder);
    EXPECT_TRUE(prompts.Asked.isEmpty()) << Str(prompts.Asked.join(u'|'));
}

// Only the last extension goes, so a.tar.gz becomes a.tar, and a name that is nothing but the
// extension stays. An archive entry keeps .gz, which is part of its own name. Where no usable name
// is left, as with ".." or a closing slash, "file" is taken, so the copy cannot land outside its
// folder.
TEST(ViewCopyNames, AreTheFileNamesWithoutTheBackupExtension)
{
    const struct
    {
        const char* source;
        bool fromZip;
        const char* name;
    } rows[] = {
        {"/bak/docs/report.txt.gz", false, "report.txt"},
        {"/bak/a.tar.gz", false, "a.tar"},
        {"/bak/secret.enc", false, "secret"},
        {"/bak/.gz", false, ".gz"},
        {"docs/sub/x.txt.gz", true, "x.txt.gz"},
        {"x.txt", true, "x.txt"},
        {"docs/..", true, "file"},
        {"docs/", true, "file"},
    };
    for (const auto& r : rows) {
        TFileTransferInfo info(ftFile, QString::fromUtf8(r.source), u"/dst/x"_s, 0, 0, 0);
        // This flag alone decides whether the extension is kept. The type given to the constructor
        // is ftFile in each row.
        info.FromZip = r.fromZip;
        EXPECT_EQ(ViewCopyName(info), QString::fromUtf8(r.name)) << r.source;
    }
}

TEST_F(ViewFilesTest, StaleFoldersGoButNotWhatOthersHoldOrLinksLeadTo)
{
    const QString outside = FTmp.filePath(u"outside.txt"_s);
    WriteFixture(outside, "not ours to delete");
    // Has the prefix of the viewing folders and no lock, as a folder left behind by a crash would.
    const QString stale = FTemp + u"qv-view-crash1"_s;
    WriteFixture(stale + u"/left.txt"_s, "left over");
    // Clearing the stale folder has to delete this link itself and leave the file it leads to.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(stale + u"/link"_s).constData()),
              0);
    const QString live = FTemp + u"qv-view-live01"_s;
    WriteFixture(live + u"/open.txt"_s, "in use");
    // The folder is opened to lock it. flock ties the lock to this open descriptor, so a second
    // opening meets it even in the same process, and the test can play another instance.
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    // Without the prefix a folder in the temporary directory belongs to somebody else and must
    // stay, locked or not.
    const QString other = FTemp + u"other"_s;
    WriteFixture(other + u"/keep.txt"_s, "not a viewing folder");
    // A link with the prefix is not entered either.
    const QString linked = FTmp.filePath(u"linked"_s);
    WriteFixture(linked + u"/keep.txt"_s, "behind a link");
    ASSERT_EQ(::symlink(QFile::encodeName(linked).constData(),
                        QFile::encodeName(FTemp + u"qv-view-link01"_s).constData()),
              0);

    TViewFiles viewer;
    // Init clears the stale folders. The empty path means that no settings file is involved here.
    viewer.Init(QString());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(Contents(outside), "not ours to delete");
    EXPECT_TRUE(QFileInfo::exists(live + u"/open.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(other + u"/keep.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(linked + u"/keep.txt"_s));
    ::close(liveFd);

    // A viewer of another instance that holds its folder keeps it.
    TScriptedPromptService prompts;
    viewer.StartRun({}, 0, Title);
    QString fileName, origName;
    ASSERT_TRUE(viewer.PrepareViewFile(FList, Gz, fileName, origName));
    // Called as another instance would do it at its start. The viewer still holds the lock on its
    // folder, so the copy has to survive.
    RemoveStaleViewFolders(FTemp);
    EXPECT_TRUE(QFileInfo::exists(fileName));
    viewer.EndRun();
}

// --- the programs

// A program that appends its working folder and arguments, NUL-separated, as one record per
// start to a file, so that what it received can be compared exactly.
class ViewFilesPrograms : public ViewFilesTest
{
protected:
    QString FRecord = FTmp.filePath(u"record"_s);
    // The blanks in the path show that the program's name is taken whole and not split like a
    // command line.
    QString FScript = FTmp.filePath(u"my tools/record args.sh"_s);

    void SetUp() override
    {
        ViewFilesTest::SetUp();
        // Each start writes two lines, the working folder and then the arguments, each ended by a
        // zero. They go to a file named after the process first and are appended in one go, so a
        // reader is less likely to meet half a record.
        WriteFixture(FScript,
                     "#!/bin/sh\n"
                     "{ pwd; printf '%s\\0' \"$@\"; printf '\\n'; } > \""
                         + QFile::encodeName(FRecord)
                         + ".$$\"\n"
                           "cat \""
                         + QFile::encodeName(FRecord) + ".$$\" >> \"" + QFile::encodeName(FRecord)
                         + "\"\n");
        ASSERT_EQ(::chmod(QFile::encodeName(FScript).constData(), 0755), 0);
    }

    // The records once Count of them are there: working folder first, then the arguments.
    std::vector<QStringList> Records(size_t count)
    {
        std::vector<QStringList> records;
        // The programs run on their own, so the events are served until two lines per expected
        // record have arrived.
        EXPECT_TRUE(
            RunEventsUntil([&] { return size_t(Contents(FRecord).count('\n')) >= 2 * count; }));
        const QList<QByteArray> lines = Contents(FRecord).split('\n');
        // Takes the lines in pairs. The closing line break leaves an empty last piece, which the
        // condition i + 1 < size skips: two lines split into three pieces, and only i = 0 is used.
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            QStringList record {QFile::decodeName(lines[i])};
            QList<QByteArray> args = lines[i + 1].split('\0');
            // Each argument ends with a zero, so the split leaves one empty piece at the end that
            // is no argument.
            args.removeLast();
            for (const QByteArray& a : std::as_const(args))
                record << QFile::decodeName(a);
            records.push_back(record);
        }
        return records;
    }
};

TEST_F(ViewFilesPrograms, ArgumentsArriveWholeAndInOrder)
{
    // The quotes, the apostrophe and the double blank would be changed or split if the name went
    // through a shell.
    const QString odd = u"it's a \"file\" with  blanks.txt"_s;
    WriteFixture(B(odd), "odd\n");
    // The current file gets another name than the backup file, so the records show which of the
    // two was passed first.
    const int oddIndex = AddFile(odd, B(odd), D(u"current "_s + odd), 0, false, false, false);
    WriteFixture(D(u"current "_s + odd), "odd, now\n");
    WriteFixture(D(u"report.txt"_s), "the report, now\n");

    TScriptedPromptService prompts;
    TViewFiles viewer;
    viewer.StartRun({}, 0, Title);
    viewer.ViewProg = FScript;
    viewer.CompProg = FScript;
    // The quotes hold two words together: this has to arrive as the three arguments /e, two words
    // and -x.
    viewer.CompOpt = u"/e \"two words\" -x"_s;
    ASSERT_TRUE(viewer.CanView());
    ASSERT_TRUE(viewer.CanCompare());

    // One start at a time, so that the records come in the order of the starts.
    viewer.ViewFile(FList, oddIndex);
    ASSERT_EQ(Records(1).size(), 1u);
    // Missing current file: the box, and no start.
    viewer.CompareFile(FList, Plain);
    EXPECT_EQ(prompts.Asked,
              QStringList {u"Original file not found: \""_s + D(u"plain.txt"_s) + u'"'});
    EXPECT_TRUE(viewer.TempFileList.isEmpty()) << "nothing was unpacked for it";
    viewer.CompareFile(FList, oddIndex);
    ASSERT_EQ(Records(2).size(), 2u);
    viewer.CompareFile(FList, Gz);
    // The file for comparison is unpacked as for viewing, so the program gets the copy and not the
    // .gz.
    const QString copy = viewer.CopyFolder() + u"report.txt"_s;
    const std::vector<QStringList> records = Records(3);
    ASSERT_EQ(records.size(), 3u);
    // The working folder is that of the file handed on, here the backup folder because a plain
    // file is not copied.
    EXPECT_EQ(records[0], (QStringList {FBak, B(odd)}));
    // The current file comes first, then the one from the backup, then the options.
    EXPECT_EQ(
        records[1],
        (QStringList {FBak, D(u"current "_s + odd), B(odd), u"/e"_s, u"two words"_s, u"-x"_s}));
    // For an unpacked file the working folder is the copy folder. pwd prints it without the
    // closing delimiter, so it is cut off here.
    EXPECT_EQ(records[2],
              (QStringList {WithoutTrailingDelimiter(viewer.CopyFolder()), D(u"report.txt"_s), copy,
                            u"/e"_s, u"two words"_s, u"-x"_s}));
    EXPECT_EQ(prompts.Asked.size(), 1);
}

TEST_F(ViewFilesPrograms, WithoutAViewerTheDesktopOpensTheCopy)
{
    TScriptedPromptService prompts;
    TRecordingOpener opener;
    SetDesktopOpener(&opener);
    TViewFiles viewer;
    viewer.StartRun({}, 0, Title);
    // An empty ViewProg means the desktop's own choice, so viewing is possible. Comparing has no
    // such substitute and needs a program.
    EXPECT_TRUE(viewer.CanView());
    EXPECT_FALSE(viewer.CanCompare());
    viewer.ViewFile(FList, Zip);
    SetDesktopOpener(nullptr);
    ASSERT_EQ(opener.Urls.size(), 1);
    EXPECT_EQ(opener.Urls[0], QUrl::fromLocalFile(viewer.CopyFolder() + u"data.txt"_s));

    // A viewer that is set but does not exist turns viewing off. There is no silent fall back to
    // the desktop.
    viewer.ViewProg = FTmp.filePath(u"no such viewer"_s);
    viewer.CompProg = FTmp.filePath(u"no such program"_s);
    EXPECT_FALSE(viewer.CanView());
    EXPECT_FALSE(viewer.CanCompare());
}

TEST_F(ViewFilesTest, TheThreeSettingsAreReadOnceAndWrittenBackAmongTheOthers)
{
    const QString ini = FTmp.filePath(u"Qarvon.ini"_s);
    {
        // Holds two of the three settings next to values of other owners. CompareProg is left out
        // to see what a missing key gives.
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        file->WriteString(u"Utilities"_s, u"Tool0"_s, u"/usr/bin/other tool"_s);
        file->WriteString(u"Utilities"_s, u"Viewer"_s, u"/usr/bin/less"_s);
        file->WriteString(u"Utilities"_s, u"CompareOptions"_s, u"-a \"b c\""_s);
        file->WriteString(u"Backup"_s, u"LastFile"_s, u"/home/ann/daily.buj"_s);
        file->Close();
    }
    // The first two bytes show the file's encoding, and they are compared again after saving.
    const QByteArray mark = Contents(ini).left(2);
    TViewFiles viewer;
    viewer.Init(ini);
    EXPECT_EQ(viewer.ViewProg, u"/usr/bin/less"_s);
    EXPECT_EQ(viewer.CompProg, QString());
    EXPECT_EQ(viewer.CompOpt, u"-a \"b c\""_s);
    // The second Init changes neither the values nor the file they are saved to: SaveSettings
    // below still writes to the first one.
    viewer.Init(FTmp.filePath(u"another.ini"_s));
    EXPECT_EQ(viewer.ViewProg, u"/usr/bin/less"_s) << "once per program run";

    // An empty viewer is a valid setting and has to replace the old one in the file instead of
    // being left out.
    viewer.ViewProg.clear();
    viewer.CompProg = u"/opt/WinMerge/WinMergeU"_s;
    viewer.CompOpt = WinMergeOptions;
    viewer.SaveSettings();
    EXPECT_EQ(Contents(ini).left(2), mark) << "the encoding stays";
    // Read anew from the disk, so the values are those written and not those in the viewer's
    // memory.
    const TMemIniFile back(ini);
    // The default "?" tells a key that is there but empty from one that is missing.
    EXPECT_EQ(back.ReadString(u"Utilities"_s, u"Viewer"_s, u"?"_s), QString());
    EXPECT_EQ(back.ReadString(u"Utilities"_s, u"CompareProg"_s, {}), u"/opt/WinMerge/WinMergeU"_s);
    EXPECT_EQ(back.ReadString(u"Utilities"_s, u"CompareOptions"_s, {}), WinMergeOptions);
    // Keys of others must survive the saving, both in the same section and in another.
    EXPECT_EQ(back.ReadString(u"Utilities"_s, u"Tool0"_s, {}), u"/usr/bin/other tool"_s);
    EXPECT_EQ(back.ReadString(u"Backup"_s, u"LastFile"_s, {}), u"/home/ann/daily.buj"_s);
}

TEST_F(ViewFilesTest, TheSettingsDialogChangesTheValuesOnlyOnOk)
{
    bool answer = false;
    // This dialog writes its three values even when it returns false, so the viewer has to hand it
    // copies and take them over only on true.
    TViewFiles viewer([&answer](QString& view, QString& comp, QString& opt) {
        view = u"/usr/bin/v"_s;
        comp = u"/usr/bin/c"_s;
        opt = u"-o"_s;
        return answer;
    });
    viewer.ViewProg = u"/old/v"_s;
    EXPECT_FALSE(viewer.EditSettings());
    EXPECT_EQ(viewer.ViewProg, u"/old/v"_s);
    answer = true;
    EXPECT_TRUE(viewer.EditSettings());
    EXPECT_EQ(viewer.ViewProg, u"/usr/bin/v"_s);
    EXPECT_EQ(viewer.CompProg, u"/usr/bin/c"_s);
    EXPECT_EQ(viewer.CompOpt, u"-o"_s);
    // A viewer built without a callback has no dialog to show, and EditSettings reports that as a
    // cancel.
    EXPECT_FALSE(TViewFiles().EditSettings()) << "without a dialog nothing changes";
}

} // namespace
