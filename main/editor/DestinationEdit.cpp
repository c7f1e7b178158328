/*
 * Handles the destination of the task: the choice between folder and FTP server, the folder text
 * with its placeholders and history, the hint about volume and free space, and the drive
 * identifier. User actions write to the task, update the view if there is one, and mark the task
 * changed. UpdateDestInfo then brings the page, the hint and the option availability into line
 * with the task. Free space of a server is asked for in the background, and at most one such query
 * is kept as current. View and dialogs may be missing, in which case the texts come from the task
 * and FHistory.
 */
#include "editor/DestinationEdit.h"

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/WinDevUtils.h"
#include "base/WinShell.h"
#include "editor/EditorSettings.h"
#include "editor/MethodSettings.h"
#include "editor/SourceList.h"
#include "platform/Gettext.h"
#include "shell/TaskSummary.h"
#include "task/FtpParams.h"
#include "task/TaskData.h"

#include <QDir>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The query of the main window's backup page: a thread of its own that frees itself.
std::function<void()> StartNetVolQuery(const QString& path, TDestSpaceEnd onEnd)
{
    // The thread frees itself, so only a QPointer is kept. It turns null once the thread object is
    // gone, and calling the returned function after that does nothing.
    QPointer<TNetGetVolThread> thread = TNetGetVolThread::Create(
        path, nullptr, [onEnd = std::move(onEnd)](TNetGetVolThread& sender) {
            onEnd(sender.fSuccess, sender.nFree, sender.nTotal);
        });
    return [thread] {
        if (thread)
            thread->Abandon();
    };
}

QString DocumentsFolder()
{
    const QString docs = GetMyDocumentsFolder();
    return docs.isEmpty() ? QDir::homePath() : docs;
}

} // namespace

TDestinationEdit::TDestinationEdit(TBackupEditor& editor)
    : StartFreeSpaceQuery(StartNetVolQuery)
    , FEditor(editor)
{
}

TDestinationEdit::~TDestinationEdit()
{
    // The pending answer holds a plain pointer to the view, so it must be cut off before this
    // object goes.
    AbandonFreeSpaceQuery();
}

void TDestinationEdit::SetView(TDestinationView* view)
{
    // A free-space answer still on its way belongs to the panel it was asked for.
    AbandonFreeSpaceQuery();
    FView = view;
}

void TDestinationEdit::AbandonFreeSpaceQuery()
{
    // Dropping the token comes first: it is what makes a late answer return without touching the
    // view, even if the thread can no longer be stopped.
    FQueryToken.reset();
    if (FAbandonQuery) {
        // The function is moved out and the member cleared before the call, so a nested call finds
        // nothing left to abandon.
        const std::function<void()> abandon = std::move(FAbandonQuery);
        FAbandonQuery = nullptr;
        abandon();
    }
}

void TDestinationEdit::SetDialogs(TDestinationDialogs* dialogs)
{
    FDialogs = dialogs;
}

void TDestinationEdit::SetFolderField(TFolderFieldView* field)
{
    FField = field;
}

void TDestinationEdit::Changed()
{
    // Marks the task changed at once. Unlike the editor's SetChanged it does not look at
    // visibility or UpdateBusy and does not refresh the destination information.
    FEditor.ChangeEditStatus(esChanged);
}

void TDestinationEdit::SetDestination(const QString& text)
{
    FEditor.Task().Destination = text;
    if (FView)
        FView->SetDestText(text);
}

// --- the kind of destination

void TDestinationEdit::ChangeBufferSize(int from, int to)
{
    // Only a buffer the program chose follows the kind of destination; one the user set for
    // this task stays.
    int& size = FEditor.Task().TaskBufferSize;
    // If, say, from is 32 and to is 64, a size of 32 becomes 64 while 128 stays. The reference
    // writes straight into the task.
    if (size == from)
        size = to;
}

