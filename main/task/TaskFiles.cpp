/*
 * Carries out the file commands of the task editor: new, open, save, save as, import, export, and
 * a ready-made task for a mail profile. Most commands first settle unsaved changes or validate the
 * task, then let a dialog choose a name, check the password of the file to be overwritten, and
 * only then read or write through the shared TTaskData. That object's ActTaskName decides whether
 * a save goes to the same file or becomes a new task, so it is changed only at defined points. The
 * results then go to the editor pages, the recent list and the automatic slots, whose host saves
 * each changed slot to the program's ini file.
 */
#include "task/TaskFiles.h"

#include "base/AutoTask.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "files/FileAttributes.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "task/Crypt.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Without the dot, since the dialog filter adds its own: "*.%s" becomes "*.buj".
const QString TaskExt = u"buj"_s;
const QString Global = u"Global"_s;

// Formats that are compressed already, so packing them again would cost time and gain little.
// WriteMailProfileTask stores the list as NoCompTypes.
const QString MailNoCompTypes
    = u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
      "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s;
// Used in two forms by WriteMailProfileTask: split at the commas into the numbered masks of the
// DirFilter section, and whole as the filter of the profile source. "calendar-data" is left out
// there because it is backed up as a source of its own.
const QString MailDirFilters = u"*cache*,log*,crash*,calendar-data,backup,datareporting"_s;

// A function and not a constant, so that the translation is looked up at each call and not while
// the program's static objects are being set up.
QString SaveTaskTitle()
{
    return _("Save current task");
}

QString Unauthorized()
{
    return _("Unauthorized attempt to overwrite the taskfile!");
}

// File names here are case-sensitive: "a.buj" and "A.buj" are two tasks.
bool SameFileName(const QString& a, const QString& b)
{
    return a == b;
}

// The file name without its folder and extension.
QString TaskBaseName(const QString& fileName)
{
    // Only the last extension goes: "mail.2.buj" gives "mail.2".
    return QFileInfo(fileName).completeBaseName();
}

} // namespace

// --- names and folders

QString BareTaskFileName(const QString& name)
{
    // Both kinds of separator count, whatever the platform, so "a/b\c.buj" gives "c.buj". A name
    // that ends in a separator, or whose last part is "." or "..", names no file and gives an
    // empty string, which callers must test for.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString bare = name.mid(cut + 1);
    if (bare.isEmpty() || bare == u"."_s || bare == u".."_s)
        return QString();
    return bare;
}

// A full path comes back unchanged, without the extension being set. Any other name loses its
// folder part and lands in ActiveTaskDir, so "sub/Docs" names the Docs task there. Empty when no
// usable name remains.
QString TaskFileInFolder(const QString& name)
{
    if (ContainsFullPath(name))
        return name;
    const QString bare = BareTaskFileName(name);
    return bare.isEmpty() ? QString() : SetExt(AddPath(ActiveTaskDir, bare), TaskExt, 0);
}

QString MailClientFolder()
{
    return AddPath(QDir::homePath(), u".thunderbird"_s);
}

// Chooses in three steps: the default that installs.ini gives for the installation, then the first
// profile marked Default, then the first one listed. Empty when profiles.ini has no profile with a
// path.
QString DefaultMailProfileDir(const QString& tbDir)
{
    const TMemIniFile profiles(AddPath(tbDir, u"profiles.ini"_s));
    struct TProfile
    {
        QString Path;
        QString Stored;
        bool Default = false;
    };
    std::vector<TProfile> list;
    QString installId;
    for (const QString& section : profiles.ReadSections()) {
        // Only the first install section counts. What follows the seven letters is the section
        // name in installs.ini: "InstallABC" leads to "[ABC]". A later install section fails the
        // Profile test below and is skipped.
        if (installId.isEmpty() && section.startsWith(u"install"_s, Qt::CaseInsensitive)) {
            installId = section.mid(7);
            continue;
        }
        if (!section.startsWith(u"Profile"_s, Qt::CaseInsensitive))
            continue;
        const QString stored = profiles.ReadString(section, u"Path"_s, QString());
        if (stored.isEmpty())
            continue;
        TProfile p;
        p.Stored = stored;
        // A relative path is resolved against the folder of profiles.ini, with backslashes turned
        // into slashes first. The text as stored is kept beside it for the comparison with
        // installs.ini.
        p.Path = profiles.ReadBool(section, u"IsRelative"_s, false)
            ? MakeCanonicalPath(tbDir, QString(stored).replace(u'\\', u'/'))
            : stored;
        p.Default = profiles.ReadBool(section, u"Default"_s, false);
        list.push_back(p);
    }
    if (list.empty())
        return QString();
    if (!installId.isEmpty()) {
        const TMemIniFile installs(AddPath(tbDir, u"installs.ini"_s));
        // The default may be given in the same form as in profiles.ini or as a folder, so both the
        // stored text and the resolved path are compared. Without a match the search goes on with
        // the Default marks.
        const QString def = installs.ReadString(installId, u"Default"_s, QString());
        for (const TProfile& p : list)
            if (!def.isEmpty() && (p.Stored == def || SameDirName(p.Path, def)))
                return p.Path;
    }
    for (const TProfile& p : list)
        if (p.Default)
            return p.Path;
    return list.front().Path;
}

