// The log settings of a task: the bits of the log mode word, the kinds of task logs, and the
// rules by which the log settings dialog shows a mode word and stores a log name.
#pragma once

#include <QString>

namespace qv {

// The log mode word of a task (the key LogFile of its task file): the level in bits 0-1 (0 off,
// 1 short, 2 long, 3 verbose) and these flags.
inline constexpr int LogLevelMask = 3;
// Short logs also get the warning and detail lines; long backup logs list the skipped files.
inline constexpr int LogWarningFlag = 4;
inline constexpr int LogPrintFlag = 0x40; // print the log of the run after the run
inline constexpr int LogSummaryFlag = 0x80; // number the errors and write their summary
inline constexpr int LogDeleteFlag = 0x100; // start a new file
// Only in the program's default log mode: a new task gets a log named after it.
inline constexpr int LogTaskNameFlag = 0x200;
inline constexpr int LogErrorWindowFlag = 0x400; // show the live error window

// The log name proposed for a task of its own: the task file's name.
inline constexpr const char16_t* TaskNameLogName = u"%taskname%.log";

enum TLogKind : int { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

// "Settings for Backup log" and its siblings.
QString LogDialogCaption(TLogKind kind);
// What a log of its own is named after the task with: "V-", "R-", "C-", or nothing for backups.
QString LogNamePrefix(TLogKind kind);
// The prefix + "%taskname%.log".
QString TaskLogNameProposal(TLogKind kind);

// The box of the warnings flag at a level: shown for short logs (and with the log off, where
// ticking it makes the log short), and for long ones of backups only; never for cleanup logs or
// verbose ones. What it does differs by level, so does its caption.
bool LogWarningShown(int level, TLogKind kind);
QString LogWarningCaption(int level);
// The error summary is a choice of long and verbose logs only.
bool LogSummaryShown(int level);

// The mode word from what the dialog shows; no other bit survives.
int BuildLogMode(int level, bool warning, bool print, bool summary);

// Whether a log name lies in the log folder, so that the dialog names that folder: not for a name
// in the destination ("%dest%…") or a full path.
bool LogNameInLogDir(const QString& name);
// The log name as a task keeps it: with the extension "log" unless it has it (in any case), and
// relative to the log folder LogDir when it lies on the same drive (".." steps count from where
// the folder really lies, links resolved); empty for an empty name.
QString StoredLogName(const QString& name, const QString& logDir);

// The log settings the program's default log mode gives a task: its mode word and, with
// LogTaskNameFlag, a log named after the task (else the default log file).
void GlobalLogSettings(int& logMode, QString& logName);

} // namespace qv