bool TDestinationEdit::SwitchDestinationPage(bool ftpPage, bool askFtp)
{
    TTaskData& task = FEditor.Task();
    const TDestPage page = ftpPage ? dpFtp : dpWin;
    bool result = true;
    // If the view already shows the wanted page, the task is left alone and the result is true.
    // Without a view every call counts as a switch.
    if (!FView || FView->DestPage() != page) {
        const TQvCopySettings& copy = ProgramSettings.CopySettings;
        if (!ftpPage) {
            // Only leaving FTP is a change; showing the folder page for a task that is already
            // local is not.
            if (task.BuFtp)
                Changed();
            task.BuFtp = false;
            ChangeBufferSize(copy.FTPBufferSize, copy.BufferSize);
        } else {
            task.BuFtp = true;
            // Incomplete settings bring up the dialog even when askFtp is false, since FTP cannot
            // be used without host and user name.
            if (task.FtpPar.Host.isEmpty() || task.FtpPar.Username.isEmpty() || askFtp) {
                if (FDialogs && FDialogs->EditFtpSettings(task.FtpPar, 0)) {
                    if (FView)
                        FView->ShowFtpText(FtpUrl(task.FtpPar));
                    Changed();
                } else {
                    // Cancelling, or having no dialogs, takes the switch back before the buffer
                    // size is touched, and is the one case that returns false.
                    task.BuFtp = false;
                    result = false;
                }
            }
            if (task.BuFtp)
                ChangeBufferSize(copy.BufferSize, copy.FTPBufferSize);
        }
    }
    // The requested page is shown even after a refusal; rbFtpClick then leads back to the folder
    // page.
    if (FView)
        FView->ShowDestPage(page);
    return result;
}

void TDestinationEdit::rbWinClick()
{
    SwitchDestinationPage(false, false);
    FEditor.View().ShowMainPage(epDirectories);
    UpdateDestInfo();
}

void TDestinationEdit::rbFtpClick()
{
    // A real click always offers the FTP settings. While the pages are being filled it does so
    // only if host or user name is missing.
    if (SwitchDestinationPage(true, !FEditor.UpdateBusy)) {
        FEditor.View().ShowMainPage(epDirectories);
        UpdateDestInfo();
        return;
    }
    // Cancelled: back to the folder, as a click on "Local or network" would do.
    if (FView)
        FView->CheckDestKind(false);
    rbWinClick();
}

// --- choosing the folder

void TDestinationEdit::btnDestDirClick()
{
    TTaskData& task = FEditor.Task();
    if (task.BuFtp) {
        if (!FDialogs || !FDialogs->EditFtpSettings(task.FtpPar, 0))
            return;
        task.BuFtp = true;
        if (FView)
            FView->ShowFtpText(FtpUrl(task.FtpPar));
        Changed();
        UpdateDestInfo();
        return;
    }
    FEditor.View().ShowMainPage(epDirectories);
    const QString docs = DocumentsFolder();
    // A folder with a placeholder in its name does not exist yet, so browsing starts from the part
    // before it.
    QString dir = PathBeforePlaceholder(FView ? FView->DestText() : task.Destination);
    QString label;
    const int resolved = ResolveVolumePath(dir, label, true);
    const bool volumePath = resolved == 1;
    // Result 2 starts in the documents folder. Otherwise the nearest existing parent is used, with
    // the documents folder as fallback.
    dir = resolved == 2 ? docs : GetExistingParentDir(dir, docs);
    if (!FDialogs
        || !FDialogs->BrowseDirectory(_("Select destination directory"), true, true, docs, dir))
        return;
    // The volume-label form only while the chosen folder is on the labelled volume itself: a
    // folder on another mount (also one mounted below the volume) is stored as it is.
    if (volumePath) {
        const QString drive = FindDriveByLabel(label, 0);
        if (!drive.isEmpty() && ExtractFileDrive(dir) == ExtractFileDrive(drive))
            dir = PathWithVolumeLabel(dir, label);
    }
    QStringList history = History();
    AddToHistory(history, dir, MaxDestHistory);
    ShowHistory(history, 0);
    SetDestination(dir);
    Changed();
    task.BuFtp = false;
    // UpdateDestInfo decides by TargetType whether to look up a volume label, so the type of the
    // new folder must be set before it runs.
    task.TargetType = GetFileSystem(dir);
    UpdateDestInfo();
}

void TDestinationEdit::btnVolumeClick()
{
    const QString text = FView ? FView->DestText() : FEditor.Task().Destination;
    const QString toggled = ToggleVolumePath(text);
    // An empty result means there is no other form of the path, and the text stays.
    if (!toggled.isEmpty())
        SetDestination(toggled);
    Changed();
}

// --- placeholders

void TDestinationEdit::BuZielEnter()
{
    // Tag remembers the caret for pmiPlaceholderClick, because choosing a placeholder takes the
    // focus from the box. 0 stands for no known position.
    Tag = 0;
}

