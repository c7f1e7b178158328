// What the logic of the tool windows (restore, verify, cleanup) shares apart from their runs:
// the reading and writing of their own settings, the caption and the edit status, the save
// question and the open and save dialogs of their task files, the task a scheduled start gets,
// the small dialogs their handlers open (account, log, mail, drive identifier, filter, fixed
// password, folder picker, FTP settings), and their entries: the window made on first use, the
// unattended start that nothing escapes, and program control's tool entries passed on from one
// tool to the next. What differs between the tools (texts, positions, the routines that read
// and write a task) comes in as parameters.
#pragma once

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "shell/ToolEntries.h"
#include "task/MailData.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

class TMemIniFile;
class TRestoreDialogs;
class TRestoreHost;
class TUnicodeIniFile;
struct TFtpParams;
enum TMainPage : int;

// --- settings

// The program settings file a tool window reads: IniName, or the file of that name beside the
// program when only that one exists; empty when there is neither.
QString ExistingToolSettingsFile(const QString& iniName);
// Reads that file through Read; a file that cannot be read leaves the start values, with the
// error in the program log.
void ReadToolSettings(const QString& iniName, const std::function<void(const TMemIniFile&)>& read);
// Writes the settings into IniName (nothing without one) through Write; a failure is shown in
// an error box.
void WriteToolSettings(const QString& iniName, const std::function<void(TUnicodeIniFile&)>& write);

// --- caption and edit status

// The program's title, " - " + Title and, with a task file, its name without extension in
// brackets.
QString ToolTaskCaption(const QString& title, const QString& fileName);

// Caption := the caption of Title for FileName, shown by View when there is one.
template<class TView>
void ShowToolCaption(TView* view, QString& caption, const QString& title, const QString& fileName)
{
    caption = ToolTaskCaption(title, fileName);
    if (view)
        view->SetCaption(caption);
}

// Status := Value; the view's save button is enabled exactly while it is esChanged.
template<class TView> void ShowToolEditStatus(TView* view, TEditStatus& status, TEditStatus value)
{
    status = value;
    if (view)
        view->SetSaveEnabled(value == esChanged);
}

// --- task files

// The save question asked at Pos before a task with unsaved changes (Status esChanged) is given
// up: "Save changed task to "%s"?" with JobName, or for a task without a file SaveTitle
// followed by "?", No the default. Yes saves through Save (as the save button does); No marks a
// task with a file saved (MarkSaved). 0: saved or nothing to save; 1: not saved (No, for a task
// without a file); 2: cancelled, or the save failed or was cancelled.
int QuerySaveToolTask(TEditStatus status, const QString& jobName, const QString& saveTitle,
                      QPoint pos, const std::function<bool()>& save,
                      const std::function<void()>& markSaved);
// Once the save question (QuerySave) lets the current task go, the open dialog titled Title in
// the task folder, proposing JobName; the chosen file is read by Read. True with that file in
// FileName when it was read.
bool OpenToolTaskFile(TRestoreDialogs* dialogs, const QString& title, const QString& jobName,
                      const std::function<int()>& querySave,
                      const std::function<bool(const QString&)>& read, QString& fileName);
// The save dialog titled Title in the task folder, proposing JobName relative to it; the chosen
// file is written by Write. True with that file in FileName when it was written.
bool SaveToolTaskAs(TRestoreDialogs* dialogs, const QString& title, const QString& jobName,
                    const std::function<bool(const QString&)>& write, QString& fileName);
// The task a scheduled start gets. "Use current settings?" confirmed: the task saved, to
// JobName when it was loaded from there (Save), else through the save dialog (SaveAs);
// otherwise a task file opened (Open). True when there is a task file.
bool ToolTaskForSchedule(bool loadedTask, const QString& jobName,
                         const std::function<bool(const QString&)>& save,
                         const std::function<bool()>& saveAs, const std::function<bool()>& open);

// --- the dialogs of the handlers; each is true when confirmed, with the values changed only
// then (none without dialogs)

// The account dialog titled Title for the connection to Location.
bool EditToolAccount(TRestoreDialogs* dialogs, const QString& title, const QString& location,
                     QString& user, QString& pwd);
// The log dialog at Pos: for a loaded task the log mode and the task's log name, else the mode.
bool EditToolLog(TRestoreDialogs* dialogs, QPoint pos, bool loadedTask, int& protMode,
                 QString& logName);
