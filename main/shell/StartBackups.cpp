/*
 * Turns the selection on the backup page into running backups. Without a current task only the
 * page's NewTask handler runs; otherwise the names enter the task history, and either the current
 * task starts directly or the user chooses between sequence and parallel. Both of those ways drop
 * files that do not exist and take their switches from PageChildArguments. A runner that has
 * finished is released before the choice, so one that is present afterwards may still be at work
 * and takes further tasks.
 */
#include "shell/StartBackups.h"

#include "base/ExtSysUtils.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "shell/RunTasks.h"
#include "task/TaskFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

enum TStartWay { swSequence = 0, swParallel = 1 };
// Added to the chosen button while the check box is ticked.
constexpr int OptionTicked = 256;

QStringList ExistingFiles(const QStringList& taskFiles)
{
    QStringList files;
    for (const QString& name : taskFiles) {
        if (!name.isEmpty() && QFileInfo(name).isFile())
            files << name;
    }
    return files;
}

// One further instance runs Files one after another; the window does not wait for it.
void StartSequence(TMainProgram& program, const QStringList& files, bool closeAutomatically,
                   QPoint pos)
{
    // Without this check an instance would start with switches but no task.
    if (files.isEmpty())
        return;
    const QStringList command = QStringList {program.ChildProgram()}
        + PageChildArguments(program, closeAutomatically) + files;
    try {
        CloseProcessHandle(StartProcessCommand(command, QString()));
    } catch (const EProcessError& e) {
        ErrorDialogAt(pos, SafeFormat(_("Error on starting Quillon: %s"), {e.Message()}));
    }
}

} // namespace

QStringList PageChildArguments(const TMainProgram& program, bool closeAutomatically)
{
    QStringList args = program.ParallelChildArguments();
    // The inherited list may already hold a prompt switch from ChildSwitches; it is taken out so
    // that only the page's choice remains.
    args.removeIf([](const QString& arg) { return arg.startsWith(u"/prompt:"_s); });
    // The prompt switch keeps its place after "/hide", where the runner's children have it.
    const qsizetype hide = args.indexOf(u"/hide"_s);
    // In "/force", "/noaction", "/hide" the index of "/hide" is 2 and the switch goes in at 3;
    // without "/hide" it goes to the end.
    args.insert(hide < 0 ? args.size() : hide + 1,
                closeAutomatically ? u"/prompt:delay"_s : u"/prompt:wait"_s);
    return args;
}

void StartSelectedBackups(TMainProgram& program, const QStringList& taskFiles,
                          const TStartBackupsPage& page)
{
    if (program.CurrentTask.isEmpty()) {
        if (page.NewTask)
            page.NewTask();
        return;
    }
    for (const QString& name : taskFiles) {
        if (!name.isEmpty())
            AddTaskToHistory(program.Services().EditorTaskList(), name);
    }
    if (program.RunTasks && program.RunTasks->Finished())
        program.RunTasks.reset();

    // The size counts the empty entries of comment lines too, so one task selected with a comment
    // line already leads to the choice.
    if (!program.RunTasks && taskFiles.size() == 1) {
        if (QFileInfo(program.CurrentTask).isFile())
            program.Services().StartDirectBackup(page.Pos, program.CurrentTask);
        else
            ErrorDialogAt(page.Pos,
                          SafeFormat(_("File\n\"%s\"\nnot found!"), {program.CurrentTask}));
    } else {
        TChoiceRequest request;
        request.Pos = page.Pos;
        request.Title = page.Title;
        request.Caption = SafeFormat(_("%u backup tasks selected\nChoose how to run the backups:"),
                                     {int(taskFiles.size())});
        request.Type = mtConfirmation;
        request.Buttons = {_("In sequence"), _("In parallel")};
        request.Option = _("Status window") + u": "_s + _("Close automatically");
        const int answer = Prompts().Choice(request);
        if (answer >= 0) {
            // The answer carries two values: 257 is 1 + 256, so the box is ticked and 257 % 256 =
            // 1 means parallel; 0 is sequence with the box clear. The order of request.Buttons
            // must therefore match TStartWay.
            const bool closeAutomatically = answer >= OptionTicked;
            const QStringList files = ExistingFiles(taskFiles);
            if (answer % OptionTicked == swParallel) {
                program.QueueParallelTasks(PageChildArguments(program, closeAutomatically), files);
                QCoreApplication::processEvents();
            } else {
                StartSequence(program, files, closeAutomatically, page.Pos);
            }
        }
    }
    if (page.ShowSummary)
        page.ShowSummary();
}

} // namespace qv
