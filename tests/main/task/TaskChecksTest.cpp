/*
 * Tests the checks that a task passes before it is saved: a valid destination, sources that
 * neither clash nor overlap with it, complete FTP settings, a usable split size and consent to
 * deletions. TTaskChecks works on a TTaskData and turns to the prompt service for questions and to
 * TTaskCheckServices for dialogs; here both are scripted and record what was asked of them. The
 * fixture mounts volumes of its own, because some rules depend on the volume of a path. The tests
 * compare the result, the messages in their order, the editor calls and the changed task.
 */
#include "task/TaskChecks.h"

#include "base/BuConsts.h"
#include "base/InitProg.h"
#include "base/Prompts.h"
#include "task/FtpParams.h"

#include "FakeMounts.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The expected messages are compared literally with the recorded ones, so a change of wording in
// the checks has to be made here too.
const QString IllegalChar = u"Illegal character in destination directory!"_s;
const QString RootOfSource = u"Your destination is the root directory of the source drive!\n"
                             u"Select another destination path or the backup method "
                             u"\"Separate directories for drives\"!"_s;
const QString NoSources = u"You must select at least one directory for backup!"_s;
const QString Overlap = u"Overlapping of source and destination directories is not allowed!"_s;
const QString TwoDrives = u"If a task contains more than one source drive, you must use\n"
                          u"either the method \"Separate files\" and \"Separate directories for "
                          u"drives\"\nor \"Zip archive(s)\" and \"Separated by drive and "
                          u"subdirectory\"!"_s;
const QString UniqueNames = u"The selected method \"Separate files - Separated by root "
                            u"directory\" requires\nunique names of the last subdirectory of "
                            u"each selected path!"_s;
// This is the text the tests hand to ValidateTask, and both deletion warnings must end with it.
const QString Caption = u"Do you really want to save this task?"_s;
// It is joined from Caption at start-up and has to stay below it, as the globals of one file are
// initialised from top to bottom.
const QString DeleteWarning = u"You selected the option \"Delete source files after backup\"!\n"
                              u"After a successful backup, the files will be deleted at source!\n"_s
    + Caption;
const QString ClearWarning = u"You selected one of the backup modes \"Full\", \"Differential\" or "
                             u"\"Incremental\"!\nThis will delete the destination directory "
                             u"before backup!\n"_s
    + Caption;
const QString AskFtp = u"Please specify FTP server and username"_s;
const QString InvalidSize = u"Invalid size value!"_s;
const QString AskDest = u"Please select a destination directory for your backup!"_s;
// Builds the expected text for a path that ends in a blank or tab; only the advice at the end
// differs between source and destination.
QString BlankAtEnd(const QString& kind, const QString& path, const QString& advice)
{
    return u"The "_s + kind + u" directory \""_s + path
        + u"\" ends with a blank, which a task file cannot keep!\n"_s + advice;
}
// The editor hands this out as its message position, and the validation table expects to find it
// in each message.
const QPoint OptionsPos {40, 300};

// The editor as the checks see it: the FTP dialog and the folder picker answer from the test,
// the rest is recorded.
class TRecordingEditor : public TTaskCheckServices
{
public:
    // When this is false, the rule about the root of the source volume is passed over, as a row of
    // the validation table shows.
    bool Selected = true;
    // The FTP dialog confirms with these settings when set.
    std::optional<TFtpParams> FtpAnswer;
    // The folder picker chooses this folder when it is not empty.
    QString Chosen;
    // One text per call, in the order of the calls. Tests compare the whole list, so an unexpected
    // or misplaced call fails too.
    QStringList Calls;