void TDestinationEdit::BuZielExit(int caret)
{
    // A position already noted by a key is kept; otherwise the caret at leaving counts.
    if (Tag == 0)
        Tag = caret;
}

void TDestinationEdit::BuZielKeyUp(int caret)
{
    Tag = caret;
}

void TDestinationEdit::pmiPlaceholderClick()
{
    const QPoint pos = FView ? FView->DestAnchorPos(daToolsBottomRight) : QPoint();
    const QString ph = FDialogs ? FDialogs->SelectPlaceholder(pos, false) : QString();
    // This placeholder needs one volume label common to the sources. Without one the text is left
    // untouched.
    if (ph.contains(u"%volume%"_s, Qt::CaseInsensitive)) {
        QString label;
        FEditor.Sources().GetCommonSourceLabel(label);
        if (label.isEmpty()) {
            ErrorDialogAt(pos,
                          _("Placeholder for volume name is only available for source "
                            "directories on same drive!"));
            return;
        }
    }
    if (ph.isEmpty()) {
        if (FView)
            FView->FocusDest();
        return;
    }
    const QString text = FView ? FView->DestText() : FEditor.Task().Destination;
    // With "/backup", Tag 3 and "%volume%" the text becomes "/ba%volume%ckup" and the caret lands
    // at 3 + 8 = 11. Tag 0 appends at the end, and a Tag beyond the text, such as 20, is cut to
    // its length 7.
    const int at = Tag != 0 ? qBound(0, Tag, int(text.size())) : int(text.size());
    SetDestination(text.left(at) + ph + text.mid(at));
    // The noted position belongs to the old text, so the next placeholder goes to the end unless
    // the caret is noted again.
    Tag = 0;
    if (FView) {
        FView->SetDestCaret(at + int(ph.size()));
        FView->FocusDest();
    }
    Changed();
}

void TDestinationEdit::PhPathBtnClick()
{
    if (!FDialogs || !FField)
        return;
    const QPoint pos = FView ? FView->DestAnchorPos(daPhPathBtn) : QPoint();
    const QString ph = FDialogs->SelectPlaceholder(pos, true);
    if (ph.isEmpty())
        return;
    // With no folder or one selected the placeholder replaces the selection in the field; with
    // several it becomes the field's text.
    if (FField->SelectedTreeFolders() < 2)
        FField->ReplaceFolderSelection(ph);
    else
        FField->SetFolderText(ph);
    FField->ClearTreeSelection();
}

// --- the history and the text menu

QStringList TDestinationEdit::History() const
{
    // The view's list takes precedence; FHistory serves when there is no view.
    return FView ? FView->DestHistory() : FHistory;
}

void TDestinationEdit::SetHistory(const QStringList& history)
{
    // Entries beyond MaxDestHistory are cut from the end, and -1 selects none.
    ShowHistory(history.mid(0, MaxDestHistory), -1);
}

void TDestinationEdit::ShowHistory(const QStringList& history, int selected)
{
    FHistory = history;
    if (FView)
        FView->ShowDestHistory(history, selected);
}

void TDestinationEdit::AddDestinationHistory(const QString& dest)
{
    QStringList history = History();
    AddToHistory(history, dest, MaxDestHistory);
    ShowHistory(history, dest.isEmpty() ? -1 : 0);
    // An empty destination (an FTP task) adds no entry: the box must not show another task's.
    if (FView)
        FView->SetDestText(dest);
}

void TDestinationEdit::BuZielCloseUp(int index)
{
    Changed();
    const QStringList history = History();
    // Closing the list without a choice can give -1, which leaves destination and file system type
    // as they are.
    if (index < 0 || index >= int(history.size()))
        return;
    FEditor.Task().Destination = history[index];
    FEditor.Task().TargetType = GetFileSystem(history[index]);
}

void TDestinationEdit::BuZielChange(bool fromMenu)
{
    if (FView)
        FEditor.Task().Destination = FView->DestText();
    // A menu action counts as a change at once. Other changes go through SetChanged, which ignores
    // them while the editor is hidden or being filled.
    if (fromMenu)
        Changed();
    else
        FEditor.SetChanged();
}

