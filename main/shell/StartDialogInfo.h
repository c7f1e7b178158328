// What the start dialog of a backup task shows, read from the task file: its comment, the icons
// of encryption, compression, schedule, external programs, mail and security copies, the
// destination with the zip name, the method, the backup mode and the last backup, and the
// dialog's height for the comment. The dialog itself is ui/StartDlg.
#pragma once

#include "shell/SettingsFile.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

// Images of the dialog's mode list, by index.
enum TStartDialogIcon : int {
    sdiNone = -1,
    sdiCrypt = 0,
    sdiCompress = 1,
    sdiCompCrypt = 2,
    sdiAppInactive = 3,
    sdiAppActive = 4
};

struct TStartDialogInfo
{
    // The task file exists; nothing else is filled when it does not.
    bool Found = false;
    // The lines of the comment box; empty: no comment, the box is hidden.
    QStringList Comment;
    // Encryption and compression (sdiNone: hidden).
    int ModeIcon = sdiNone;
    QString ModeHint;
    // The automatic-backup slot of the task (sdiNone: in none).
    int AutoIcon = sdiNone;
    QString AutoHint;
    // An external program runs before or after the backup; a mail is sent; security copies.
    bool ShowExec = false, ShowMail = false, ShowSec = false;
    // With a zip layout: the zip name with its extension; empty otherwise.
    QString ZipName;
    QString Destination;
    // Shown in the destination field while it is empty: its label and the destination.
    QString DestPlaceholder;
    // The pop-up hint of the destination field: the source folders of the task.
    QString DestHint;
    QString Method;
    QString ModeSummary;
    // "Last backed up: ..." or empty.
    QString LastBackup;
};

// The first slot from FromIndex on that has a task name and whose task path equals Path,
// compared without regard to case; -1 for an empty path or when no slot matches.
int AutoTaskIndexOf(const TAutoTaskList& autoTasks, const QString& path, int fromIndex = 0);

// The slot of the task in the program's settings file IniName, for a program that has no slots
// loaded (a second instance): the first of the [Config] "TaskCount" sections "AutoTask0" ...
// (at most sixteen) whose "Name" equals TaskName without regard to case. Nullptr when the file
// does not exist or no slot names the task.
std::unique_ptr<TAutoTask> ReadSlotOfTask(const QString& iniName, const QString& taskName);

// The program's settings file in the settings folder, as a second instance finds it.
QString ProgramIniFileName();

// Reads the task file TaskName. The slot comes from AutoTasks when the program has its slots
// (the main program), else from the settings file IniName (empty: no slot is looked for).
TStartDialogInfo ReadStartDialogInfo(const QString& taskName, const TAutoTaskList* autoTasks,
                                     const QString& iniName);

// The client height of the dialog: the top, information and bottom panels together
// (PanelsHeight), and, with CommentLines, per line the text height LineHeight plus 2 pixels and
// a margin; the pixels scaled from 96 to Ppi.
int StartDialogClientHeight(int panelsHeight, int commentLines, int lineHeight, int ppi);

} // namespace qv
