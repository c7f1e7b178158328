// Starting a program as another user through su on a pseudo-terminal that types the password (never
// on the command line).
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
    // The Windows error code of a failed start: ERROR_LOGON_FAILURE for a refused logon,
    // ERROR_FILE_NOT_FOUND for a program that cannot be found, ERROR_ACCESS_DENIED for one that is
    // no executable file, ERROR_DIRECTORY for a missing current folder, 87 for arguments that
    // cannot be passed on, 1460 when su does not end in time.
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
// empty, in CurrentDir when that is not empty; it inherits no descriptor but standard input
// (/dev/null), output and error (the terminal). Returns once the command is running or the
// start has failed (ErrorCode).
// Refused with 87: a NUL character in any text, an environment entry whose name is not a
// variable name ([A-Za-z_][A-Za-z0-9_]*), and a password with a control character (below 32, or
// 127), which the terminal would take as line editing, a signal or the end of the input.
bool StartProcessViaSu(const QString& suProgram, const QString& user, const QString& password,
                       const QStringList& command, const QStringList& environment,
                       const QString& currentDir, TProcessInformation& info);

} // namespace qv