// --- the editor without an editor

int TTaskFileEditor::AddSourceDir(TTaskData& task, const QString& aDir, TSubDirMode aMode)
{
    // Every check comes before the entry is made, so a refused folder leaves the task as it was
    // and gives -1. Otherwise the result is the position of the new entry, which is the last one.
    const QString dir = AddTrailingDelimiter(aDir);
    if (!QFileInfo(dir).isDir()) {
        ErrorDialogAt(MessagePos(), SafeFormat(_("Directory \"%s\" not found!"), {aDir}));
        return -1;
    }
    if (FindOverlappingSourceDir(task, dir, aMode == sdmNormal, -1) >= 0) {
        ErrorDialogAt(
            MessagePos(),
            SafeFormat(_("The directory \"%s\" overlaps another source directory!"), {aDir}));
        return -1;
    }
    if (!CheckMethodForSources(task, dir, QString(), -1))
        return -1;
    auto entry = std::make_unique<TExtensionList>(task.DefaultPeriod(), aMode);
    entry->VPath = dir;
    entry->SPath = dir;
    entry->IsAvailable = true;
    // OpenTaskFile also takes this mark as a reason to scan a selected entry, even when
    // ScanOnStart is off.
    entry->DoUpdate = true;
    task.SourceDirs.push_back(std::move(entry));
    return int(task.SourceDirs.size()) - 1;
}

// --- the main window's slotList

TAutoSlotTaskHost::TAutoSlotTaskHost(TSlotList& slotList,
                                     std::function<void(const QString&)> addBackupTask,
                                     std::function<void(int)> showSlot)
    : FSlots(slotList)
    , FAddBackupTask(std::move(addBackupTask))
    , FShowSlot(std::move(showSlot))
{
}

int TAutoSlotTaskHost::GetFreeAutoTask() const
{
    return FindFreeAutoTaskSlot(FSlots);
}

// An index outside the slots is ignored. The schedule is assigned after Reset, so nothing that
// Reset does to the slot can undo it; SaveSlot then stores the finished slot.
void TAutoSlotTaskHost::SetAutoTask(const TBackupTask& aTask)
{
    if (aTask.AutoNr < 0 || aTask.AutoNr >= int(FSlots.size()))
        return;
    TAutoTask& slot = *FSlots[size_t(aTask.AutoNr)];
    slot.TaskPath = aTask.NewTaskName;
    slot.TaskName = TaskBaseName(aTask.NewTaskName);
    slot.Reset();
    slot.BuProcess = aTask.AutoMode;
    slot.NextTime = aTask.AutoTime;
    slot.WeekDay = aTask.AutoDays;
    slot.RunIfMissed = aTask.Resume;
    SaveSlot(aTask.AutoNr);
}

// To find every slot of a task, call again with the last hit plus 1 until the result is negative,
// as ConfirmAndSaveTask does.
int TAutoSlotTaskHost::AutoTaskIndexOf(const QString& aPath, int fromIndex) const
{
    return FindAutoTaskSlot(FSlots, aPath, fromIndex);
}

// Only the path and the name change; the slot keeps its schedule and runs the new task at the old
// times.
void TAutoSlotTaskHost::ReplaceAutoTask(int index, const QString& path, const QString& name)
{
    if (index < 0 || index >= int(FSlots.size()))
        return;
    FSlots[size_t(index)]->TaskPath = path;
    FSlots[size_t(index)]->TaskName = name;
    SaveSlot(index);
}

void TAutoSlotTaskHost::AddBackupTask(const QString& aName)
{
    if (FAddBackupTask)
        FAddBackupTask(aName);
}

// Without an IniName nothing is written and the result is still true. The slot is shown even after
// a failed write, because its values in memory have changed already.
bool TAutoSlotTaskHost::SaveSlot(int index)
{
    bool saved = true;
    if (!IniName.isEmpty()) {
        try {
            const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
            // A slot beyond the stored count would not be read back.
            const QString config = u"Config"_s;
            // The count is raised but not lowered: with 6 slots a stored 4 becomes 6, while a
            // stored 8 stays.
            if (ini->ReadInteger(config, u"TaskCount"_s, 0) < int(FSlots.size()))
                ini->WriteInteger(config, u"TaskCount"_s, int(FSlots.size()));
            FSlots[size_t(index)]->SaveToIni(*ini, u"AutoTask"_s + QString::number(index));
            // Closed inside the try block, so that an EQvError raised while closing is reported
            // too.
            ini->Close();
        } catch (const EQvError& e) {
            ErrorDialog(e.Message());
            saved = false;
        }
    }
    if (FShowSlot)
        FShowSlot(index);
    return saved;
}