    QPoint MessagePos() const override { return OptionsPos; }
    bool HasSelectedSource(const TTaskData&) const override { return Selected; }
    bool EditFtpSettings(TFtpParams& aFtpPar, bool backup, int aPage) override
    {
        // The call is recorded before the answer is looked at, so a cancelled dialog also leaves
        // its trace. Flags are printed as 1 or 0: "EditFtpSettings 1 0" is a backup, page 0.
        Calls << u"EditFtpSettings %1 %2"_s.arg(backup).arg(aPage);
        if (!FtpAnswer)
            return false;
        aFtpPar = *FtpAnswer;
        return true;
    }
    bool BrowseDirectory(const QString& aTitle, bool hidden, bool fileView, const QString& homeDir,
                         QString& dir) override
    {
        // Both paths go into one arg call, so a percent sign with a digit in the first cannot be
        // taken as the place of the second. dir is recorded as it came in, before Chosen replaces
        // it.
        Calls << u"BrowseDirectory %1 %2 %3 %4 %5"_s.arg(aTitle).arg(hidden).arg(fileView).arg(
            homeDir, dir);
        if (Chosen.isEmpty())
            return false;
        dir = Chosen;
        return true;
    }
    void AddDestinationHistory(const QString& dest) override { Calls << u"History "_s + dest; }
    void ShowFtpAddress(const QString& url) override { Calls << u"ShowFtpAddress "_s + url; }
    void ChangeEditStatus(TEditStatus status) override
    {
        Calls << u"ChangeEditStatus %1"_s.arg(int(status));
    }
};

// Appends an entry, so the order of the calls gives the indexes that later tests use. Only SPath
// is filled; a test that needs the stored VPath sets it itself. The volume goes into VName, by
// which the layout rule can treat two sources as one drive.
void AddSource(TTaskData& task, const QString& path, TSubDirMode mode = sdmNormal,
               const QString& volume = QString())
{
    auto entry = std::make_unique<TExtensionList>(task.DefaultPeriod(), mode);
    entry->SPath = path;
    entry->VName = volume;
    task.SourceDirs.push_back(std::move(entry));
}

// The volumes of the tests: the system disk at "/", a second disk at Data, a stick labelled
// STICK at Usb.
class TaskChecksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        M.AddStandardDisks();
        M.AddLabel(u"STICK"_s, u"sdc1"_s);
        // Data gets its value inside the call, so the mount point and the base of the test paths
        // are the same text.
        M.Mount(Data = M.Folder(u"data"_s), u"ext4"_s, u"/dev/sda3"_s, 8, 3);
        M.Mount(Usb = M.Folder(u"usb"_s), u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        for (const char* sub : {"data/docs/sub", "data/pics", "usb/backup", "usb/pics"})
            QDir().mkpath(M.Path(u"mnt/"_s + QLatin1String(sub)));
    }

    // Returns the texts of all messages recorded so far. Nothing empties the list between two
    // checks in one test, so their questions add up.
    QStringList Asked() const
    {
        QStringList asked;
        for (const TMessageRequest& r : FPrompts.Messages)
            asked << r.Msg;
        return asked;
    }

    TFakeMounts M;
    // Takes its replies from the front of Answers and keeps each request in Messages. A test fills
    // Answers before the check runs.
    TScriptedPromptService FPrompts;
    TRecordingEditor FEditor;
    QString Data, Usb;
};

// --- The path check and the normalisation

