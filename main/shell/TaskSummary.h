// What the backup page shows of the selected backup task, read from its task file: name and
// note, the method and indicator icons, the destination with its kind and state, the log, the
// method and mode captions, the last backup and the time schedules of the slots that run it;
// the free-space text of a network destination; and the note and log settings written back to
// the task file at once.
#pragma once

#include "base/AutoTask.h"
#include "shell/SettingsFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class TMemIniFile;

// Images of the method icon, by index (the task's compression and encryption).
enum TMethodIcon : int { miNone = -1, miCrypt = 0, miCompress = 1, miCompCrypt = 2 };

// The method icon of a task file's [Global] "Compress" and "Encrypt", with its hint.
int ReadMethodIcon(const TMemIniFile& ini, QString& hint);
// The zip name of a task file for its layout (with ".zip"); empty for the folder layouts.
QString ReadZipName(const TMemIniFile& ini, int layout);

// What the summary found.
enum TSummaryState : int { ssNotFound, ssUnreadable, ssRead };

// The kind of the destination shown (the tag of the destination field).
enum TSummaryDest : int { sdFolder = 0, sdZip = 1, sdFtp = 2 };

// A line of the time-schedule list: its text and the slot number (1 ... 16) it stands for.
struct TScheduleLine
{
    QString Text;
    int Slot = 0;

    friend bool operator==(const TScheduleLine&, const TScheduleLine&) = default;
};

struct TTaskSummary
{
    TSummaryState State = ssNotFound;
    // The task file of the entry; empty when it was not found.
    QString TaskFile;
    // The name shown: the file name without path and extension, the error text for an
    // unreadable file, empty when none was found.
    QString TaskName;
    // The note as comma text, one entry per line, double quotes as typed.
    QString TaskNote;
    int MethodIcon = miNone;
    QString MethodHint;
    bool ShowUser = false, ShowExec = false, ShowMail = false, ShowSec = false;
    // The timer that runs the task, -1 when none.
    int SchedIndex = -1;
    QString Destination;
    TSummaryDest DestKind = sdFolder;
    QString DestPlaceholder;
    // The hint of the destination field and of the method: the task's source folders.
    QString SourceHint;
    bool FtpBackup = false;
    // -1 when no task was read.
    int LogMode = -1;
    // The state line of the destination: 0 local drive, 1 server, 2 not available.
    QString HintText;
    int DestState = 0;
    // The free space of a folder on a server is to be asked (for Destination).
    bool QueryFreeSpace = false;
    QString LogCaption, MethodCaption, SyncCaption, DestCaption;
    // The hint of the log button.
    QString LogHint;
    // "Last backed up: ..." or empty.
    QString LastBackup;
    // The slots that run the task; empty: none does ("No schedule configured for this task").
    QList<TScheduleLine> Schedules;
};

// The summary of a list entry (a task line's text; empty: no task). SchedIndex gives the timer
// that runs a task file (-1: none).
TTaskSummary ReadTaskSummary(const QString& entry, const TAutoTaskList& autoTasks,
                             const std::function<int(const QString&)>& schedIndex);

// The state line of a server destination once its free space is known.
QString FreeSpaceText(bool success, qint64 nFree, qint64 nTotal);

// The lines of a note (a comma text whose entries may be in double quotes); at least one.
QStringList TaskNoteLines(const QString& taskNote);

// Writes the note (comma text, double quotes as typed) to [Global] "Note" of the task file at
// once; raises EWriteError when the file is gone or cannot be written.
void WriteTaskNote(const QString& taskFile, const QString& taskNote);
// Writes [Global] "LogFile" and "LogName" of the task file at once; raises EWriteError as above.
void WriteTaskLogSettings(const QString& taskFile, int logMode, const QString& logName);

} // namespace qv
