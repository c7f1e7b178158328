// The programs a task runs before and after a backup: the placeholders of the stored command
// expanded inside each of its arguments, the program found and started without a shell, the
// wait with the task's time limit, and the exit code judged by the task's rule and logged.
#pragma once

#include "base/BuConsts.h"
#include "engine/EngineServices.h"
#include "task/ExternalProg.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qv {

class TTaskData;

// Outcome of an external program.
enum TExtProgStatus : quint8 {
    epNotRun = 0, // no command, or not switched on
    epSuccess = 1, // exit code 0, an accepted exit code, or an accepted time-out
    epFailed = 2, // not started or not finished: start error, time-out, password not given
    epRejected = 3, // exit code not accepted
    epNotFound = 4,
};

struct TExtProgResult
{
    quint8 Status = epNotRun;
    // The exit code for epSuccess and epRejected; the system error code or WAIT_TIMEOUT for
    // epFailed; 0 otherwise.
    int Code = 0;
};

// The child's environment variable that carries the password entered for "%password%", so that
// a program can take it from there instead of from its arguments.
inline constexpr QStringView ExtProgPasswordVariable = u"QARVON_TASK_PASSWORD";

// What the run knows that the placeholders and the start of a program need.
struct TExtProgContext
{
    QString ActTaskName; // full path of the task file: "%taskname%"
    QString BaseDest; // the run's destination: "%dest%"
    QString ZipName; // the archive of a zip destination: "%zipname%"
    int DestMode = 0;
    int CmdEnc = 0; // 1: the command lines are stored enciphered and never shown
    // "%taskdir%": the folder the program starts in and where a relative name is looked for.
    QString TaskDir;

    // The values of Task and the run's destination, in the chosen task folder.
    static TExtProgContext FromTask(const TTaskData& task, const QString& baseDest);
};

// Runs the external programs of one backup run.
class TExternalPrograms
{
public:
    TExternalPrograms(TExtProgContext context, TRunLog& log, TRunProgressView& progress);

    // Status: -1 for the program before the backup, otherwise the run's exit status (0 to 6)
    // for the program after it. A command with "%password%" asks for the password in every
    // interaction mode.
    TExtProgResult RunExternalProgram(const TExternalProg& prog, TInteraction interAct, int status);
    // The placeholders of Command and the date placeholders expanded; "%password%" shows as
    // "<password prompt>". A value put in is never expanded again.
    QString ExpandProgramCommand(const QString& command, const QString& statusText) const;
    // The progress display shows the program before it runs, and its Cancel button ends the
    // wait for the program (lock status 2) until the run frees it.
    void ShowExternalProgram(const QString& hint, const QString& prompt);

    // The command as logs and windows show it: each argument expanded, also the environment
    // variables, the password masked; "Hidden command line" for enciphered command lines.
    QString ShownCommand(const QString& command, const QString& statusText) const;
    // The outcome of the wait result R of a program (0, ExitCodeFlag with the exit code,
    // WAIT_TIMEOUT, or the error code of a failed start), with its log line and, when
    // Prompting, its message. Signalled: a signal ended the program.
    TExtProgResult EvaluateProgramEnd(const TExternalProg& prog, bool afterBackup, int r,
                                      bool signalled, const QString& cmdText, bool prompting);

private:
    QString ExpandArgument(const QString& arg, const QString& statusText, const QString* password,
                           bool envVars) const;

    TExtProgContext FContext;
    TRunLog& FLog;
    TRunProgressView& FProgress;
};

} // namespace qv
