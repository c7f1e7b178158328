// The exit status of the program's runs (0 to 6, the process exit code at the end) and the
// entries the main program writes to the event log, which is syslog here.
#pragma once

#include "base/BuConsts.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

namespace qv {

// --- Exit status

// The values of LastExitStatus, the same for backup, restore, verify and cleanup runs; their
// texts are ExitCodeText's.
enum TExitStatus : int {
    exOK = 0,
    exTaskNotFound = 1,
    exDestNotAvailable = 2,
    exSourceNotFound = 3,
    exRunErrors = 4,
    exCancelled = 5,
    exInvalidTask = 6,
};

// The number of the task or automatic-backup slot whose run set LastExitStatus.
extern int FailedTask;

// LastExitStatus := AExitCode, FailedTask := ATaskNr.
void SetExitCode(int aExitCode, int aTaskNr);
// A pass of runs begins (program start, each call of the backup runner, each tick of the
// schedule timer that runs slots, the interactive start of a task): nothing has failed yet.
void BeginExitPass();
// What a backup run reports: only a failure is written, and it replaces the one before, so at
// the end of a list of backup tasks the last failure stays (0 when every run succeeded).
void SetBackupExitCode(int aExitCode, int aTaskNr);
// A restore, verify or cleanup run starts afresh: at the end of a list of those the status is
// the last run's.
void BeginToolRun();
// What an automatic-backup slot keeps after its run and the next automatic start reports:
// FailedTask × 100 + LastExitStatus; 0 after a success.
int SlotLastError();

// --- Event log

// The source of every entry of the suite.
inline constexpr QStringView EventSourceName = u"Quillon";

// The identifiers of the main program's entries; the two high bits say the kind (01
// information, 11 error) as in a message table.
inline constexpr quint32 EventBatchStart = 0x4000000A;
inline constexpr quint32 EventLogonStart = 0x4000000B;
inline constexpr quint32 EventSessionEnd = 0x4000000C;
inline constexpr quint32 EventLogOpenFailed = 0xC000000D;
inline constexpr quint32 EventTaskNotFound = 0xC000000E;
inline constexpr quint32 EventRestoreFailed = 0xC000000F;
inline constexpr quint32 EventCleanupFailed = 0xC0000010;
inline constexpr quint32 EventBackupFailed = 0xC0000011;
inline constexpr quint32 EventShutdownFailed = 0xC0000012;
inline constexpr quint32 EventSuspendFailed = 0xC0000013;
inline constexpr quint32 EventVerifyFailed = 0xC0000014;

// The program may write event-log entries; every writer asks this first. Taken once at
// start-up by InitEventSource, off until then.
extern bool EventSourceRegistered;

// Where the setting lives: the value "EventLog" under "Software\Quillon6" in the user's
// registry file, else in the machine's (which an installation writes); "1" turns the log on.
inline constexpr QStringView EventLogKey = u"Software\\Quillon6";
inline constexpr QStringView EventLogValue = u"EventLog";

// Reads the setting, hands it to the platform's event log and sets EventSourceRegistered.
void InitEventSource();

// The text an entry carries, the insertion strings put in place of "%1", "%2", …: the message
// of the identifier when the suite has one, else the strings alone.
QString EventText(quint32 eventId, const QStringList& strings);
// One entry of the source "Quillon", category 1, of the kind its identifier says, with the text
// of EventText after the identifier. The caller has checked EventSourceRegistered (the engine
// asks its main window). 0, or the code of a failed write.
quint32 WriteProgramEvent(quint32 eventId, const QStringList& strings = {});
// An error entry takes the place of an error box in the quiet modes and when a caller named
// itself on the command line.
bool EventReplacesErrorBox(TInteraction mode);

} // namespace qv
