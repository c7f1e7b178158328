/*
 * Collects what the start dialog shows for a task by reading the task's ini file once from top to
 * bottom into a TStartDialogInfo. The schedule slot is the one part from elsewhere: it comes from
 * the slots already loaded or, without them, from the program's settings file. Fields whose source
 * is missing keep their defaults, which the dialog takes as hidden or empty. Nothing here writes
 * to a file.
 */
#include "shell/StartDialogInfo.h"

#include "base/AutoTask.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinUtils.h"
#include "platform/Gettext.h"
#include "shell/TaskSummary.h"
#include "task/ExternalProg.h"
#include "task/FtpParams.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Global = u"Global"_s;

void SetSlot(TStartDialogInfo& info, const TAutoTask& slot)
{
    info.AutoIcon = slot.IsActive() ? sdiAppActive : sdiAppInactive;
    info.AutoHint = _("Time schedule for backup") + u": "_s + slot.GetScheduleDesc();
}

} // namespace

int AutoTaskIndexOf(const TAutoTaskList& autoTasks, const QString& path, int fromIndex)
{
    // A caller goes on searching by passing the last hit plus one; a negative start is raised to
    // 0.
    if (path.isEmpty())
        return -1;
    for (int i = std::max(fromIndex, 0); i < int(autoTasks.size()); ++i) {
        const TAutoTask& slot = *autoTasks[i];
        if (!slot.TaskName.isEmpty() && slot.TaskPath.compare(path, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::unique_ptr<TAutoTask> ReadSlotOfTask(const QString& iniName, const QString& taskName)
{
    if (taskName.isEmpty() || !QFileInfo(iniName).isFile())
        return nullptr;
    const auto ini = TUnicodeIniFile::CreateForRead(iniName);
    // The count comes from a file, so it is capped at AutoTaskSlots; a missing, zero or negative
    // count leaves the loop unentered. With 3, the sections AutoTask0 to AutoTask2 are read.
    const int count
        = std::min(ini->ReadInteger(ConfigSection.toString(), u"TaskCount"_s, 0), AutoTaskSlots);
    for (int i = 0; i < count; ++i) {
        const QString section = u"AutoTask"_s + QString::number(i);
        const QString name = ini->ReadString(section, u"Name"_s, QString());
        if (name.isEmpty() || name.compare(taskName, Qt::CaseInsensitive) != 0)
            continue;
        auto slot = std::make_unique<TAutoTask>(name);
        slot->LoadFromIni(*ini, section);
        return slot;
    }
    return nullptr;
}

QString ProgramIniFileName()
{
    TIniLoc loc = ilNormal;
    return ChooseSettingsDir(StandardSettingsFolders(), loc) + PrgName + u".ini"_s;
}

TStartDialogInfo ReadStartDialogInfo(const QString& taskName, const TAutoTaskList* autoTasks,
                                     const QString& iniName)
{
    TStartDialogInfo info;
    if (!QFileInfo(taskName).isFile())
        return info;
    info.Found = true;
    const auto ini = TUnicodeIniFile::CreateForRead(taskName);

    // Double quotes are stored as "#" so that the ini line keeps them; the note is a comma text
    // of its lines.
    const QString note = ini->ReadString(Global, u"Note"_s, QString()).replace(u'#', u'"');
    if (!note.isEmpty())
        info.Comment = ReadCommaText(note);

    info.ModeIcon = ReadMethodIcon(*ini, info.ModeHint);

    // A list that is given decides alone: when the task is not in it, the settings file is not
    // searched as well.
    if (autoTasks) {
        const int index = AutoTaskIndexOf(*autoTasks, taskName);
        if (index >= 0)
            SetSlot(info, *(*autoTasks)[index]);
    } else if (!iniName.isEmpty()) {
        if (const auto slot = ReadSlotOfTask(iniName, taskName))
            SetSlot(info, *slot);
    }

    // PreWait and PostWait hold flags. Only the ExtProgEnabled bit counts, so a value with other
    // bits set still leaves the icon off.
    info.ShowExec = (ini->ReadInteger(Global, u"PreWait"_s, 0) & ExtProgEnabled) != 0
        || (ini->ReadInteger(Global, u"PostWait"_s, 0) & ExtProgEnabled) != 0;
    info.ShowMail = ini->ReadInteger(Global, u"SendMail"_s, 0) > 0;
    info.ShowSec = ini->ReadBool(Global, u"SyncFiles"_s, false)
        || ini->ReadBool(Global, u"BakFiles"_s, false);

    const int layout = ini->ReadInteger(Global, u"DestMode"_s, 0);
    info.ZipName = ReadZipName(*ini, layout);

    // The FTP switch takes precedence: while it is set, the "Destination" entry is not read at
    // all.
    if (ini->ReadBool(Global, u"FtpBackup"_s, false))
        info.Destination = AddPath(FtpUrlFromIni(*ini), info.ZipName);
    else
        info.Destination
            = AddPath(ini->ReadString(Global, u"Destination"_s, QString()), info.ZipName);
    info.DestPlaceholder = _("Destination:") + u' ' + info.Destination;
    info.DestHint = _("Directories to be backed up") + u":\n"_s + TaskSourceSummary(*ini);

    info.Method = _("Method: ") + DestModeText(layout, ini->ReadInt64(Global, u"ZipSize"_s, 0));
    info.ModeSummary = TaskModeSummary(*ini);

    const QString last = ini->ReadString(Global, u"LastBackup"_s, QString());
    if (!last.isEmpty())
        info.LastBackup = _("Last backed up:") + u' ' + last;
    return info;
}

int StartDialogClientHeight(int panelsHeight, int commentLines, int lineHeight, int ppi)
{
    if (commentLines <= 0)
        return panelsHeight + ScaleToPpi(5, ppi);
    // For example, at 96 ppi with panels of 300, three lines and a line height of 15: 300 + 3 *
    // (15 + 2) + 2 * 2 + 15 = 370. Without a comment the same panels give 305. Each part is scaled
    // by itself before it is multiplied, so rounding grows with the number of lines.
    return panelsHeight + commentLines * (lineHeight + ScaleToPpi(2, ppi)) + 2 * ScaleToPpi(2, ppi)
        + ScaleToPpi(15, ppi);
}

} // namespace qv
