/*
 * Carries a tool window's handlers from a click to the dialog, settings file or task file behind
 * it, with the tool's own steps passed in as callbacks. Where a dialog is needed, a null dialogs
 * pointer counts as a declined one. Opening a task runs the save question first, then the file
 * dialog, then the read, and stops at the first step that fails. Program control's calls travel
 * along a linked chain of entries until a link serves the requested kind. Nothing is remembered
 * here between calls except each link's kind and successor.
 */
#include "restore/ToolSetupParts.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "restore/ToolRunReports.h"
#include "restore/ToolTaskKeys.h"
#include "shell/MainProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

// --- settings

QString ExistingToolSettingsFile(const QString& iniName)
{
    if (iniName.isEmpty())
        return QString();
    if (QFileInfo::exists(iniName))
        return iniName;
    // An installation that keeps its settings beside the program.
    const QString beside
        = QDir(QCoreApplication::applicationDirPath()).filePath(QFileInfo(iniName).fileName());
    // Only the last part of the given path is kept: for "/a/b/tool.ini" and a program in "/opt/p"
    // the second candidate is "/opt/p/tool.ini".
    return QFileInfo::exists(beside) ? beside : QString();
}

// Only an EQvError ends here; any other exception raised by read goes on to the caller.
void ReadToolSettings(const QString& iniName, const std::function<void(const TMemIniFile&)>& read)
{
    const QString name = ExistingToolSettingsFile(iniName);
    if (name.isEmpty())
        return;
    try {
        const auto ini = TUnicodeIniFile::CreateForRead(name);
        read(*ini);
    } catch (const EQvError& e) {
        // Settings that cannot be read leave the start values.
        WriteProgramLog(e.Message());
    }
}

// Writes to the given name itself, even when the settings were read from the file beside the
// program. Once that file exists, later reads prefer it.
void WriteToolSettings(const QString& iniName, const std::function<void(TUnicodeIniFile&)>& write)
{
    if (iniName.isEmpty())
        return;
    try {
        const auto ini = TUnicodeIniFile::CreateForWrite(iniName, false);
        write(*ini);
        // Closed inside the try, so that an EQvError raised while closing is shown as well. If
        // write throws, this line is not reached.
        ini->Close();
    } catch (const EQvError& e) {
        ErrorDialog(e.Message());
    }
}

// --- caption and edit status

QString ToolTaskCaption(const QString& title, const QString& fileName)
{
    // Only the last extension is dropped: "/t/daily.home.rst" shows as "daily.home".
    return MakeCaption(title, QFileInfo(fileName).completeBaseName());
}

// --- task files

int QuerySaveToolTask(TEditStatus status, const QString& jobName, const QString& saveTitle,
                      QPoint pos, const std::function<bool()>& save,
                      const std::function<void()>& markSaved)
{
    if (status != esChanged)
        return 0;
    const QString msg = jobName.isEmpty()
        ? saveTitle + u'?'
        : SafeFormat(_("Save changed task to \"%s\"?"), {jobName});
    switch (YesNoCancelDialogAt(pos, msg, mbNo)) {
    case mrYes:
        // What was not saved is not given up: a failed or cancelled save stops.
        return save() ? 0 : 2;
    case mrNo:
        // A new task keeps its changed status here, because markSaved is not called. The separate
        // result 1 tells the caller that the changes still exist only in the window.
        if (jobName.isEmpty())
            return 1;
        markSaved();
        return 0;
    // Every answer other than Yes and No counts as a cancel, so nothing is lost by dismissing the
    // question.
    default:
        return 2;
    }
}

bool OpenToolTaskFile(TRestoreDialogs* dialogs, const QString& title, const QString& jobName,
                      const std::function<int()>& querySave,
                      const std::function<bool(const QString&)>& read, QString& fileName)
{
    // Results 0 and 1 both go on; a new task declined for saving is replaced only once another
    // file has been read.
    if (querySave() == 2)
        return false;
    // The caller's fileName is overwritten before the dialog opens, so its content means something
    // only when the result is true.
    fileName = jobName;
    if (!dialogs || !dialogs->OpenTaskFile(title, ActiveTaskDir, fileName))
        return false;
    return read(fileName);
}

