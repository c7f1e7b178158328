// The Tools page without its widgets: the restore, verify and cleanup task lists, summaries,
// commands, task-list runners and openers. Each kind (mpRestore, mpVerify, mpCleanup) keeps its
// list box entries in the program's MyRestores, MyVerify or MyCleanup, its recent tasks as a
// history list of 25 (the submenus of the notification icon show it) and the task shown in
// CurrentRest, CurrentVerify or CurrentClean. The page of ui/ shows this through TToolsView;
// without windows the lists, the runners and the openers work all the same.
#pragma once

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "shell/MainProgram.h"
#include "shell/SettingsFile.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// The action a timer starts (the timer wizard's kinds).
enum TQvAction : int {
    paBackup,
    paRestore,
    paCleanup,
    paSchedule,
    paVerify,
    paStarter,
    paQvMailSaver
};

// The most entries a tool list keeps.
inline constexpr int ToolHistoryLength = 25;

// What a sub-page shows of the task selected: read from its task file.
struct TToolSummary
{
    bool Found = false;
    // The full file name; empty when no task is shown.
    QString TaskFile;
    // The name without path and extension (its hint is TaskFile).
    QString TaskName;
    // Where the task reads from (the cleanup: the folder it cleans up), and where it restores
    // to or compares with (none for a cleanup).
    QString From, To;
    // The heading above From (none for a cleanup).
    QString Heading;
    // The lines of the information text, joined by line feeds.
    QString Info;
    // The hint of the tools column's "Show log" button; empty when no task is shown.
    QString LogHint;
    bool CanStart = false, CanShortcut = false, CanSchedule = false;
};

// The summary of the task file TaskFile (a full name; empty: none) of Kind. A missing file
// gives the empty summary. Today is the date an unreadable "Date" counts back from.
TToolSummary ReadToolSummary(TMainPage kind, const QString& taskFile, bool schedulerAvailable,
                             TDateTime today);

// The title of a sub-page ("Restore files", ...), the extension of its task files ("rsj", ...)
// and the index of the sub-page in the Tools page (0, 1, 2).
QString ToolPageTitle(TMainPage kind);
QString ToolTaskExt(TMainPage kind);
int ToolSubPageIndex(TMainPage kind);
// The kind of a task file by its extension; mpBackup for any other.
TMainPage ToolKindOfFile(const QString& fileName);

// The controls at whose corners the page's questions appear.
enum TToolAnchor : int {
    taStartButton, // bottom-right
    taSortButton, // top-right
    taRemoveButton, // bottom-right
    taRemAllButton, // bottom-right
    taFromField, // bottom-left: the shortcut's questions
    taScheduleButton // bottom-left
};

// The file-open dialog for task files of a kind.
struct TOpenToolRequest
{
    QString Title;
    QString InitialDir;
    QString DefaultExt;
    // "Restore tasks|*.rsj|all|*.*".
    QString Filter;
};

// What the logic asks of the Tools page. The page of ui/ implements it; tests use a recording
// double.
class TToolsView
{
public:
    virtual ~TToolsView() = default;
    // The Tools page becomes the main window's page with the sub-page of Kind in front: side
    // button and tools button pressed, title bar and help item set to Title.
    virtual void ShowSubPage(TMainPage kind, const QString& title) = 0;
    // The sub-page in front of the Tools page, mpBackup while the main window shows another
    // page.
    virtual TMainPage ShownSubPage() const = 0;
    // Kind's list box anew with Entries and the line Selected (-1: none) selected.
    virtual void ShowList(TMainPage kind, const QStringList& entries, int selected) = 0;
    virtual void ShowSummary(TMainPage kind, const TToolSummary& summary) = 0;
    // A screen point at the anchor of Kind's sub-page.
    virtual QPoint Anchor(TMainPage kind, TToolAnchor anchor) const = 0;
    // The chosen files in the dialog's order; empty when cancelled.
    virtual QStringList OpenTaskFiles(const TOpenToolRequest& request) = 0;
};

// The user's timers as the Tools page reaches them: the timer wizard for a new timer. Its
// default has no wizard and says so in the program's log.
class TToolScheduler
{
public:
    virtual ~TToolScheduler() = default;
    // The wizard for a new timer (Index -1) that starts the program for TaskFile (in TaskDir)
    // with Action; true when one was made.
    virtual bool NewTimer(QPoint pos, int index, TQvAction action, const QString& taskDir,
                          const QString& taskFile);
};

class TToolTasks
{
public:
    explicit TToolTasks(TMainProgram& program);

    // The page (not owned); null: none (no windows).
    void SetView(TToolsView* view) { FView = view; }
    TToolsView* View() const { return FView; }
    // The timers (not owned); null returns to the default.
    void SetScheduler(TToolScheduler* scheduler)
    {
        FScheduler = scheduler ? scheduler : &FNoScheduler;
    }

    // --- what the main window, the menus and the program call
    // The Tools page with sub-page APage (0 restore, 1 verify, 2 cleanup; negative: the one
    // shown last, the restore sub-page at first).
    void ShowTools(int APage);
    // mpRestore, mpVerify or mpCleanup while the Tools page is shown, else mpBackup.
    TMainPage ToolsSubPage() const;
    // The sub-page with its list and summary; true when the list has entries.
    bool ShowPage(TMainPage kind);
    bool ShowRestorePage() { return ShowPage(mpRestore); }
    bool ShowVerifyPage() { return ShowPage(mpVerify); }
    bool ShowCleanupPage() { return ShowPage(mpCleanup); }
    // The summary of the entry Name (empty: none); the current task of the kind follows. True
    // when the file exists.
    bool ShowTask(TMainPage kind, const QString& name);
    bool ShowRestoreTask(const QString& name) { return ShowTask(mpRestore, name); }
    bool ShowVerifyTask(const QString& name) { return ShowTask(mpVerify, name); }
    bool ShowCleanupTask(const QString& name) { return ShowTask(mpCleanup, name); }

