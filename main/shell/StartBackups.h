// Starting the backup tasks selected on the backup page: one task in this program, several one
// after another in one further instance, or side by side in one instance each through the
// parallel runner. Every further instance gets its arguments as a list, never as one line.
#pragma once

#include "base/Prompts.h"
#include "shell/MainProgram.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// What the start asks of the backup page.
struct TStartBackupsPage
{
    // Where the questions and messages appear (a corner of the start button).
    QPoint Pos = CenterOnMainForm;
    // The caption of the start button: the title of the choice between the two ways.
    QString Title;
    // The page's "New", run instead when there is no current task.
    std::function<void()> NewTask;
    // The summary of the focused line shown anew (the list's click action).
    std::function<void()> ShowSummary;
};

// The arguments of a further instance after its executable: those of the parallel runner's
// children (ParallelChildArguments) with the prompt mode "delay" when the user chose to close
// the status window automatically, else "wait".
QStringList PageChildArguments(const TMainProgram& program, bool closeAutomatically);

// Starts the tasks of the selected lines. TaskFiles: the task file of every selected line, in
// list order, as the page resolves a line (placeholders expanded, placed in the task folder, the
// extension added), empty for a comment line; files that do not exist are skipped. A single
// selection without a working parallel runner starts CurrentTask here; otherwise the user chooses
// between one further instance for all and one for each. A further instance that cannot be started
// is reported in an error box; nothing is raised.
void StartSelectedBackups(TMainProgram& program, const QStringList& taskFiles,
                          const TStartBackupsPage& page);

} // namespace qv