// --- the operations

TTaskFiles::TTaskFiles(TTaskData& task, TTaskFileEditor& editor, TTaskFileDialogs& dialogs,
                       TTaskFileHost& host, TRecentTaskList& recent)
    : FTask(task)
    , FEditor(editor)
    , FDialogs(dialogs)
    , FHost(host)
    , FRecent(recent)
{
    // From here on the task calls this editor while it reads and writes, so the editor must live
    // at least as long as this object.
    FTask.SetEditor(&FEditor);
}

// The task may outlive the editor, so the pointer is taken back. If another editor has been set in
// the meantime, it is left in place.
TTaskFiles::~TTaskFiles()
{
    if (&FTask.Editor() == &FEditor)
        FTask.SetEditor(nullptr);
}

void TTaskFiles::SetTaskDefaults()
{
    FTask.SetTaskDefaults();
}

// The defaults alone do not make a new task: the sources and the name go as well. With an empty
// ActTaskName the next save asks for a file name and cannot overwrite the task that was open
// before.
void TTaskFiles::ResetToNewTask()
{
    FTask.SetTaskDefaults();
    FTask.SourceDirs.clear();
    FTask.ActTaskName.clear();
    FEditor.UpdateTaskCaption(ctNew);
    FEditor.ShowDirectoriesPage();
    FEditor.ShowNewTaskLayout();
    FEditor.RefreshAfterRead();
}

// Returns the wizard's result. WizardFinished builds and saves a task, WizardToEditor gives an
// empty one to edit, and any other result leaves the open task untouched.
int TTaskFiles::ApplyWizardTask(const QString& aDir, bool aFtp, const TFtpParams& aFtpPar)
{
    TBackupTask wt;
    wt.TargetDir = aDir;
    wt.FtpTarget = aFtp;
    // Copied before ResetToNewTask runs, since aFtpPar can refer to FTask.FtpPar itself, as it
    // does when NewTaskItemClick calls.
    wt.FtpSettings = aFtpPar;
    // With the wizard switched off, or no RunWizard function set, the command simply starts an
    // empty task in the editor.
    const int result
        = ProgramSettings.OtherSettings.UseWizard && RunWizard ? RunWizard(wt) : WizardToEditor;
    if (result == WizardFinished) {
        const TQvCopySettings& cs = ProgramSettings.CopySettings;
        ResetToNewTask();
        FTask.BuFtp = wt.FtpTarget;
        if (wt.FtpTarget) {
            FTask.FtpPar = wt.FtpSettings;
            FTask.TaskBufferSize = cs.FTPBufferSize;
        } else {
            FTask.Destination = wt.TargetDir;
            FTask.TaskBufferSize = cs.BufferSize;
        }
        FTask.DestMode = wt.TargetMode;
        FTask.ZipName = wt.ZipName;
        // Zip sets both flags and gzip only the first, so CompressAsZip is not set without
        // Compress.
        FTask.Compress = wt.Options.Contains(boGzComp) || wt.Options.Contains(boZipComp);
        FTask.CompressAsZip = wt.Options.Contains(boZipComp);
        FTask.Verify = wt.Options.Contains(boVerify);
        if (wt.Options.Contains(boEncrypt))
            FTask.Encrypt = 1; // the key length follows the password
        if (!wt.EncPwd.isEmpty()) {
            FTask.FixPassword = true;
            FTask.CryptPwd = wt.EncPwd;
        }
        // The exact inverse of the wizard's comma text: a folder name may end in a blank.
        for (const QString& dir : ReadCommaText(wt.DirList)) {
            if (!dir.isEmpty())
                (void)FEditor.AddSourceDir(FTask, dir, sdmNormal); // it says why it refused
        }
        FEditor.ShowDestMode();
        // A bare name from the wizard goes to the task folder. When no name is left, nothing is
        // saved, but the task built so far stays in the editor. The automatic slot is set only
        // after a successful save, so it is not pointed at a file that was refused or failed; a
        // negative AutoNr means no slot.
        wt.NewTaskName = TaskFileInFolder(wt.NewTaskName);
        if (wt.NewTaskName.isEmpty())
            ErrorDialogAt(FEditor.MessagePos(), _("Invalid file name!"));
        else if (SaveAsNewTask(wt.NewTaskName) && wt.AutoNr >= 0)
            FHost.SetAutoTask(wt);
        FEditor.ShowBackupMode();
        FEditor.UpdateOptionControls();
        FEditor.UpdateDestInfo();
        FEditor.ChangeEditStatus(esNew);
    } else if (result == WizardToEditor) {
        ResetToNewTask();
    }
    return result;
}