TEST(TaskChecks, DestinationPathPartsMustBeValidNames)
{
    // The names between the slashes are tested one by one: a bar, question mark, asterisk, quote,
    // angle bracket, tab or colon makes the path invalid. The colons around a leading volume label
    // are allowed, but the label must itself be a valid name, so ":BACK?UP:/Daily" fails. An
    // empty, relative or network path passes.
    const struct
    {
        const char16_t* Path;
        bool Valid;
    } cases[] = {
        {u"", true},
        {u"/data/Backup", true},
        {u"/data/Backup/", true},
        {u"relative/dir", true},
        {u"//server/share/dir", true},
        {u"/data/Back|up", false},
        {u"/data/a?b/c", false},
        {u"/data/a*b", false},
        {u"/data/tab\there", false},
        {u"/data/\"quoted\"", false},
        {u"/data/a:b", false},
        {u":BACKUP:/Daily", true},
        {u":BACKUP:", true},
        {u":BACK?UP:/Daily", false},
        {u":BACKUP:/Dai<ly", false},
        // A doubled quote is a ":" of the label, which no file name may hold.
        {u":A::B:/Daily", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDestinationPath(QString::fromUtf16(c.Path)), c.Valid)
            << Str(QString::fromUtf16(c.Path));
}

TEST(TaskChecks, NormalisedDestinations)
{
    // Blanks at the end of a part are cut, and a part that is empty or holds only blanks becomes
    // "NewDir": "/data/Backup //Daily" turns into "/data/Backup/NewDir/Daily". The two slashes
    // that open a network path are no empty part. A final slash is dropped except for the root, a
    // bare label gains one, and leading blanks stay.
    const struct
    {
        const char16_t* Path;
        const char16_t* Normal;
    } cases[] = {
        {u"/data/Backup //Daily", u"/data/Backup/NewDir/Daily"},
        {u"/data/   /Daily  ", u"/data/NewDir/Daily"},
        {u"/data/Backup/", u"/data/Backup"},
        {u"/data", u"/data"},
        {u"/", u"/"},
        {u"//nas/share/dir ", u"//nas/share/dir"},
        {u"//nas/share//x", u"//nas/share/NewDir/x"},
        {u":STICK:", u":STICK:/"},
        {u":STICK:/Daily /x", u":STICK:/Daily/x"},
        {u" lead/x", u" lead/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeDestPath(QString::fromUtf16(c.Path)), QString::fromUtf16(c.Normal))
            << Str(QString::fromUtf16(c.Path));
}

// --- The whole check

struct TValidateCase
{
    const char* What;
    // Fills a fresh task and may also change how the editor answers.
    std::function<void(TTaskData&, TRecordingEditor&)> Setup;
    // Replies in the order of the questions. All of them must be used up, so a missing question
    // fails the row.
    std::vector<int> Answers;
    bool Result;
    // The messages expected in their order, including plain errors that take no reply.
    QStringList Asked;
};

TEST_F(TaskChecksTest, ValidateTaskTable)
{
    const QString docs = Data + u"/docs"_s;
    const QString pics = Data + u"/pics"_s;
    // Returns a setup for a given layout, destination and list of sources. The inner lambda copies
    // its values, since it is stored in the table and runs long after this call has returned.
    const auto local = [&](int mode, const QString& dest, QStringList sources) {
        return [=](TTaskData& t, TRecordingEditor&) {
            t.DestMode = mode;
            t.Destination = dest;
            for (const QString& s : sources)
                AddSource(t, s);
        };
    };
    // One source stored as VPath (the path the task file keeps).
    const auto stored = [&](const QString& vpath) {
        // Starts from the valid task and changes only VPath. SPath keeps its ordinary text, so a
        // refusal in these rows comes from the stored path. The string behind the vpath reference
        // is copied as well.
        return [=, this](TTaskData& t, TRecordingEditor& e) {
            local(1, Usb + u"/backup"_s, {docs})(t, e);
            t.SourceDirs[0]->VPath = vpath;
        };
    };
    const QString renameSource = u"Rename the directory or select another one."_s;
    // The number given to local is DestMode, the layout, and several rules depend on it. The root
    // of the source volume is refused in layouts 1 and 2 but accepted in 0, and two volumes are
    // refused in 1 but accepted in 0. Layout 3 needs different last names, compared without case.
    // A source inside the destination is refused in layout 1 and accepted in 4. A label leads to
    // its mounted volume, so ":STICK:" is refused just like the path.
    const TValidateCase cases[] = {
        {"valid", local(1, Usb + u"/backup"_s, {docs, pics}), {}, true, {}},
        {"illegal character", local(1, Usb + u"/back|up"_s, {docs}), {}, false, {IllegalChar}},
        {"illegal label", local(1, u":ST?CK:/backup"_s, {docs}), {}, false, {IllegalChar}},
        {"root of the source volume", local(1, Data, {docs}), {}, false, {RootOfSource}},
        {"root of the source volume, with delimiter",
         local(2, Data + u'/', {docs}),
         {},
         false,
         {RootOfSource}},
        {"root of the source volume by its label",
         local(1, u":STICK:"_s, {Usb + u"/pics"_s}),
         {},
         false,
         {RootOfSource}},
        {"root of another volume", local(1, Usb, {docs}), {}, true, {}},
        {"root of the source volume in layout 0", local(0, Data, {docs}), {}, true, {}},
        // Layout 6 passes the root check, then the source lies inside the destination.
        {"root of the source volume in layout 6", local(6, Data, {docs}), {}, false, {Overlap}},
        {"root, no source line selected",
         [&](TTaskData& t, TRecordingEditor& e) {
             // Mode and paths are those of the plain root row, and only Selected differs. The root
             // rule then stays silent, and the overlap rule refuses the task because docs lies
             // inside Data.
             local(1, Data, {docs})(t, e);
             e.Selected = false;
         },
         {},
         false,
         {Overlap}},
        {"two volumes in layout 1",
         local(1, Usb + u"/backup"_s, {docs, Usb + u"/pics"_s}),
         {},
         false,
         {TwoDrives}},
        {"two volumes in layout 0",
         local(0, Usb + u"/backup"_s, {docs, Usb + u"/pics"_s}),
         {},
         true,
         {}},
        {"two volumes of one name",
         [&](TTaskData& t, TRecordingEditor&) {
             // The sources lie on different mounts, but their volume names agree apart from case,
             // so layout 1 takes them as one drive.
             t.DestMode = 1;
             t.Destination = Usb + u"/backup"_s;
             AddSource(t, docs, sdmNormal, u"ARCHIVE"_s);
             AddSource(t, Usb + u"/pics"_s, sdmNormal, u"archive"_s);
         },
         {},
         true,
         {}},
        {"same last names in layout 3",
         local(3, Usb + u"/backup"_s, {docs, Data + u"/x/Docs"_s}),
         {},
         false,
         {UniqueNames}},
        {"no sources", local(1, Usb + u"/backup"_s, {}), {}, false, {NoSources}},
        {"source ending in a blank",
         stored(docs + u' '),
         {},
         false,
         {BlankAtEnd(u"source"_s, docs + u' ', renameSource)}},
        {"source ending in a tab",
         stored(docs + u'\t'),
         {},
         false,
         {BlankAtEnd(u"source"_s, docs + u'\t', renameSource)}},
        {"source with a blank inside", stored(Data + u"/my docs"_s), {}, true, {}},
        {"destination ending in a blank",
         local(1, Usb + u"/backup "_s, {docs}),
         {},
         false,
         {BlankAtEnd(u"destination"_s, Usb + u"/backup "_s,
                     u"Remove the blank or select another directory."_s)}},
        {"destination inside a tree source",
         local(1, docs + u"/sub/backup"_s, {docs}),
         {},
         false,
         {Overlap}},
        {"destination is the source", local(2, docs, {docs}), {}, false, {Overlap}},
        {"source inside the destination, layout 1",
         local(1, Data + u"/pics"_s, {pics + u"/2024"_s}),
         {},
         false,
         {Overlap}},
        {"source inside the destination, layout 4",
         local(4, Data + u"/pics"_s, {pics + u"/2024"_s}),
         {},
         true,
         {}},
        {"single files above the destination",
         [&](TTaskData& t, TRecordingEditor&) {
             // sdmFiles takes the files of docs but not its subdirectories, so a destination below
             // docs does not end up in its own backup.
             t.DestMode = 1;
             t.Destination = docs + u"/Backup"_s;
             AddSource(t, docs, sdmFiles);
         },
         {},
         true,
         {}},
        {"portable source above the destination",
         [&](TTaskData& t, TRecordingEditor&) {
             // The same paths are refused for a portable source. This differs from
             // FindOverlappingSourceDir, for which a portable entry does not hold the paths below
             // it.
             t.DestMode = 1;
             t.Destination = docs + u"/Backup"_s;
             AddSource(t, docs, sdmPortable);
         },
         {},
         false,
         {Overlap}},
        {"overlap found after normalising",
         local(1, docs + u"/sub //x"_s, {docs + u"/sub/NewDir"_s}),
         {},
         false,
         {Overlap}},
        {"deletion of sources accepted",
         [&](TTaskData& t, TRecordingEditor& e) {
             // This row and those after it that call local start from a task that would pass and
             // then set the fields of interest, so that no other rule can object first.
             local(1, Usb + u"/backup"_s, {docs})(t, e);
             t.DeleteFile = true;
         },
         {mrYes},
         true,
         {DeleteWarning}},
        {"deletion of sources refused",
         [&](TTaskData& t, TRecordingEditor& e) {
             // The flags would also call for ClearWarning, but refusing the first question ends
             // the check, and the second is not asked.
             local(1, Usb + u"/backup"_s, {docs})(t, e);
             t.DeleteFile = true;
             t.ClearDest = t.ArchBit = true;
         },
         {mrNo},
         false,
         {DeleteWarning}},
        {"deletion and a full backup",
         [&](TTaskData& t, TRecordingEditor& e) {
             // The questions come one after the other, deletion of the sources first, and each
             // needs its own yes.
             local(1, Usb + u"/backup"_s, {docs})(t, e);
             t.DeleteFile = true;
             t.ClearDest = t.ArchBit = true;
         },
         {mrYes, mrYes},
         true,
         {DeleteWarning, ClearWarning}},
        {"differential backup refused",
         [&](TTaskData& t, TRecordingEditor& e) {
             // UseArch together with ClearDest leads to the same warning as ArchBit does in the
             // rows above.
             local(3, Usb + u"/backup"_s, {docs})(t, e);
             t.ClearDest = t.UseArch = true;
         },
         {mrNo},
         false,
         {ClearWarning}},
        {"full backup into a zip archive",
         [&](TTaskData& t, TRecordingEditor& e) {
             // The flags are those of the row with two questions, but in layout 4 the warning
             // about clearing the destination is left out. The single reply would not be enough
             // for a second question.
             local(4, Usb + u"/backup"_s, {docs})(t, e);
             t.DeleteFile = true;
             t.ClearDest = t.ArchBit = true;
         },
         {mrYes},
         true,
         {DeleteWarning}},
        // The editor's size field takes no part below 64 KiB; 0 writes one file.
        {"split size below the smallest part",
         [&](TTaskData& t, TRecordingEditor& e) {
             // One below the limit is refused, and a later row shows that the limit itself is
             // accepted.
             local(4, Usb + u"/backup"_s, {docs})(t, e);
             t.MaxZipSize = MinZipPartSize - 1;
         },
         {},
         false,
         {InvalidSize}},
        {"split size of one byte to FTP",
         [&](TTaskData& t, TRecordingEditor& e) {
             // Server and user are filled in, so the question about missing FTP settings cannot
             // take the place of the size error.
             local(5, Usb + u"/backup"_s, {docs})(t, e);
             t.BuFtp = true;
             t.FtpPar.Host = u"ftp.example.org"_s;
             t.FtpPar.Username = u"bob"_s;
             t.MaxZipSize = 1;
         },
         {},
         false,
         {InvalidSize}},
        {"negative split size",
         [&](TTaskData& t, TRecordingEditor& e) {
             // Only 0 means no split; a negative value is not treated like it.
             local(7, Usb + u"/backup"_s, {docs})(t, e);
             t.MaxZipSize = -1;
         },
         {},
         false,
         {InvalidSize}},
        {"split size of the smallest part",
         [&](TTaskData& t, TRecordingEditor& e) {
             local(4, Usb + u"/backup"_s, {docs})(t, e);
             t.MaxZipSize = MinZipPartSize;
         },
         {},
         true,
         {}},
        {"no split",
         [&](TTaskData& t, TRecordingEditor& e) {
             local(6, Usb + u"/backup"_s, {docs})(t, e);
             t.MaxZipSize = 0;
         },
         {},
         true,
         {}},
        // Folder layouts write no archive: the value is not used.
        {"split size in a folder layout",
         [&](TTaskData& t, TRecordingEditor& e) {
             local(1, Usb + u"/backup"_s, {docs})(t, e);
             t.MaxZipSize = 1;
         },
         {},
         true,
         {}},
        {"FTP with server and user",
         [&](TTaskData& t, TRecordingEditor&) {
             // The bar would make a folder destination invalid. The row passes because Destination
             // is not looked at when the target is an FTP server.
             t.BuFtp = true;
             t.Destination = u"/not|checked"_s;
             t.DestMode = 1;
             t.FtpPar.Host = u"ftp.example.org"_s;
             t.FtpPar.Username = u"bob"_s;
             AddSource(t, docs);
         },
         {},
         true,
         {}},
        {"FTP without user, not completed",
         [&](TTaskData& t, TRecordingEditor&) {
             // A missing user is enough for the question even though the server is known. After
             // mrNo the dialog is not opened, which the check for an empty call list confirms.
             t.BuFtp = true;
             t.FtpPar.Host = u"ftp.example.org"_s;
             AddSource(t, docs);
         },
         {mrNo},
         false,
         {AskFtp}},
    };
    for (const TValidateCase& c : cases) {
        // Each row needs its own task and editor, because a check may rewrite the destination in
        // the task and the setup may change the editor.
        TTaskData task;
        TRecordingEditor editor;
        c.Setup(task, editor);
        // The prompt service belongs to the fixture and lives through all rows, so the records of
        // the row before have to be removed by hand.
        FPrompts.Messages.clear();
        FPrompts.Asked.clear();
        FPrompts.Answers.assign(c.Answers.begin(), c.Answers.end());
        TTaskChecks checks(task, editor);
        EXPECT_EQ(checks.ValidateTask(Caption), c.Result) << c.What;
        QStringList asked;
        for (const TMessageRequest& r : FPrompts.Messages) {
            asked << r.Msg;
            EXPECT_EQ(r.Pos, OptionsPos) << c.What;
            EXPECT_EQ(r.Monitor, dmActiveForm) << c.What;
            // Confirmations start on Yes, unlike the question about an empty destination, which
            // starts on Cancel.
            if (r.Type == mdtConfirm) {
                EXPECT_EQ(r.DefaultButton, mbYes) << c.What;
            }
        }
        EXPECT_EQ(asked, c.Asked) << c.What;
        // An unused reply means that fewer questions were asked than the row planned for.
        EXPECT_TRUE(FPrompts.Answers.empty()) << c.What;
        // No row reaches a dialog, so validation must leave the editor alone.
        EXPECT_TRUE(editor.Calls.isEmpty()) << c.What << " " << Str(editor.Calls.join(u", "_s));
    }
}

TEST_F(TaskChecksTest, TheDestinationIsNormalisedInTheTask)
{
    TTaskData task;
    task.DestMode = 1;
    // "Backup " loses its blank and the empty part becomes "NewDir", which the task must then
    // hold. The overlap rule sees this form as well: in the table "sub //x" turns into
    // "sub/NewDir/x" and so falls below the source "sub/NewDir".
    task.Destination = Usb + u"/Backup //Daily"_s;
    AddSource(task, Data + u"/docs"_s);
    TTaskChecks checks(task, FEditor);
    EXPECT_TRUE(checks.ValidateTask(Caption));
    EXPECT_EQ(task.Destination, Usb + u"/Backup/NewDir/Daily"_s);
    EXPECT_TRUE(FPrompts.Messages.empty());
}

TEST_F(TaskChecksTest, MissingFtpSettingsAreCompletedInTheDialog)
{
    TTaskData task;
    task.BuFtp = true;
    // Only the server is missing, which is enough to bring up the question.
    task.FtpPar.Username = u"bob"_s;
    AddSource(task, Data + u"/docs"_s);
    TTaskChecks checks(task, FEditor);

    // The reply opens the dialog, but FtpAnswer is still unset, so the dialog reports a cancel.
    // The check fails, the settings stay as they were, and neither an address nor a changed state
    // reaches the editor.
    FPrompts.Answers = {mrYes};
    EXPECT_FALSE(checks.CheckTaskSettings()) << "the dialog was cancelled";
    EXPECT_EQ(FEditor.Calls, QStringList {u"EditFtpSettings 1 0"_s});
    EXPECT_TRUE(task.FtpPar.Host.isEmpty());

    FEditor.Calls.clear();
    // Copied from the task, so that only the server differs from what the dialog was given.
    TFtpParams answer = task.FtpPar;
    answer.Host = u"ftp.example.org"_s;
    FEditor.FtpAnswer = answer;
    // The first attempt used up its reply, so the second needs a new one.
    FPrompts.Answers = {mrYes};
    EXPECT_TRUE(checks.CheckTaskSettings());
    EXPECT_EQ(task.FtpPar.Host, u"ftp.example.org"_s);
    // The order counts: the dialog comes first, then the address made from the new settings is
    // shown, and last the task is marked as changed.
    EXPECT_EQ(FEditor.Calls,
              (QStringList {u"EditFtpSettings 1 0"_s, u"ShowFtpAddress "_s + FtpUrl(answer),
                            u"ChangeEditStatus %1"_s.arg(int(esChanged))}));
    EXPECT_EQ(Asked(), (QStringList {AskFtp, AskFtp}));
}

TEST_F(TaskChecksTest, AnEmptyDestinationIsPickedInTheFolderPicker)
{
    TTaskData task;
    task.DestMode = 1;
    AddSource(task, Data + u"/docs"_s);
    TTaskChecks checks(task, FEditor);
    const QString documents = GetDocumentsDir();
    // The picker is expected to get both flags set and, as the task has no destination yet, the
    // documents folder as home and as starting point.
    const QString browse
        = u"BrowseDirectory Select destination directory 1 1 "_s + documents + u' ' + documents;

    // Cancelling the question must end the check before the picker opens.
    FPrompts.Answers = {mrCancel};
    EXPECT_FALSE(checks.CheckTaskSettings());
    EXPECT_TRUE(FEditor.Calls.isEmpty());
    // The message is indexed in the next lines, so the test has to stop here if there is none.
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FPrompts.Messages[0].Msg, AskDest);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtConfirmError);
    EXPECT_EQ(FPrompts.Messages[0].DefaultButton, mbCancel);

    // The picker opens this time, but Chosen is still empty, so it reports a cancel and the
    // destination stays empty.
    FPrompts.Answers = {mrOk};
    EXPECT_FALSE(checks.CheckTaskSettings()) << "nothing chosen";
    EXPECT_EQ(FEditor.Calls, QStringList {browse});
    EXPECT_TRUE(task.Destination.isEmpty());

    FEditor.Calls.clear();
    FEditor.Chosen = Usb + u"/backup"_s;
    FPrompts.Answers = {mrOk};
    EXPECT_TRUE(checks.CheckTaskSettings());
    EXPECT_EQ(task.Destination, Usb + u"/backup"_s);
    // Only a folder that was really chosen goes into the history and marks the task as changed, in
    // that order.
    EXPECT_EQ(FEditor.Calls,
              (QStringList {browse, u"History "_s + Usb + u"/backup"_s,
                            u"ChangeEditStatus %1"_s.arg(int(esChanged))}));
}

// A folder picked inside a source would be backed up into itself, like one typed in.
TEST_F(TaskChecksTest, APickedDestinationInsideASourceIsRefused)
{
    TTaskData task;
    task.DestMode = 1;
    AddSource(task, Data + u"/docs"_s);
    TTaskChecks checks(task, FEditor);
    // This folder lies below the source tree docs. The picked path goes through the overlap rule
    // as well, so the error follows the question in the list of messages.
    FEditor.Chosen = Data + u"/docs/sub"_s;
    FPrompts.Answers = {mrOk};
    EXPECT_FALSE(checks.CheckTaskSettings());
    EXPECT_EQ(Asked(), (QStringList {AskDest, Overlap}));
}

// Without a person to answer, every question counts as refused at once.
TEST_F(TaskChecksTest, WithoutAnAnswerNothingIsSavedOrStarted)
{
    SetPromptService(nullptr);
    TTaskData task;
    task.DestMode = 1;
    task.Destination = Usb + u"/backup"_s;
    task.DeleteFile = true;
    AddSource(task, Data + u"/docs"_s);
    // The base class is used directly, so its own replies serve as the editor that is not there.
    TTaskCheckServices noEditor;
    TTaskChecks checks(task, noEditor);
    // DeleteFile calls for a confirmation, and without a reply the task is refused.
    EXPECT_FALSE(checks.ValidateTask(Caption));
    task.DeleteFile = false;
    // With nothing to confirm the same task passes, so it was the unanswered question that stopped
    // it.
    EXPECT_TRUE(checks.ValidateTask(Caption));
    // An empty destination needs a question again, which fails and must leave the field empty.
    task.Destination.clear();
    EXPECT_FALSE(checks.ValidateTask(Caption));
    EXPECT_TRUE(task.Destination.isEmpty());
    // The service was taken away at the start of this test and is set again before the fixture is
    // taken down.
    SetPromptService(&FPrompts);
}

// --- The helpers of the editor

TEST(TaskChecks, DuplicateLastDirectoryNames)
{
    // Last names matter only in layouts 3 and 5; the equal names in 1 and 4 are accepted. Case and
    // a final slash are ignored, so "/c/A/docs" and "/d/DOCS/" clash. The row with three sources
    // shows that the equal names need not be neighbours.
    const struct
    {
        int Mode;
        std::vector<const char16_t*> Sources;
        bool Duplicate;
    } cases[] = {
        {5, {u"/a/Docs"}, false},
        {3, {u"/c/A/Docs", u"/d/Docs"}, true},
        {3, {u"/c/A/docs", u"/d/DOCS/"}, true},
        {5, {u"/c/A/Docs", u"/d/Pics", u"/e/Docs"}, true},
        {3, {u"/c/A/Docs", u"/d/Pics"}, false},
        {1, {u"/c/A/Docs", u"/d/Docs"}, false},
        {4, {u"/c/A/Docs", u"/d/Docs"}, false},
        // The root has no last name to compare.
        {3, {u"/", u"/"}, false},
    };
    for (const auto& c : cases) {
        TTaskData task;
        task.DestMode = c.Mode;
        for (const char16_t* s : c.Sources)
            AddSource(task, QString::fromUtf16(s));
        // The message uses the first source, so each row has to name at least one.
        EXPECT_EQ(HasDuplicateLastDirNames(task), c.Duplicate)
            << c.Mode << " " << Str(QString::fromUtf16(c.Sources[0]));
    }
}

TEST(TaskChecks, OverlappingSourceEntries)
{
    TTaskData task;
    AddSource(task, u"/data/docs"_s); // 0
    AddSource(task, u"/data/pics"_s, sdmFiles); // 1
    AddSource(task, u"/data/docs/old"_s); // 2
    AddSource(task, u"/home/u/notes"_s, sdmPortable); // 3
    // Skip is the index of an entry to leave out, with -1 for none, and Found is the index of the
    // first match or -1. "/data/docs/old/x" lies below entries 0 and 2: it finds 0, or 2 when 0 is
    // skipped. In the other direction the kind of entry does not matter, so "/data" without entry
    // 0 finds the files entry 1. Whole names are compared, which is why "/data/doc" does not match
    // "/data/docs".
    const struct
    {
        const char16_t* Path;
        bool Contained;
        int Skip;
        int Found;
    } cases[] = {
        {u"/data/docs/new", false, -1, 0},
        {u"/data/docs", false, -1, 0},
        {u"/data/docs/old/x", false, -1, 0},
        {u"/data/docs/old/x", false, 0, 2},
        {u"/data/docs/old/x", false, 2, 0},
        // Only folder trees hold what lies below them.
        {u"/data/pics/2024", false, -1, -1},
        {u"/home/u/notes/a", false, -1, -1},
        // Sources below the path only with AContained.
        {u"/data", false, -1, -1},
        {u"/data", true, -1, 0},
        {u"/data", true, 0, 1},
        {u"/home", true, -1, 3},
        {u"/data/pics/2024", true, -1, -1},
        {u"/data/doc", true, -1, -1},
        {u"/other", true, -1, -1},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf16(c.Path);
        EXPECT_EQ(FindOverlappingSourceDir(task, path, c.Contained, c.Skip), c.Found)
            << Str(path) << " " << c.Contained << " " << c.Skip;
        // FindSourceDirContaining has no such flag and must give the same index as the general
        // search with Contained set.
        if (c.Contained) {
            EXPECT_EQ(FindSourceDirContaining(task, path, c.Skip), c.Found) << Str(path);
        }
    }
}

TEST_F(TaskChecksTest, TheLayoutCheckWithADirectoryToAdd)
{
    TTaskData task;
    task.DestMode = 3;
    AddSource(task, Data + u"/docs"_s);
    AddSource(task, Data + u"/pics"_s);
    TTaskCheckServices noEditor;
    // The index -1 adds the directory to the list. Its last name equals that of entry 1 apart from
    // case, which layout 3 does not allow.
    EXPECT_FALSE(noEditor.CheckMethodForSources(task, Data + u"/x/Pics"_s, QString(), -1));
    EXPECT_TRUE(noEditor.CheckMethodForSources(task, Data + u"/x/Pics"_s, QString(), 1))
        << "it replaces the entry of the same name";
    // The name "music" is not in use, so the message must come from the second rule: Usb is
    // another volume than the two entries.
    EXPECT_FALSE(noEditor.CheckMethodForSources(task, Usb + u"/music"_s, QString(), -1));
    EXPECT_EQ(Asked(), (QStringList {UniqueNames, TwoDrives}));

    // In layout 6 the same directory on the second volume is accepted.
    task.DestMode = 6;
    EXPECT_TRUE(noEditor.CheckMethodForSources(task, Usb + u"/music"_s, QString(), -1));
    task.DestMode = 1;
    task.SourceDirs.clear();
    // Without sources and without a directory to add there is nothing to clash. The demand for at
    // least one source belongs to ValidateTask.
    EXPECT_TRUE(noEditor.CheckMethodForSources(task, QString(), QString(), -1));
}

} // namespace