bool SaveToolTaskAs(TRestoreDialogs* dialogs, const QString& title, const QString& jobName,
                    const std::function<bool(const QString&)>& write, QString& fileName)
{
    // After a cancel fileName may hold this relative proposal and not jobName, so callers must
    // check the result before using it.
    fileName = jobName.isEmpty() ? QString() : MakeRelativePath(ActiveTaskDir, jobName);
    if (!dialogs || !dialogs->SaveTaskFile(title, ActiveTaskDir, fileName))
        return false;
    return write(fileName);
}

bool ToolTaskForSchedule(bool loadedTask, const QString& jobName,
                         const std::function<bool(const QString&)>& save,
                         const std::function<bool()>& saveAs, const std::function<bool()>& open)
{
    if (!ConfirmDialog(_("Use current settings?")))
        return open();
    // A name alone is not enough: a task that has a jobName but was not loaded still goes through
    // the save dialog.
    return loadedTask && !jobName.isEmpty() ? save(jobName) : saveAs();
}

// --- the dialogs of the handlers

bool EditToolAccount(TRestoreDialogs* dialogs, const QString& title, const QString& location,
                     QString& user, QString& pwd)
{
    const QString hint = _("User account for connection to") + u'\n' + location;
    // user and pwd go to the dialog directly, without a local copy, so leaving them unchanged on a
    // cancel is up to the dialog.
    return dialogs && dialogs->EditAccount(title, hint, user, pwd);
}

bool EditToolLog(TRestoreDialogs* dialogs, QPoint pos, bool loadedTask, int& protMode,
                 QString& logName)
{
    if (!dialogs)
        return false;
    // For a task that was not loaded, logName is not passed on and keeps its value.
    return loadedTask ? dialogs->EditLogSettings(pos, protMode, logName)
                      : dialogs->EditLogMode(pos, protMode);
}

void ShowToolLog(TRestoreHost& host, const QString& taskLogName, const QString& jobName)
{
    host.ShowLog(ExpandLogNameInLogDir(taskLogName, jobName, true));
}

QString ToolMailCaption(const QString& taskKind, const QString& jobName)
{
    return taskKind + u": "_s + QFileInfo(jobName).completeBaseName();
}

bool EditToolMail(TRestoreDialogs* dialogs, const QString& caption, TMailMode& mode,
                  TMailData& data)
{
    // Only the mode is edited as a copy; data is handed to the dialog itself.
    TMailMode edited = mode;
    if (!dialogs || !dialogs->EditMailSettings(caption, data, edited))
        return false;
    mode = edited;
    return true;
}

void ToolMailCheck(TRestoreDialogs* dialogs, const QString& caption, bool checked, TMailMode& mode,
                   TMailData& data)
{
    if (!checked) {
        // Only the mode is reset. The mail data stays, so ticking the box again opens the dialog
        // with it.
        mode = mmNone;
    } else if (mode == mmNone) {
        // The dialog starts from a copy with mail switched on, while mode stays mmNone until the
        // answer is known. A box ticked while a mode is already set changes nothing and opens no
        // dialog.
        TMailMode edited = mmAlways;
        mode = EditToolMail(dialogs, caption, edited, data) ? edited : mmNone;
    }
}

bool EditDriveIdent(TRestoreDialogs* dialogs, QPoint pos, QString& driveIdent)
{
    QString text = WithDrivePlaceholder(driveIdent);
    if (!dialogs
        || !dialogs->EnterText(pos, _("Drive identifier"),
                               _("Use ? as placeholder for drive letter"), text))
        return false;
    // Completed a second time because the user may have deleted the placeholder: "disk" typed here
    // becomes "disk?".
    driveIdent = WithDrivePlaceholder(text);
    return true;
}

bool EditToolFilter(TRestoreDialogs* dialogs, const QString& title, const QString& desc,
                    bool& regular, TFilterMode& mode, QString& text)
{
    TTextFilter filter(true, true);
    (void)ApplyTaskFilter(filter, regular, mode, text);
    if (!dialogs || !dialogs->EditTextFilter(title, desc, filter))
        return false;
    regular = filter.Regular();
    mode = filter.Mode();
    text = filter.Filter();
    return true;
}

