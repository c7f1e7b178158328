// The notification icon's menu without its widgets: the items of "Start backups", the start of
// the slots from there, the dialogs of the tools, the icon style and the reset. The handlers of
// TMainProgram are here too (TrayMenu.cpp); the menu itself is ui/TaskbarMenu.
#pragma once

#include "shell/MainProgram.h"
#include "shell/SettingsFile.h"

#include <QList>
#include <QString>

namespace qv {

// One item of "Start backups": its name, tag (0 all, else the slot's number) and caption.
struct TTaskMenuItem
{
    QString Name;
    int Tag = 0;
    QString Caption;
};

// The items of "Start backups"; empty when there are no slots (the submenu is then disabled).
QList<TTaskMenuItem> TaskMenuItems(const TAutoTaskList& autoTasks);

// TaskActive of Program while this lives: a task started from the program's own windows runs,
// and the notification icon leaves its clicks alone. Cleared also when that task throws.
class TTaskActiveScope
{
public:
    explicit TTaskActiveScope(TMainProgram& program)
        : FProgram(program)
    {
        FProgram.TaskActive = true;
    }
    ~TTaskActiveScope() { FProgram.TaskActive = false; }
    TTaskActiveScope(const TTaskActiveScope&) = delete;
    TTaskActiveScope& operator=(const TTaskActiveScope&) = delete;

private:
    TMainProgram& FProgram;
};

// "Open dialog ..." of the restore, verify or cleanup submenu: the Tools page's "New" command of
// Kind while TaskActive holds.
void OpenToolDialog(TMainProgram& program, TMainPage kind);

} // namespace qv