// The log of the task file JobName (its log name expanded, a relative name in the log folder)
// in the host's log viewer.
void ShowToolLog(TRestoreHost& host, const QString& taskLogName, const QString& jobName);
// The caption of the mail dialog: TaskKind ("Verify task") + ": " + the task's file name
// without extension.
QString ToolMailCaption(const QString& taskKind, const QString& jobName);
// The mail dialog titled Caption on Mode and Data.
bool EditToolMail(TRestoreDialogs* dialogs, const QString& caption, TMailMode& mode,
                  TMailData& data);
// "Send mail" clicked: unchecked, no mail; checked while there is none, the mail dialog
// starting with "always", no mail when it is cancelled.
void ToolMailCheck(TRestoreDialogs* dialogs, const QString& caption, bool checked, TMailMode& mode,
                   TMailData& data);
// The drive identifier's dialog at Pos; the identifier always keeps its placeholder '?'.
bool EditDriveIdent(TRestoreDialogs* dialogs, QPoint pos, QString& driveIdent);
// The filter dialog titled Title with Desc on the task's stored filter (an empty or refused
// text matches everything); on OK the filter as it was confirmed.
bool EditToolFilter(TRestoreDialogs* dialogs, const QString& title, const QString& desc,
                    bool& regular, TFilterMode& mode, QString& text);
// The fixed password ("Use fixed password", the program's minimum length).
bool EnterFixedPassword(TRestoreDialogs* dialogs, QString& pwd);
// The folder picker titled Title starting at the nearest existing folder of Dir (the documents
// folder by default); the chosen folder in Dir.
bool BrowseNearestFolder(TRestoreDialogs* dialogs, const QString& title, QString& dir);
// Location between its drive and its volume-label form; false, and Location unchanged, when
// it is empty or cannot be converted (an error box has then been shown).
bool ToggleLocationVolume(QString& location);
// Whether the FTP kind is taken: asked for (AFtp) and, when Ask, confirmed in the FTP settings
// dialog on FtpPar.
bool FtpKindAccepted(bool aFtp, bool ask, TRestoreDialogs* dialogs, TFtpParams& ftpPar);

// --- entries

// The one window of a tool as its entries hold it: made on first use from the window the
// installed factory gives (MakeWindow), or else as the window's logic alone, and then given its
// services and settings by Wire.
template<class TSetup, class TWindow> class TToolWindowSlot
{
public:
    TSetup* Setup() const { return FSetup; }

    template<class TMake, class TWire> TSetup& Get(TMake makeWindow, TWire wire)
    {
        if (!FSetup) {
            FWindow = makeWindow();
            if (FWindow) {
                FSetup = &FWindow->WindowSetup();
            } else {
                FOwnSetup = std::make_unique<TSetup>();
                FSetup = FOwnSetup.get();
            }
            wire(*FSetup);
        }
        return *FSetup;
    }

private:
    std::unique_ptr<TWindow> FWindow;
    std::unique_ptr<TSetup> FOwnSetup;
    TSetup* FSetup = nullptr;
};

// Runs an unattended start so that nothing escapes it: what does ends it as failed, with
// "*** " + FailText + " (" + the error + ")" in the program log and exit status exRunErrors.
TBuResult RunToolEntry(TRestoreHost& host, const QString& failText,
                       const std::function<TBuResult()>& run);

// Program control's tool entries with the tasks of Kind served by the subclass; the other kinds
// go to Next (null: the defaults of TToolEntries). Resetting the positions and saving the
// settings reach Next first, then the subclass.
class TChainedToolEntries : public TToolEntries
{
public:
    TChainedToolEntries(TMainPage kind, TToolEntries* next);
    TBuResult RunTask(TMainPage kind, const QString& taskFile, int wait, int selAction,
                      TInteraction iaMode) override;
    QString NewTask(TMainPage kind, const QString& buTask) override;
    QString EditTask(TMainPage kind, const QString& taskFile) override;
    void ResetPositions() override;
    void SaveSettings() override;

protected:
    virtual TBuResult RunOwnTask(const QString& taskFile, int wait, int selAction,
                                 TInteraction iaMode)
        = 0;
    virtual QString NewOwnTask(const QString& buTask) = 0;
    virtual QString EditOwnTask(const QString& taskFile) = 0;
    virtual void ResetOwnPosition() = 0;
    virtual void SaveOwnSettings() = 0;

private:
    TMainPage FKind;
    TToolEntries* FNext;
};

} // namespace qv