bool EnterFixedPassword(TRestoreDialogs* dialogs, QString& pwd)
{
    // Starts empty, so the dialog is not given the present password, which also survives a cancel.
    QString entered;
    if (!dialogs
        || !dialogs->NewPassword(_("Use fixed password"), entered,
                                 ProgramSettings.OtherSettings.MinPwdLength))
        return false;
    pwd = entered;
    return true;
}

bool BrowseNearestFolder(TRestoreDialogs* dialogs, const QString& title, QString& dir)
{
    // Works on a copy, so that a cancel keeps the path in dir even when that folder does not
    // exist.
    QString chosen = GetExistingParentDir(dir, GetDocumentsDir());
    if (!dialogs || !dialogs->BrowseDirectory(title, QString(), chosen))
        return false;
    dir = chosen;
    return true;
}

bool ToggleLocationVolume(QString& location)
{
    if (location.isEmpty())
        return false;
    // An empty answer follows an error box: the location stays as it was.
    const QString toggled = ToggleVolumePath(location);
    if (toggled.isEmpty())
        return false;
    location = toggled;
    return true;
}

bool FtpKindAccepted(bool aFtp, bool ask, TRestoreDialogs* dialogs, TFtpParams& ftpPar)
{
    // The order of the tests matters: without aFtp no dialog opens, and without ask the kind is
    // accepted even when dialogs is null.
    return aFtp && (!ask || (dialogs && dialogs->EditFtpSettings(ftpPar)));
}

// --- entries

TBuResult RunToolEntry(TRestoreHost& host, const QString& failText,
                       const std::function<TBuResult()>& run)
{
    try {
        return run();
    } catch (const std::exception& e) {
        // What escaped the run (its task or log file) ends it as failed, never the caller.
        WriteProgramLog(u"*** "_s + failText + u" ("_s + QString::fromUtf8(e.what()) + u')');
        // Set only for an escaped exception; a failure that run reports by its result passes
        // through with whatever exit code it set itself.
        host.SetExitCode(exRunErrors);
        return brError;
    }
}

// The next link is only pointed to and not owned, so it must outlive this object.
TChainedToolEntries::TChainedToolEntries(TMainPage kind, TToolEntries* next)
    : FKind(kind)
    , FNext(next)
{
}

TBuResult TChainedToolEntries::RunTask(TMainPage kind, const QString& taskFile, int wait,
                                       int selAction, TInteraction iaMode)
{
    if (kind == FKind)
        return RunOwnTask(taskFile, wait, selAction, iaMode);
    // The qualified call reaches the base class's default. Unqualified, it would be a virtual call
    // back into this method and recurse without end.
    return FNext ? FNext->RunTask(kind, taskFile, wait, selAction, iaMode)
                 : TToolEntries::RunTask(kind, taskFile, wait, selAction, iaMode);
}

QString TChainedToolEntries::NewTask(TMainPage kind, const QString& buTask)
{
    if (kind == FKind)
        return NewOwnTask(buTask);
    // Passed on with the kind unchanged, so that each following link can compare it with its own.
    return FNext ? FNext->NewTask(kind, buTask) : TToolEntries::NewTask(kind, buTask);
}

QString TChainedToolEntries::EditTask(TMainPage kind, const QString& taskFile)
{
    if (kind == FKind)
        return EditOwnTask(taskFile);
    return FNext ? FNext->EditTask(kind, taskFile) : TToolEntries::EditTask(kind, taskFile);
}

// Each link forwards before it acts, so in a chain of these objects the last one resets first and
// the base default runs once, ahead of them all.
void TChainedToolEntries::ResetPositions()
{
    if (FNext)
        FNext->ResetPositions();
    else
        TToolEntries::ResetPositions();
    ResetOwnPosition();
}

void TChainedToolEntries::SaveSettings()
{
    // An exception from a later link leaves before SaveOwnSettings, so this link's settings are
    // then not saved.
    if (FNext)
        FNext->SaveSettings();
    else
        TToolEntries::SaveSettings();
    SaveOwnSettings();
}

} // namespace qv