void TTaskFiles::NewTaskItemClick()
{
    // An answer of 2 or more ends the command before the open task is touched. The other commands
    // that replace the open task test it the same way.
    if (FEditor.AskSaveChanges() >= 2)
        return;
    ApplyWizardTask(FEditor.DestinationText(FTask), FEditor.FtpDestinationChosen(FTask),
                    FTask.FtpPar);
}

// On entry taskName is the proposed name, or empty to derive one from the profile folder; on
// success it is the file written. It keeps its value on failure, as the dialogs work on a copy.
bool TTaskFiles::NewTbTask(QString& taskName)
{
    const QString documents = GetDocumentsDir();
    const QString tbDir = MailClientFolder();
    QString profileDir = DefaultMailProfileDir(tbDir);
    // The start folder falls back from the default profile to the mail client's folder and then to
    // the documents, so that the dialog opens on a folder that exists.
    if (profileDir.isEmpty() || !QFileInfo(profileDir).isDir())
        profileDir = QFileInfo(tbDir).isDir() ? tbDir : documents;
    if (!FEditor.BrowseDirectory(_("Select Thunderbird profile folder to be backed up"), true, true,
                                 documents, profileDir)
        || profileDir.isEmpty())
        return false;

    // The part from the first placeholder on is no real folder, so only the text before it can
    // serve as a start. If it begins with a volume label that no drive carries now, the documents
    // folder is used; otherwise the nearest existing parent is.
    const QString start = PathBeforePlaceholder(FTask.Destination);
    QString label, rest;
    QString dest;
    if (SplitVolumePath(start, label, rest) && FindDriveByLabel(label, 0).isEmpty())
        dest = documents;
    else
        dest = GetExistingParentDir(ResolvedVolumePath(start, false), documents);
    if (!FEditor.BrowseDirectory(_("Select destination directory"), true, true, documents, dest)
        || dest.isEmpty())
        return false;

    // A name proposed from the profile folder names a file in the task folder, nowhere else.
    QString name = taskName.isEmpty()
        ? AddPath(ActiveTaskDir, BareTaskFileName(WithoutTrailingDelimiter(profileDir)))
        : taskName;
    if (!SelectSaveName(name))
        return false;
    if (!WriteMailProfileTask(name, profileDir, dest))
        return false;
    taskName = name;
    return true;
}