void TDestinationEdit::itmClearListClick()
{
    const QPoint pos = FView ? FView->DestAnchorPos(daBoxBottomLeft) : QPoint();
    if (!ConfirmDialogAt(pos, _("Remove all items from list?")))
        return;
    // The current destination survives the clearing as the only entry, so the box does not lose
    // its text.
    const QString text = FView ? FView->DestText() : FEditor.Task().Destination;
    QStringList history;
    if (!text.isEmpty())
        history << text;
    ShowHistory(history, history.isEmpty() ? -1 : 0);
}

void TDestinationEdit::itmEditItemClick()
{
    if (!FDialogs)
        return;
    const QPoint pos = FView ? FView->DestAnchorPos(daBoxBottomLeft) : QPoint();
    QStringList list = History();
    // The dialog works on a copy, so cancelling leaves the history as it was.
    if (!FDialogs->PruneList(pos, _("Edit list"), _("Recent used directories"), list))
        return;
    ShowHistory(list, -1);
}

// --- the destination information

void TDestinationEdit::UpdateDestInfo()
{
    TTaskData& task = FEditor.Task();
    // An answer for the former destination must not overwrite the hint about to be built, so the
    // old query ends before anything else, for FTP tasks too.
    AbandonFreeSpaceQuery();
    // The page of the task's kind; the switch's own side effects (the buffer size, the FTP
    // settings asked for) belong to the user's choice, not to a task being shown.
    if (FView) {
        FView->ShowDestPage(task.BuFtp ? dpFtp : dpWin);
        FView->CheckDestKind(task.BuFtp);
    }
    if (task.BuFtp) {
        FEditor.Method().UpdateOptionAvailability();
        if (FView)
            FView->ShowLocalDestItems(false);
        return;
    }
    FEditor.Method().UpdateOptionAvailability();
    const QString dest = FView ? FView->DestText() : task.Destination;
    QString hint;
    // For a remote target the label lookup is skipped and the hint has no volume line.
    if (task.TargetType != fsRemote) {
        const QString label = GetVolumeLabel(ResolvedVolumePath(dest, false));
        if (!label.isEmpty())
            hint = _("Destination volume: ") + label + u"\n"_s;
    }
    int state = 0;
    const QString status = DestStatusTextEx(dest, state);
    if (FView) {
        FView->SetDestHint(hint + status);
        FView->ShowLocalDestItems(true);
    }
    // The free space of a server comes later; the hint never waits for it.
    if (state == 1 && StartFreeSpaceQuery && FView) {
        // After this method FQueryToken holds the only strong reference. Resetting it in
        // AbandonFreeSpaceQuery expires the weak one in the callback, which then returns before
        // using the view pointer. SetView depends on this when it changes the view.
        auto token = std::make_shared<int>(0);
        FQueryToken = token;
        std::weak_ptr<int> alive = token;
        TDestinationView* view = FView;
        FAbandonQuery = StartFreeSpaceQuery(
            ResolvedVolumePath(dest, false),
            [alive, view, hint](bool success, qint64 nFree, qint64 nTotal) {
                if (alive.expired())
                    return;
                // The volume line is kept and only the status after it gives way to the free
                // space.
                view->SetDestHint(hint + FreeSpaceText(success, nFree, nTotal));
            });
    }
}

// --- the drive identifier

void TDestinationEdit::ShowDriveId()
{
    const QString id = FEditor.Task().DriveId;
    FEditor.Method().ShowDriveIdTexts(SafeFormat(_("Drive identifier = %s"), {id}),
                                      _("Drive identifier") + u": "_s + id);
}

void TDestinationEdit::paDriveIdClick()
{
    if (!FDialogs)
        return;
    QString text = FEditor.Task().DriveId;
    const QPoint pos = FView ? FView->DestAnchorPos(daDriveId) : QPoint();
    if (!FDialogs->EnterText(pos, _("Drive identifier"), _("Use ? as placeholder for the volume name"),
                             text))
        return;
    // The identifier must hold a place for the volume name: "USB" becomes "USB?", and an empty
    // input becomes "?".
    if (!text.contains(u'?'))
        text += u'?';
    FEditor.Task().DriveId = text;
    ShowDriveId();
    Changed();
}

// --- the task reader's calls

void TDestinationEdit::ShowFtpAddress(const QString& url)
{
    // Only the display changes here; the FTP settings in the task stay as they are.
    if (FView)
        FView->ShowFtpText(url);
}

void TDestinationEdit::ShowLogSummary(const QString& text)
{
    if (FView)
        FView->ShowLogSummary(text);
}

} // namespace qv
