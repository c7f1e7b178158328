// The menu of the notification icon (pmTaskbar): start the automatic backups, open the restore,
// verify and cleanup dialogs, end the session with or without backups, show logs, help and
// version, choose the icon style, utilities, reset or quit.
#pragma once

#include "shell/MainProgram.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;

namespace qv {

class TBuMainForm;

class TTaskbarMenu : public QObject
{
    Q_OBJECT

public:
    explicit TTaskbarMenu(TBuMainForm& form);
    ~TTaskbarMenu() override;

    QMenu* Menu() const { return pmTaskbar; }
    // Rebuilds "Start backups" from the slots.
    void BuildTaskMenu();
    // Rebuilds the recent tasks of the restore, verify or cleanup submenu below its "Open
    // dialog ..." item.
    void BuildToolMenu(TMainPage kind);
    // The menu at Pos, its recent tasks and icon style brought up to date first.
    void Popup(QPoint pos);

    QMenu* pmTaskbar;
    QAction* itQuillon;
    QMenu* itStartBackup;
    QMenu* itRestore;
    QMenu* itVerify;
    QMenu* itCleanup;
    QAction* itOpenRestore;
    QAction* itOpenVerify;
    QAction* itOpenClean;
    QMenu* itStandby;
    QAction* itStandbyBack;
    QAction* itStandbyNoBack;
    QMenu* itShutdown;
    QAction* itBackupOff;
    QAction* itBackupHybrid;
    QAction* itBackupRestart;
    QAction* itShutdownOff;
    QAction* itHybridSleep;
    QAction* itShutdownRestart;
    QMenu* itLogoff;
    QAction* itLogoffBack;
    QAction* itLogoffNoBack;
    QMenu* itShow;
    QAction* itShowLog;
    QAction* itShowErrorLog;
    QAction* itShowHelp;
    QAction* itShowLicense;
    QAction* itShowVersion;
    QMenu* itTaskbaricon;
    QActionGroup* IconStyles;
    QAction* itWhiteIcon;
    QAction* itYellowIcon;
    QAction* itOldIcon;
    QMenu* itUtils;
    QAction* itSched;
    QMenu* itExtRestore;
    QAction* itRestFiles;
    QAction* itRestZip;
    QAction* itRunAs;
    QAction* itMailBackup;
    QAction* itDeviceBackup;
    QAction* itSentinel;
    QAction* pmiCheckUpdate1;
    QAction* itResetProgram;
    QAction* itQuitProgram;
    QAction* itCancel;

private:
    // An item of Menu named Name; its handler runs guarded (an error is logged and shown).
    QAction* AddItem(QMenu* menu, const QString& name, const QString& caption,
                     std::function<void()> handler);
    QMenu* AddSubMenu(QMenu* menu, const QString& name, const QString& caption, int tag = 0);
    QMenu* ToolMenu(TMainPage kind) const;
    // "with backup" of shutdown and logoff: the session-end backups, and the program ends with
    // Mode only when they did not fail (and without it when it was told to stop meanwhile).
    void EndWithBackup(TDownMode mode);
    // "and allow hybrid sleep", "and restart": the program ends and Mode follows.
    void EndWithMode(TDownMode mode);

    TBuMainForm& FForm;
    TMainProgram& FProgram;
};

} // namespace qv
