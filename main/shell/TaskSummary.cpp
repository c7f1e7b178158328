/*
 * Builds a display summary of a backup task from its ini file, and writes the note and log
 * settings back to it. A task entry is resolved to a file, the file is loaded, and later fields
 * build on earlier ones: the layout gives the zip name, that shapes the destination, and the
 * destination's state picks the log hint. The writers change the file directly and leave a summary
 * already read as it was, so callers must read again to see the new values.
 */
#include "shell/TaskSummary.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/EngineTypes.h"
#include "platform/Gettext.h"
#include "task/FtpParams.h"
#include "task/TaskData.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Global = u"Global"_s;

// The first layout that writes zip files.
constexpr int FirstZipLayout = 4;

// The task file must be there: a one-shot write would otherwise make a new file that holds
// nothing but the value.
void CheckTaskFileExists(const QString& taskFile)
{
    // A folder of that name is turned away too.
    if (!QFileInfo(taskFile).isFile())
        throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {taskFile}));
}

} // namespace

// The hint is set on every path, cleared for miNone, so a caller may reuse its string. Compress
// off with Encrypt 1 gives miCrypt; both on give miCompCrypt.
int ReadMethodIcon(const TMemIniFile& ini, QString& hint)
{
    const bool compress = ini.ReadBool(Global, u"Compress"_s, false);
    const int encrypt = ini.ReadInteger(Global, u"Encrypt"_s, 0);
    if (!compress) {
        if (encrypt == 0) {
            hint.clear();
            return miNone;
        }
        hint = _("Encrypt files");
        return miCrypt;
    }
    if (encrypt < 1) {
        hint = _("Compress files");
        return miCompress;
    }
    hint = _("Encrypt and compress files");
    return miCompCrypt;
}

// An empty result tells ReadTaskSummary that the task writes no zip: layout 3 gives one, layout 4
// the stored or default name.
QString ReadZipName(const TMemIniFile& ini, int layout)
{
    if (layout < FirstZipLayout)
        return QString();
    return SetExt(ini.ReadString(Global, u"ZipName"_s, DefaultZipName()), u"zip"_s, 0);
}

