// The command-line options of a desktop shortcut that runs backups: the choices of the shortcut
// dialog turned into switches of the main program and read back from them, and the texts the
// dialog shows for its task list and automatic-backup slots.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// The action after the backup, in the order of the dialog's choices.
enum TShortcutAction : int {
    saNone = 0,
    saStandby,
    saHibernate,
    saLogoff,
    saRestart,
    saShutdown,
    saLockDown,
    saHybridDown,
    ShortcutActionCount
};

// The status-window choices of "/prompt:", by item of the dialog's group.
inline constexpr int ShortcutStatusCount = 5;
inline constexpr int ShortcutStatusDelay = 1;

// What a shortcut's option text says, as the dialog shows it.
struct TShortcutOptions
{
    // Item of "Status window" (0 "Not visible" ... 4 "Show only on errors").
    int Status = ShortcutStatusDelay;
    bool Parallel = false;
    bool NoSplash = true;
    bool ActionChangeable = true;
    TShortcutAction Action = saNone;
    // Error kinds for which the action is not performed; 0 = none.
    qint32 ActErr = 0;
    // The switches the dialog does not show, each as " /" and the switch, kept for the text.
    QString Kept;

    friend bool operator==(const TShortcutOptions&, const TShortcutOptions&) = default;
};

// The value of "/prompt:" for a status item: "quiet", "delay", "wait", "error", "silent".
QString ShortcutStatusValue(int status);

// Reads an option text into Options: the switches the dialog shows set their choices, every
// other switch goes to Kept (which is emptied first); fields without "/" or "-" are dropped.
// Switch names and values may be abbreviated. A text with "prompt" (as written here) without
// "hide" turns the splash screen on.
void ReadShortcutOptions(const QString& options, TShortcutOptions& opt);
// The option text: "prompt" with the status, "parallel", "hide", "noaction" (when the action
// is neither changeable nor the tasks parallel), the action's switch, "erractions" above 0,
// then Kept, without its "end" and "suspend" switches when an action is chosen and without its
// "erractions" when a mask is set.
QString ShortcutOptionsText(const TShortcutOptions& opt);

// The names of a task list: blank-separated, each possibly in double quotes.
QStringList ShortcutTaskNames(const QString& tasks);
// The entries of an automatic-backup list: comma-separated, each in double quotes.
QStringList AutoTaskEntries(const QString& autoTasks);
// The slot number of an entry "n: name" (1 when the text before ":" is no number).
int AutoTaskEntryNumber(const QString& entry);
// What the task field and the description show for a chosen entry.
QString AutoTaskEntryText(const QString& entry);

// The dialog "Subsequent action" in which the user ticks the error kinds for which SubAction
// is not performed (a window of the task editor): true on OK with CheckMask set. It is
// installed by the editor's windows; without one nothing opens and the result is false.
using TErrorActionDialog = std::function<bool(QPoint, const QString&, qint32&)>;
void SetErrorActionDialog(TErrorActionDialog dialog);
bool ShowErrorActionDialog(QPoint APos, const QString& SubAction, qint32& CheckMask);

} // namespace qv
