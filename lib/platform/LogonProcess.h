#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qv {

// A process started under another account.
struct TProcessInformation
{
    // Our child (su or runuser), which waits for the command and ends with its exit status.
    qint64 ProcessId = 0;
    // The Windows error code of a failed start: 1326 for a refused logon, 2 for a program that
    // cannot be found, 267 for a missing current folder.
    quint32 ErrorCode = 0;
};

// One argument in POSIX shell quoting ('…', an inner ' written '\''), so that no character of
// it is seen by the shell.
QString ShellQuote(const QString& arg);
// The quoted arguments joined by blanks.
QString ShellCommandLine(const QStringList& args);

// Starts Command (program and arguments) as User through SuProgram, an su-compatible program
// (su, or runuser for root), on a pseudo-terminal of its own: the password is typed at its
// prompt, never put on a command line or into an environment. The command runs with the
// user's login environment, or exactly Environment ("NAME=value" entries) when that is not
// empty, in CurrentDir when that is not empty. Returns once the command is running or the
// start has failed (ErrorCode).
bool StartProcessViaSu(const QString& suProgram, const QString& user, const QString& password,
                       const QStringList& command, const QStringList& environment,
                       const QString& currentDir, TProcessInformation& info);

} // namespace qv