// Writes the keys straight to the file and not through FTask, so the task open in the editor keeps
// its settings. The caller has to open the result to work with it.
bool TTaskFiles::WriteMailProfileTask(const QString& fileName, const QString& profileDir,
                                      const QString& dest)
{
    // Must precede CreateForWrite below, because the password to be asked for is stored in the
    // file that is about to be replaced.
    if (!MayOverwrite(fileName))
        return false;
    const QString profile = WithoutTrailingDelimiter(profileDir);
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(fileName, true);
        ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
        ini->WriteProgramInfo(u"Version"_s, GetVersionText(3, u"6.0"_s));
        const auto str
            = [&](const QString& key, const QString& v) { ini->WriteString(Global, key, v); };
        const auto num = [&](const QString& key, int v) { ini->WriteInteger(Global, key, v); };
        num(u"FtpBackup"_s, 0);
        str(u"Destination"_s, dest);
        str(u"Note"_s, u'#' + _("Thunderbird mail backup") + u'#');
        str(u"DriveId"_s, FTask.DriveId);
        for (const char* key : {"SendMail", "DeleteFile", "DeleteDirs", "Verify", "UseVss"})
            num(QString::fromLatin1(key), 0);
        num(u"Compress"_s, 1);
        num(u"CompressAsZip"_s, 1);
        str(u"NoCompTypes"_s, MailNoCompTypes);
        num(u"Encrypt"_s, 0);
        num(u"FixPassword"_s, 0);
        num(u"LogFile"_s, 1);
        str(u"LogName"_s, u"%taskname%.log"_s);
        num(u"Timespan"_s, 2);
        num(u"IgnoreDst"_s, 1);
        for (const char* key : {"AllowJunctions", "FollowJunctions", "ScanDirectories",
                                "NoWriteCache", "TimestampFile", "SkipUnavailDir", "DestMode",
                                "SyncMode", "UseRecycler", "CopySummary", "CopyPermissions"})
            num(QString::fromLatin1(key), 0);
        num(u"CreationTime"_s, 1);
        num(u"EmptyDirs"_s, 1);
        for (const char* key : {"ClearDest", "ArchBit", "UseArch", "OnlyArch"})
            num(QString::fromLatin1(key), 0);
        // Must match the number of source sections written below, here Dir000 and Dir001.
        num(u"DirCount"_s, 2);

        const QStringList masks = MailDirFilters.split(u',');
        // The numbers are padded to three digits: the six masks become Mask000 to Mask005, and
        // Count is 6.
        for (int i = 0; i < masks.size(); ++i)
            ini->WriteString(u"DirFilter"_s, u"Mask"_s + QString::number(i).rightJustified(3, u'0'),
                             masks[i]);
        ini->WriteInteger(u"DirFilter"_s, u"Count"_s, int(masks.size()));

        // The keys of a source are written in two parts because the filter keys between them
        // differ: Dir000 has a mode and a file list, Dir001 only a mode.
        const auto source = [&](const QString& s, const QString& path) {
            ini->WriteInteger(s, u"Enabled"_s, 1);
            ini->WriteString(s, u"Source"_s, path);
            ini->WriteString(s, u"Volume"_s, QString());
            ini->WriteInteger(s, u"Regular"_s, 0);
        };
        const auto rest = [&](const QString& s, const QString& exclude, const QString& dirFilter) {
            ini->WriteInteger(s, u"ExtRegular"_s, 0);
            ini->WriteInteger(s, u"ExtFilterMode"_s, 0);
            ini->WriteString(s, u"ExtFilter"_s, u"*"_s);
            ini->WriteInteger(s, u"Attributes"_s, 0);
            ini->WriteInteger(s, u"SyncCount"_s, 0);
            ini->WriteInteger(s, u"BackupMode"_s, 1);
            ini->WriteString(s, u"Exclude"_s, exclude);
            ini->WriteString(s, u"DirFilter"_s, dirFilter);
            ini->WriteInteger(s, u"IncludeDirs"_s, 0);
            ini->WriteInteger(s, u"SubCount"_s, 0);
        };
        source(u"Dir000"_s, profile);
        ini->WriteInteger(u"Dir000"_s, u"FilterMode"_s, 2);
        // The names are stored with "|" between them: "parent.lock|global-messages-db.sqlite".
        ini->WriteString(u"Dir000"_s, u"Filter"_s,
                         ReplaceChar(u"parent.lock,global-messages-db.sqlite"_s, u',', u'|'));
        rest(u"Dir000"_s, u"SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"_s, MailDirFilters);
        // The filter of Dir000 leaves this folder out, so it is not backed up twice. Here only its
        // "backup" subfolders are excluded.
        source(u"Dir001"_s, AddPath(profile, u"calendar-data"_s));
        ini->WriteInteger(u"Dir001"_s, u"FilterMode"_s, 0);
        rest(u"Dir001"_s, QString(), u"backup"_s);
        ini->Close();
    } catch (const EQvError&) {
        ErrorDialogAt(FEditor.MessagePos(), SafeFormat(_("Error saving task \"%s\"!"), {fileName}));
        return false;
    }
    return true;
}

void TTaskFiles::TbTaskItemClick()
{
    if (FEditor.AskSaveChanges() >= 2)
        return;
    FEditor.ShowDirectoriesPage();
    // The name of the open task is offered first. When there is none, NewTbTask derives one from
    // the profile folder.
    QString name = FTask.ActTaskName;
    if (!NewTbTask(name))
        return;
    OpenTaskFile(name, false);
    FEditor.ShowToolsPage();
    FEditor.ShowSelectionPage();
}

// Clears the old task before reading, so after a failure the editor holds a task without a name.
// The caller must have settled unsaved changes before.
bool TTaskFiles::OpenTaskFile(const QString& aName, bool aScan)
{
    FTask.SourceDirs.clear();
    // Without its sources the data must not keep the name of the task before: when this file is
    // gone before it is read, a save would write the empty list over that task.
    FTask.ActTaskName.clear();
    FEditor.UpdateTaskCaption(ctBuTask);
    if (!FTask.ReadTaskFile(aName, true, iaNone))
        return false;
    // Set only now, when the content belongs to this file; a save from here on goes back to it.
    FTask.ActTaskName = aName;
    AddToHistory(aName);
    FEditor.UpdateTaskCaption(ctBuTask);
    // With aScan all sources are scanned again, provided the task asks for it. Otherwise only the
    // selected entry is, and only when the program settings or its own update mark call for it,
    // which keeps opening a large task quick.
    if (aScan) {
        if (FTask.ScanDirs)
            FEditor.RescanSourceDirs(true, true);
    } else {
        const int selected = FEditor.SelectedSourceIndex(FTask);
        if (selected >= 0 && selected < int(FTask.SourceDirs.size())) {
            TExtensionList& entry = *FTask.SourceDirs[size_t(selected)];
            if (entry.Selected && (ProgramSettings.StartSettings.ScanOnStart || entry.DoUpdate))
                FEditor.ScanSourceDir(entry);
        }
        FEditor.UpdateTypeStatistics();
    }
    return true;
}