    // Runs every task file of the comma list (a name in double quotes may hold commas) until
    // one fails with brError; the last run's result, brOK when none ran. A missing file is
    // reported (a message, or in the quiet modes and for a named caller an event-log entry)
    // and sets the exit status exTaskNotFound.
    TBuResult ExecuteTasks(TMainPage kind, const QString& TaskList, int SelAction,
                           TInteraction IaMode);
    TBuResult ExecuteRestoreTasks(const QString& TaskList, int SelAction, TInteraction IaMode)
    {
        return ExecuteTasks(mpRestore, TaskList, SelAction, IaMode);
    }
    TBuResult ExecuteVerifyTasks(const QString& TaskList, int SelAction, TInteraction IaMode)
    {
        return ExecuteTasks(mpVerify, TaskList, SelAction, IaMode);
    }
    TBuResult ExecuteCleanupTasks(const QString& TaskList, int SelAction, TInteraction IaMode)
    {
        return ExecuteTasks(mpCleanup, TaskList, SelAction, IaMode);
    }

    // Edits one task file: 1, 2 or 3 (restore, verify, cleanup) when a task resulted, 4 when
    // none did. The caller shows the sub-page.
    int OpenTask(TMainPage kind, const QString& FileName);
    int OpenRestoreTask(const QString& FileName) { return OpenTask(mpRestore, FileName); }
    int OpenVerifyTask(const QString& FileName) { return OpenTask(mpVerify, FileName); }
    int OpenCleanupTask(const QString& FileName) { return OpenTask(mpCleanup, FileName); }
    // The same by the file's extension; 4 for a file of no tool.
    int OpenToolTask(const QString& fileName);

    // The recent-task items of the notification icon's menu: the entry edited, or, when its
    // file is gone, reported (at Pos) and dropped from the list.
    void ListItemClick(TMainPage kind, const QString& text, QPoint pos = CenterOnMainForm);
    // The menus pass the mouse position (QCursor::pos()), where the box then appears.
    void RestListItemClick(const QString& text, QPoint pos = CenterOnMainForm)
    {
        ListItemClick(mpRestore, text, pos);
    }
    void VerifyListItemClick(const QString& text, QPoint pos = CenterOnMainForm)
    {
        ListItemClick(mpVerify, text, pos);
    }
    void CleanListItemClick(const QString& text, QPoint pos = CenterOnMainForm)
    {
        ListItemClick(mpCleanup, text, pos);
    }

    // A task file was deleted: its entry (relative to the task folder) leaves the list, which
    // is shown anew when its sub-page is the one shown.
    void TaskDeleted(TMainPage kind, const QString& relativeName);

    // --- the page's commands (Index: the line clicked or selected, -1 none)
    void NewClick(TMainPage kind);
    void OpenClick(TMainPage kind);
    void EditClick(TMainPage kind);
    void StartClick(TMainPage kind);
    void ScheduleClick(TMainPage kind);
    void ShortcutClick(TMainPage kind);
    void SortClick(TMainPage kind);
    void UpClick(TMainPage kind);
    void DownClick(TMainPage kind);
    void RemoveClick(TMainPage kind);
    void RemAllClick(TMainPage kind);
    void ListClick(TMainPage kind, int index);
    void ListDblClick(TMainPage kind, int index);

    // --- state
    // The list box entries (the program's list of the kind) and their texts.
    TTaskList& List(TMainPage kind) const;
    QStringList Entries(TMainPage kind) const;
    // The history list of the kind: at most 25 entries, the newest first.
    const QStringList& History(TMainPage kind) const;
    // The selected line, -1 when none.
    int Selected(TMainPage kind) const;
    void SetSelected(TMainPage kind, int index);
    const TToolSummary& Summary(TMainPage kind) const;
    // CurrentRest, CurrentVerify or CurrentClean.
    QString& Current(TMainPage kind) const;

    // The history list of a kind changed (the notification icon's submenu follows it).
    std::function<void(TMainPage kind)> HistoryChanged;

private:
    struct TKindState
    {
        QStringList History;
        int Selected = -1;
        TToolSummary Summary;
    };
    TKindState& State(TMainPage kind);
    const TKindState& State(TMainPage kind) const;
    // The list box entries copied into the history list and back.
    void SyncHistory(TMainPage kind);
    void SetHistory(TMainPage kind, const QStringList& history);
    // A task file the kind's window returned: current, listed at Index, and the sub-page anew.
    void TakeTask(TMainPage kind, const QString& fileName);
    QPoint AnchorOf(TMainPage kind, TToolAnchor anchor) const;
    // The result of a run from the page: an end action for the results that ask one.
    void ActOnResult(TBuResult result);
    // Runs one task file of the kind as a run of the program: a stop signal cancels it through
    // the progress display and ends the program after it, never under it; a program told to
    // stop starts none (brError).
    TBuResult RunOne(TMainPage kind, const QString& file, int selAction, TInteraction iaMode);

    TMainProgram& FProgram;
    TToolsView* FView = nullptr;
    TToolScheduler FNoScheduler;
    TToolScheduler* FScheduler = &FNoScheduler;
    TKindState FRestore, FVerify, FCleanup;
    // The sub-page shown last (the restore sub-page at first).
    TMainPage FLastSubPage = mpRestore;
};

} // namespace qv