// Without a task file the summary comes back with its defaults. An unreadable file still gets
// TaskFile, State and an error text as its name.
TTaskSummary ReadTaskSummary(const QString& entry, const TAutoTaskList& autoTasks,
                             const std::function<int(const QString&)>& schedIndex)
{
    TTaskSummary s;
    const QString taskFile = entry.isEmpty() ? QString() : ExpandTaskFileName(entry, u"buj"_s);
    if (taskFile.isEmpty() || !QFileInfo(taskFile).isFile())
        return s;
    s.TaskFile = taskFile;
    const auto ini = TUnicodeIniFile::CreateForRead(taskFile);
    if (ini->LoadFailed()) {
        s.State = ssUnreadable;
        s.TaskName = _("Error reading backup task!");
        return s;
    }
    s.State = ssRead;
    s.TaskName = QFileInfo(taskFile).completeBaseName();
    // Double quotes are stored as "#", so that the ini line keeps them.
    s.TaskNote = NoteFromStored(ini->ReadString(Global, u"Note"_s, QString()));
    s.MethodIcon = ReadMethodIcon(*ini, s.MethodHint);
    // -1 also stands for a caller that passed no schedIndex.
    s.SchedIndex = schedIndex ? schedIndex(taskFile) : -1;
    s.ShowUser = !ini->ReadString(u"User"_s, u"Username"_s, QString()).isEmpty();
    s.ShowExec = ExtActive(ini->ReadInteger(Global, u"PreWait"_s, 0),
                           ini->ReadInteger(Global, u"PostWait"_s, 0));
    s.ShowMail = ini->ReadInteger(Global, u"SendMail"_s, 0) > 0;
    s.ShowSec = ini->ReadBool(Global, u"SyncFiles"_s, false)
        || ini->ReadBool(Global, u"BakFiles"_s, false);

    const int layout = ini->ReadInteger(Global, u"DestMode"_s, 0);
    const QString zipName = ReadZipName(*ini, layout);
    s.FtpBackup = ini->ReadBool(Global, u"FtpBackup"_s, false);
    // FTP goes before zip: with layout 4 the kind is still sdFtp and the zip name only extends the
    // address. A local task without a zip name keeps the default DestKind.
    if (s.FtpBackup) {
        s.Destination = AddPath(FtpUrlFromIni(*ini), zipName);
        s.DestKind = sdFtp;
    } else {
        s.Destination = ini->ReadString(Global, u"Destination"_s, QString());
        if (!zipName.isEmpty()) {
            s.Destination = AddPath(s.Destination, zipName);
            s.DestKind = sdZip;
        }
    }
    s.DestCaption = _("Destination") + u':';
    s.DestPlaceholder = _("Destination") + u": "_s + s.Destination;
    s.LogMode = ini->ReadInteger(Global, u"LogFile"_s, 1);

    // An FTP destination is not probed here; its state is simply set to 1. The local branch must
    // run DestStatusTextEx before DestState is tested, here and for the log hint.
    if (s.FtpBackup) {
        s.HintText = _("Backup destination on FTP server");
        s.DestState = 1;
    } else {
        s.HintText = DestStatusTextEx(s.Destination, s.DestState);
        s.QueryFreeSpace = s.DestState == 1;
    }
    s.SourceHint = _("Directories to be backed up") + u":\n"_s + TaskSourceSummary(*ini);
    s.LogCaption = _("Log: ") + LogModeText(s.LogMode);
    s.MethodCaption = _("Method: ") + DestModeText(layout, ini->ReadInt64(Global, u"ZipSize"_s, 0));
    s.SyncCaption = TaskModeSummary(*ini);

    const QString lastBackup = ini->ReadString(Global, u"LastBackup"_s, QString());
    const QString logName = ini->ReadString(Global, u"LogName"_s, QString());
    // A log under %dest% depends on the destination, so state 2 shows its stored name unexpanded.
    if (s.DestState == 2 && logName.startsWith(u"%dest%"_s, Qt::CaseInsensitive))
        s.LogHint = _("Log not available") + u":\n"_s + logName;
    else
        s.LogHint = _("Show log file") + u":\n"_s + GetTaskLogName(taskFile);
    if (!lastBackup.isEmpty())
        s.LastBackup = _("Last backed up:") + u' ' + lastBackup;

    for (int j = 0; j < int(autoTasks.size()); ++j) {
        const TAutoTask& slot = *autoTasks[size_t(j)];
        // Skipped slots still count in j, so the number in brackets stays the slot's position.
        if (slot.TaskName.isEmpty() || slot.TaskPath != taskFile)
            continue;
        // If slots 0 and 3 match, the texts begin with "1: " and "2: " and end in "(1)" and "(4)".
        const QString text = QString::number(s.Schedules.size() + 1) + u": "_s
            + slot.GetStartRuleText(u"HH:mm"_s) + u" ("_s + QString::number(j + 1) + u')';
        s.Schedules.append({text, j + 1});
    }
    return s;
}

// Both sizes are ignored when success is false.
QString FreeSpaceText(bool success, qint64 nFree, qint64 nTotal)
{
    QString text = _("Backup destination on server") + u" ("_s;
    if (success)
        text += SizeToStr(nFree, false) + _(" free of ") + SizeToStr(nTotal, false);
    else
        text += _("not connected");
    return text + u')';
}

// The loop body runs before the test, so an empty note still gives one line. It ends because each
// read shortens rest, a copy of the note.
QStringList TaskNoteLines(const QString& taskNote)
{
    QStringList lines;
    QString rest = taskNote;
    do
        lines << ReadNextQuotedField(rest, u',', u'"');
    while (!rest.isEmpty());
    return lines;
}

void WriteTaskNote(const QString& taskFile, const QString& taskNote)
{
    CheckTaskFileExists(taskFile);
    WriteIniString(taskFile, Global, u"Note"_s, NoteToStored(taskNote));
}

// The mode and the name are two separate writes, made after one check of the file.
void WriteTaskLogSettings(const QString& taskFile, int logMode, const QString& logName)
{
    CheckTaskFileExists(taskFile);
    WriteIniInteger(taskFile, Global, u"LogFile"_s, logMode);
    WriteIniString(taskFile, Global, u"LogName"_s, logName);
}

} // namespace qv