// Title and filter parts alternate, separated by "|": "Backup tasks|*.buj|all|*.*". Callers may
// replace the start folder and add a file name.
TTaskFileDialogs::TFileRequest TTaskFiles::FileRequest(const QString& title) const
{
    TTaskFileDialogs::TFileRequest r;
    r.Title = title;
    r.InitialDir = DialogDir();
    r.Filter = SafeFormat(_("Backup tasks|*.%s"), {TaskExt}) + u'|' + _("all|*.*");
    r.DefaultExt = TaskExt;
    return r;
}

// The folder of the open task as long as it exists, for instance not on a drive that has been
// removed; otherwise the task folder.
QString TTaskFiles::DialogDir() const
{
    const QString dir = QFileInfo(FTask.ActTaskName).path();
    if (!FTask.ActTaskName.isEmpty() && QFileInfo(dir).isDir())
        return dir;
    return ActiveTaskDir;
}

void TTaskFiles::OpenTaskDialog(const QString& aInitialDir)
{
    if (FEditor.AskSaveChanges() >= 2)
        return;
    TTaskFileDialogs::TFileRequest r = FileRequest(_("Select backup task"));
    r.InitialDir = aInitialDir;
    QString fileName;
    if (FDialogs.OpenFile(r, fileName) && !fileName.isEmpty())
        OpenTaskFile(fileName, false);
    FEditor.ShowToolsPage();
    FEditor.ShowSelectionPage();
}

void TTaskFiles::OpenDefaultItemClick()
{
    OpenTaskDialog(ActiveTaskDir);
}

void TTaskFiles::OpenTaskItemClick()
{
    OpenTaskDialog(DialogDir());
}

void TTaskFiles::LoadFromListClick(const QString& fileName)
{
    const QString name = ExpandTaskFileName(fileName, TaskExt);
    // Tested before the question about unsaved changes, so nobody has to answer it for a file that
    // is gone.
    if (QFileInfo(name).isFile()) {
        if (FEditor.AskSaveChanges() >= 2)
            return;
        OpenTaskFile(name, false);
        FEditor.ShowToolsPage();
        FEditor.ShowSelectionPage();
        return;
    }
    ErrorDialogAt(FEditor.MessagePos(), SafeFormat(_("File\n\"%s\"\nnot found!"), {name}));
    // The list may hold the task as it was passed in or relative to the task folder, so both forms
    // are removed.
    FRecent.RemString(fileName);
    FRecent.RemString(MakeRelativePath(ActiveTaskDir, name));
}

// Takes the proposed name and returns the chosen one. On cancel the argument is emptied, so a
// caller that still needs the old name must pass a copy.
bool TTaskFiles::SelectSaveName(QString& aFilename)
{
    TTaskFileDialogs::TFileRequest r = FileRequest(SaveTaskTitle());
    const QString dir = QFileInfo(aFilename).path();
    // Only a full path to an existing folder sets the start folder. For a plain name such as
    // "Docs.buj" the dialog opens in the task folder.
    r.InitialDir = !aFilename.isEmpty() && ContainsFullPath(aFilename) && QFileInfo(dir).isDir()
        ? dir
        : ActiveTaskDir;
    r.FileName = BareTaskFileName(aFilename);
    QString chosen;
    if (!FDialogs.SaveFile(r, chosen) || chosen.isEmpty()) {
        aFilename.clear();
        return false;
    }
    aFilename = chosen;
    return true;
}

// The result follows the order of the buttons: 0 retain, 1 edit, 2 clear, and -1 when the box was
// closed. Without a fixed password there is no question and the result is 0.
// ApplyFixedPasswordAction relies on these numbers.
int TTaskFiles::AskFixedPasswordAction()
{
    if (!FTask.FixPassword || FTask.CryptPwd.isEmpty())
        return 0;
    const int answer = AskChoice(
        FEditor.SaveAsButtonCorner(),
        _("Backup task") + u": "_s + QFileInfo(FTask.ActTaskName).fileName(),
        _("This task is using a fixed password for encryption!\nHow should the password be "
          "processed?"),
        mtConfirmation, {_("Retain"), _("Edit"), _("Clear")});
    return answer < 0 ? -1 : answer;
}

// An empty password means an unprotected file, and nothing is asked. A cancelled prompt counts as
// a wrong password.
bool TTaskFiles::AskTaskPassword(const QString& fileName, const QString& password)
{
    if (password.isEmpty())
        return true;
    QString given;
    return AskUnicodePassword(
               FEditor.MessagePos(), SaveTaskTitle(),
               SafeFormat(_("To overwrite the task file:\n%s\nrequires a password!"), {fileName}),
               given)
        && given == password;
}

