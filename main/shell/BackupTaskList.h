// The user's list of backup tasks on the backup page (TMainProgram::MyBackups): task lines and
// the comment lines that group them, tasks added, sorted block by block, moved, removed, the
// line the page selects, and the task lists the page hands to the timers and to shortcuts.
#pragma once

#include "shell/SettingsFile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

// The task file a task line stands for: placeholders expanded, placed in the task folder, ".buj"
// appended unless present. Empty for a comment line.
QString BackupTaskFileOf(const TTaskListItem& item);

// FileName made relative to the task folder: a name not listed yet is inserted as a task line at
// Index (the top when negative, the end when beyond it); a listed one moves to the top only when
// Index is negative. Names compare exactly (file names); comment lines never match. The index of
// the line of the task afterwards.
int AddRecentBackupTask(TTaskList& list, const QString& fileName, int index);

// The task lines between two comment lines (and before the first, after the last) sorted
// alphabetically, ignoring case, in the user's locale; every comment line keeps its place.
void SortBackupTasks(TTaskList& list);

// Moves the lines at Selected (indexes in any order) one place down or up. A line never passes
// the edge of the list nor a selected line that could not move, so a block of selected lines at
// an edge stays together. The new places of the lines, in the order they were moved (from the
// last to the first line for down, the other way for up): the first is the one to focus.
QList<int> MoveBackupTasks(TTaskList& list, const QList<int>& selected, bool down);

// Deletes the lines at Selected; the task file of the line that is now at the first deleted
// index (the last line when the list got shorter), empty when the list is empty or that line is
// a comment line.
QString RemoveBackupTasks(TTaskList& list, const QList<int>& selected);

// The line to select for CurrentTask: the task line naming it (relative to the task folder,
// compared exactly), else the first task line; -1 when the list has no task line.
int CurrentBackupTaskLine(const TTaskList& list, const QString& currentTask);

// The task argument of a new timer: the task files joined by ",", each in double quotes when it
// holds a blank or a comma.
QString SchedulerTaskArgument(const QStringList& taskFiles);

// One desktop shortcut for several tasks: its name ("Qv-Bu-" and the name of the current task),
// its description ("Backup: " and the names of the tasks) and the task files, each in double
// quotes, separated by blanks.
struct TMultiShortcut
{
    QString Name;
    QString Description;
    QString Tasks;
};
TMultiShortcut MultiShortcutOf(const QString& currentTask, const QStringList& taskFiles);

} // namespace qv
