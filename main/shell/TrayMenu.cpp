#include "shell/TrayMenu.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "shell/MainProgram.h"
#include "shell/NotifyIcon.h"
#include "shell/ToolTasks.h"

using namespace Qt::StringLiterals;

namespace qv {

QList<TTaskMenuItem> TaskMenuItems(const TAutoTaskList& autoTasks)
{
    QList<TTaskMenuItem> items;
    if (autoTasks.empty())
        return items;
    items.append({u"itmAll"_s, 0, _("All \"By request\"")});
    for (int i = 1; i <= int(autoTasks.size()); ++i) {
        const QString& name = autoTasks[size_t(i - 1)]->TaskName;
        if (name.isEmpty())
            continue;
        items.append({u"itmAuto"_s + QString::number(i), i, SafeFormat(_("%x - %s"), {i, name})});
    }
    return items;
}

void OpenToolDialog(TMainProgram& program, TMainPage kind)
{
    TTaskActiveScope active(program);
    program.ToolTasks().NewClick(kind);
}

void TMainProgram::itStartBackupClick(int tag, QPoint pos)
{
    if (tag < 0 || tag > int(AutoTasks.size()))
        return;
    const QString request = u'#' + QString::number(tag);
    const QString name = tag == 0 ? _("all") : AutoTasks[size_t(tag - 1)]->TaskName;
    const int answer = View().ShowStartImmDialog(pos, name);
    if (answer != mrOk && answer != mrYes && answer != mrNo)
        return;
    {
        TTaskActiveScope active(*this);
        (void)RunBackups(request, 1, EndActions.BuThPr, iaDelay);
    }
    // A program told to stop during the run ends without putting the computer to sleep.
    if (answer == mrOk || Interrupted())
        return;
    EndActions.SuspendMode = answer == mrYes ? smStandby : smHibernate;
    (void)EndActions.DoSuspend();
}

void TMainProgram::itResetProgramClick()
{
    ResetWindowPlacement(3);
    TFormPos& pos = Config.FormPos;
    pos.xprim = pos.xmult = pos.yprim = pos.ymult = 50;
    pos.w = Config.DefWidth;
    pos.h = Config.DefHeight;
    View().ShowMainWindow(mpBackup);
}

void TMainProgram::SetIconStyle(int style)
{
    if (style < 0 || style > 2)
        return;
    Config.OldIcon = style;
    // The icon shows the new style at once; unseen errors keep the error icon.
    if (TNotifyIcon* icon = Services().NotifyIcon()) {
        icon->LoadIcons(style);
        Services().ShowTrayIcon(QString(), ProgramTitleText(3), QString());
    }
    // The choice is kept at once, not only when the settings are written at the end: a
    // program that waits in the background may never write them. The settings file stays a
    // Unicode one also when this is the first key it gets.
    try {
        const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
        ini->WriteInteger(ConfigSection.toString(), u"OldIcon"_s, style);
        ini->Close();
    } catch (const EWriteError& e) {
        ErrorDialog(e.Message());
    }
}

} // namespace qv