// Compares with the password held in memory, so it fits only the file of the open task. For any
// other file MayOverwrite reads the password from that file. This method shows no error; the
// callers do.
bool TTaskFiles::CheckTaskPassword()
{
    return AskTaskPassword(FTask.ActTaskName, FTask.TaskPwd);
}

// Reports a refusal itself, so callers just return. A name that is no regular file passes without
// a question.
bool TTaskFiles::MayOverwrite(const QString& fileName)
{
    // Only a task file can hold a password (and reading a pipe would never end).
    if (!QFileInfo(fileName).isFile())
        return true;
    const TMemIniFile target(fileName);
    const QString password
        = DecryptStoredPassword(target.ReadString(Global, u"TaskPwd"_s, QString()));
    if (AskTaskPassword(fileName, password))
        return true;
    ErrorDialogAt(FEditor.MessagePos(), Unauthorized());
    return false;
}

// Writes back to the file the task came from, so ActTaskName must not be empty. Unlike
// SaveAsNewTask it keeps the backup counter.
void TTaskFiles::SaveCurrentTask()
{
    if (!CheckTaskPassword()) {
        ErrorDialogAt(FEditor.MessagePos(), Unauthorized());
        return;
    }
    // After a failed write the edit status is not set to saved, so the changes still count as
    // unsaved.
    if (!FTask.WriteTaskFile(FTask.ActTaskName))
        return;
    FEditor.ChangeEditStatus(esSaved);
    FEditor.ShowToolsPage();
    FEditor.ShowSelectionPage();
}

// Any action other than 1 and 2 changes nothing. If the dialog for a new password is cancelled,
// the old password stays. Clearing also drops FixPassword, so that no task claims a fixed password
// it lacks.
void TTaskFiles::ApplyFixedPasswordAction(int action)
{
    if (action == 1) {
        QString pwd;
        if (FDialogs.NewPassword(FEditor.SaveAsButtonCorner(), _("File encryption"),
                                 ProgramSettings.OtherSettings.MinPwdLength, pwd))
            FTask.CryptPwd = pwd;
    } else if (action == 2) {
        FTask.CryptPwd.clear();
        FTask.FixPassword = false;
    }
}

void TTaskFiles::ConfirmAndSaveTask(bool aAskPwd)
{
    QString name = FTask.ActTaskName;
    // Asked first but applied only after the name has been chosen, so cancelling the validation or
    // the file dialog leaves the password as it was.
    const int action = aAskPwd ? AskFixedPasswordAction() : 0;
    if (action < 0)
        return;
    if (!TTaskChecks(FTask, FEditor).ValidateTask(_("Do you really want to save this task?"))
        || !SelectSaveName(name))
        return;
    ApplyFixedPasswordAction(action);
    if (SameFileName(name, FTask.ActTaskName)) {
        SaveCurrentTask();
        return;
    }
    std::vector<int> slotList;
    bool replaceSlots = false;
    // The slots are collected under the old name before saving, because SaveAsNewTask changes
    // ActTaskName. The message counts from 1: indexes 0 and 2 are shown as "1,3".
    for (int i = FHost.AutoTaskIndexOf(FTask.ActTaskName, 0); i >= 0;
         i = FHost.AutoTaskIndexOf(FTask.ActTaskName, i + 1))
        slotList.push_back(i);
    if (!slotList.empty()) {
        QStringList numbers;
        for (int i : slotList)
            numbers << QString::number(i + 1);
        if (ConfirmDialogAt(
                FEditor.MessagePos(),
                SafeFormat(_("The task \"%s\" is used for automatic backup %s.\nDo "
                             "you want to replace it by the new task \"%s\"?"),
                           {MakeRelativePath(ActiveTaskDir, FTask.ActTaskName), numbers.join(u','),
                            MakeRelativePath(ActiveTaskDir, name)})))
            replaceSlots = true;
    }
    // The new file is not protected by the password of the old one.
    const QString oldPwd = FTask.TaskPwd;
    const QString oldName = FTask.ActTaskName;
    FTask.TaskPwd.clear();
    // Refused by the target's password, the open task stays as it was, and so do the slots: they
    // must not be handed a protected task that was not written.
    if (!SaveAsNewTask(name) && FTask.ActTaskName == oldName) {
        FTask.TaskPwd = oldPwd;
        return;
    }
    if (replaceSlots)
        for (int i : slotList)
            FHost.ReplaceAutoTask(i, name, TaskBaseName(name));
}

