/*
 * Keeps the outcome of the runs as a pair, status and task number, and writes the program's
 * event-log entries. The pair changes only through SetExitCode, so the two values belong to the
 * same run; a pass or tool run resets it first, and SlotLastError packs it into one number. For
 * events, InitEventSource has to run before anyone consults EventSourceRegistered, and
 * WriteProgramEvent takes both the kind and the text of an entry from its identifier.
 */
#include "base/ExitStatus.h"

#include "base/QvUtils.h"
#include "base/Registry.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"

using namespace Qt::StringLiterals;

namespace qv {

int FailedTask = 0;
bool EventSourceRegistered = false;

void SetExitCode(int aExitCode, int aTaskNr)
{
    LastExitStatus = aExitCode;
    FailedTask = aTaskNr;
}

void BeginExitPass()
{
    SetExitCode(exOK, 0);
}

void SetBackupExitCode(int aExitCode, int aTaskNr)
{
    // A success must not wipe out an earlier failure: if task 3 ends with 2 and task 4 with exOK,
    // the pair stays 2 and 3.
    if (aExitCode != exOK)
        SetExitCode(aExitCode, aTaskNr);
}

void BeginToolRun()
{
    SetExitCode(exOK, 0);
}

int SlotLastError()
{
    // Task 3 with status 2 gives 302. The status stays below 100, so both parts can be read back.
    return LastExitStatus == exOK ? 0 : FailedTask * 100 + LastExitStatus;
}

// --- Event log

namespace {

// Kind of an entry from the severity bits of its identifier.
quint16 EventType(quint32 eventId)
{
    // The two highest bits remain: 0xC000000E gives 3, an error, and 0x4000000A gives 1, an
    // information.
    switch (eventId >> 30) {
    case 3:
        return 1; // error
    case 2:
        return 2; // warning
    default:
        return 4; // information
    }
}

// The suite's message table: what an event viewer would show for each identifier.
QString EventMessage(quint32 eventId)
{
    // Messages without "%1" drop whatever strings the caller passes.
    switch (eventId) {
    case EventBatchStart:
        return _("Tasks started: %1");
    case EventLogonStart:
        return _("Automatic backups started at logon");
    case EventSessionEnd:
        return _("Delayed end of the session: %1");
    case EventLogOpenFailed:
        return _("The task log could not be opened");
    case EventTaskNotFound:
        return _("Backup task not found: %1");
    case EventRestoreFailed:
        return _("Restore task not found: %1");
    case EventCleanupFailed:
        return _("Cleanup task not found: %1");
    case EventBackupFailed:
        return _("Backup: %1");
    case EventShutdownFailed:
        return _("Error on shutting down or logging off: %1");
    case EventSuspendFailed:
        return _("Error on suspending the system: %1");
    case EventVerifyFailed:
        return _("Verify task not found: %1");
    default:
        return QString();
    }
}

} // namespace

void InitEventSource()
{
    QString value;
    // The machine's value is read only when the user's cannot be, so a user's "0" outweighs a "1"
    // of the machine.
    if (!ReadRegistryString(rrCurrentUser, EventLogKey.toString(), EventLogValue.toString(), value))
        ReadRegistryString(rrLocalMachine, EventLogKey.toString(), EventLogValue.toString(), value);
    SetEventSourceEnabled(value.trimmed() == u"1"_s);
    EventSourceRegistered = EventSourceExists(EventSourceName.toString());
}

QString EventText(quint32 eventId, const QStringList& strings)
{
    const QString message = EventMessage(eventId);
    if (message.isEmpty())
        return strings.join(u"; "_s);
    // One pass, so that an insertion string holding "%2" stays as it is.
    QString text;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message[i];
        if (c == u'%' && i + 1 < message.size() && message[i + 1].isDigit()
            && message[i + 1] != u'0') {
            // One digit is read, so "%12" is the first string followed by "2". A number beyond the
            // list vanishes from the text, while "%0" and a "%" at the end are copied.
            const qsizetype n = message[i + 1].digitValue();
            if (n <= strings.size())
                text += strings[n - 1];
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

quint32 WriteProgramEvent(quint32 eventId, const QStringList& strings)
{
    const QString text = EventText(eventId, strings);
    return WriteEventLog(EventSourceName.toString(), EventType(eventId), 1, eventId,
                         text.isEmpty() ? QStringList() : QStringList {text});
}

bool EventReplacesErrorBox(TInteraction mode)
{
    return IsQuietMode(mode) || CallerIndex != 0;
}

} // namespace qv