// Returns false both when the target's password was refused and when writing failed. Callers tell
// them apart by ActTaskName, which keeps the old name only after a refusal.
bool TTaskFiles::SaveAsNewTask(const QString& aName)
{
    if (!SameFileName(aName, FTask.ActTaskName) && !MayOverwrite(aName))
        return false;
    // Set before writing, so that the new file starts its own count of versions.
    FTask.BackupCount = 1;
    const bool written = FTask.WriteTaskFile(aName);
    // After an error the task keeps the new name.
    FTask.ActTaskName = aName;
    if (!written)
        return false;
    AddToHistory(aName);
    FHost.AddBackupTask(aName);
    FEditor.UpdateTaskCaption(ctBuTask);
    FEditor.ChangeEditStatus(esSaved);
    FEditor.ShowToolsPage();
    return true;
}

void TTaskFiles::SaveTaskItemClick()
{
    if (!TTaskChecks(FTask, FEditor).ValidateTask(_("Do you really want to save this task?")))
        return;
    if (FTask.ActTaskName.isEmpty()) {
        ConfirmAndSaveTask(false);
        return;
    }
    const int attr = FileGetAttr(FTask.ActTaskName, true);
    // The sign is tested first because a negative result means that the attributes could not be
    // read, and in a value like -1 the read-only bit is set too.
    if (attr >= 0 && (attr & faReadOnly) != 0) {
        InfoDialogAt(FEditor.MessagePos(),
                     _("The loaded task file is read only, save task using another name!"));
        ConfirmAndSaveTask(true);
        return;
    }
    SaveCurrentTask();
}

void TTaskFiles::SaveTaskAsItemClick()
{
    ConfirmAndSaveTask(true);
}

// The sources are added to those of the open task, which thereby counts as changed; its file is
// not written here.
void TTaskFiles::ImportItemClick()
{
    QString fileName;
    if (!FDialogs.OpenFile(FileRequest(_("Import directories from other task")), fileName)
        || fileName.isEmpty())
        return;
    // Only the sources of the other file are read: the open task keeps its names, or its log and
    // progress would carry the other task's name.
    const QString actName = FTask.ActTaskName;
    const QString loadedName = FTask.LoadedTaskName;
    const bool read = FTask.ReadTaskFile(fileName, false, iaNone);
    FTask.ActTaskName = actName;
    FTask.LoadedTaskName = loadedName;
    if (!read)
        return;
    AddToHistory(fileName);
    FEditor.ShowFileTotals();
    FEditor.ChangeEditStatus(esChanged);
}

void TTaskFiles::ExportItemClick()
{
    // The list has the order of SourceDirs, so the position of a tick is also the position of the
    // entry: ticks on the first and third give the order {0, 2}.
    QStringList items;
    for (const auto& entry : FTask.SourceDirs)
        items << FEditor.GetDirDisplayText(*entry);
    QList<bool> ticked(items.size(), false);
    if (!FDialogs.SelectListEntries(FEditor.StartButtonCorner(),
                                    _("Select directories to be exported"),
                                    _("A new backup task containing all selected directories "
                                      "will be created"),
                                    _("Directories:"), items, ticked))
        return;
    std::vector<int> order;
    for (int i = 0; i < int(ticked.size()) && i < int(FTask.SourceDirs.size()); ++i)
        if (ticked[i])
            order.push_back(i);
    if (order.empty()) {
        ErrorDialogAt(FEditor.MessagePos(), _("No directories selected!"));
        return;
    }
    const int action = AskFixedPasswordAction();
    if (action < 0)
        return;
    TTaskFileDialogs::TFileRequest r = FileRequest(_("Save as new task for selected directories"));
    QString fileName;
    const bool chosen = FDialogs.SaveFile(r, fileName) && !fileName.isEmpty();
    // The password choice is the open task's and holds also when the dialog was cancelled.
    if (action > 0)
        ApplyFixedPasswordAction(action);
    if (!chosen)
        return;
    // The open task's own file is guarded by the password in memory, any other by the one stored
    // in it. ActTaskName stays the same, so the editor goes on with the whole task and not with
    // the exported part.
    if (SameFileName(fileName, FTask.ActTaskName)) {
        if (!CheckTaskPassword()) {
            ErrorDialogAt(FEditor.MessagePos(), Unauthorized());
            return;
        }
    } else if (!MayOverwrite(fileName)) {
        return;
    }
    (void)FTask.WriteTaskFile(fileName, order, true); // it reports its own errors
}

// Changes only the task in memory; the file keeps its count until the task is saved.
void TTaskFiles::ResetCountItemClick()
{
    if (ConfirmDialogAt(FEditor.MessagePos(), _("Reset backup version count?")))
        FTask.BackupCount = 1;
}

void TTaskFiles::AddToHistory(const QString& fileName)
{
    AddTaskToHistory(FRecent, fileName);
}

} // namespace qv
