/*
 * Builds the whole menu once in the constructor and later refills only the parts that change:
 * BuildTaskMenu the "Start backups" submenu, and Popup the three tool submenus and the tick of the
 * icon style. A chosen item runs its handler through FProgram.RunHandler, and from there the call
 * goes to the program, its end actions, the main form or a companion program. Form and program are
 * held by reference and must outlive this object.
 */
#include "shell/ui/TaskbarMenu.h"

#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "shell/MainMenu.h"
#include "shell/ToolTasks.h"
#include "shell/TrayMenu.h"
#include "shell/VersionInfo.h"
#include "shell/ui/BackupPage.h"
#include "shell/ui/BuMain.h"
#include "shell/ui/LogViews.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Takes every action of Menu from From on out of it. They are deleted later: the runner may
// rebuild a menu while a handler of one of its items is still running.
void RemoveItemsFrom(QMenu* menu, qsizetype from)
{
    // actions() returns a copy, so the indexes stay right while the menu shrinks. With four
    // actions and From = 1, the actions 1, 2 and 3 go and the first one stays.
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = from; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
}

// The round picture of the logo, without its lettering: a menu item's icon is square.
QIcon LogoIcon()
{
    QSvgRenderer logo(u":/qarvon/logo.svg"_s);
    // Cuts out the square from (24, 24) to (160, 160) of the drawing. As it is square like the
    // pixmaps below, the picture is scaled without distortion.
    logo.setViewBox(QRectF(24, 24, 136, 136));
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap picture(size, size);
        // A new pixmap has undefined contents, so it is cleared before the logo is drawn over it.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        logo.render(&painter);
        // Painting has to be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// A menu caption shows "&" as it is, not as the mark of an access key.
QString MenuText(const QString& text)
{
    // Works on a copy, as replace changes the string in place: "A & B" becomes "A && B", which the
    // menu shows as "A & B".
    QString s = text;
    return s.replace(u'&', u"&&"_s);
}

} // namespace

TTaskbarMenu::TTaskbarMenu(TBuMainForm& form)
    : FForm(form)
    , FProgram(form.Program())
{
    // The form is the parent and deletes the menu. The connections made below have this object as
    // their context, so they end with it even if the menu lives longer.
    pmTaskbar = new QMenu(&form);
    pmTaskbar->setObjectName(u"pmTaskbar"_s);
    // A second name for the program object. Handlers that capture it refer to that object and not
    // to something local to the constructor, so they stay valid after it returns.
    TMainProgram& p = FProgram;

    itQuillon = AddItem(pmTaskbar, u"itQuillon"_s, u"Quillon"_s,
                        [this] { FForm.ShowMainWindow(mpBackup); });
    itQuillon->setIcon(LogoIcon());
    QFont bold = pmTaskbar->font();
    bold.setBold(true);
    itQuillon->setFont(bold);
    pmTaskbar->addSeparator();

    itStartBackup = AddSubMenu(pmTaskbar, u"itStartBackup"_s, _("Start backups"));
    // Stays grey until BuildTaskMenu finds at least one task to offer.
    itStartBackup->setEnabled(false);
    itRestore = AddSubMenu(pmTaskbar, u"itRestore"_s, _("Restore"), 1);
    // This must remain the first action of its submenu, here as in "Verify" and "Cleanup":
    // BuildToolMenu keeps the action at index 0 and removes whatever follows.
    itOpenRestore = AddItem(itRestore, u"itOpenRestore"_s, _("Open dialog ..."),
                            [&p] { OpenToolDialog(p, mpRestore); });
    itVerify = AddSubMenu(pmTaskbar, u"itVerify"_s, _("Verify"), 2);
    itOpenVerify = AddItem(itVerify, u"itOpenVerify"_s, _("Open dialog ..."),
                           [&p] { OpenToolDialog(p, mpVerify); });
    itCleanup = AddSubMenu(pmTaskbar, u"itCleanup"_s, _("Cleanup"), 3);
    itOpenClean = AddItem(itCleanup, u"itOpenClean"_s, _("Open dialog ..."),
                          [&p] { OpenToolDialog(p, mpCleanup); });
    pmTaskbar->addSeparator();

    itStandby = AddSubMenu(pmTaskbar, u"itStandby"_s, _("Standby"));
    itStandbyBack = AddItem(itStandby, u"itStandbyBack"_s, _("with backup"),
                            [&p] { (void)p.EndActions.SuspendWithBackup(smStandby); });
    itStandbyNoBack = AddItem(itStandby, u"itStandbyNoBack"_s, _("without backup"),
                              [&p] { p.EndActions.DoStandby(); });
    itShutdown = AddSubMenu(pmTaskbar, u"itShutdown"_s, _("Shutdown"));
    itBackupOff = AddItem(itShutdown, u"itBackupOff"_s, _("with backup"),
                          [this] { EndWithBackup(dmShutdown); });
    itBackupHybrid = AddItem(itShutdown, u"itBackupHybrid"_s, _("with backup then hybrid sleep"),
                             [this] { EndWithBackup(dmHybrid); });
    itBackupRestart = AddItem(itShutdown, u"itBackupRestart"_s, _("with backup then restart"),
                              [this] { EndWithBackup(dmRestart); });
    itShutdownOff = AddItem(itShutdown, u"itShutdownOff"_s, _("without backup"),
                            [&p] { p.EndActions.DoEndProgNoBackup(dmPowerOff); });
    itHybridSleep = AddItem(itShutdown, u"itHybridSleep"_s, _("and allow hybrid sleep"),
                            [this] { EndWithMode(dmHybrid); });
    itShutdownRestart = AddItem(itShutdown, u"itShutdownRestart"_s, _("and restart"),
                                [this] { EndWithMode(dmRestart); });
    // A hybrid shutdown is a power off here: its items would only repeat "with backup" and
    // "without backup".
    itBackupHybrid->setVisible(false);
    itHybridSleep->setVisible(false);
    itLogoff = AddSubMenu(pmTaskbar, u"itLogoff"_s, _("Logoff"));
    itLogoffBack = AddItem(itLogoff, u"itLogoffBack"_s, _("with backup"),
                           [this] { EndWithBackup(dmLogOff); });
    itLogoffNoBack = AddItem(itLogoff, u"itLogoffNoBack"_s, _("without backup"),
                             [&p] { p.EndActions.DoEndProgNoBackup(dmLogOff); });
    pmTaskbar->addSeparator();

    itShow = AddSubMenu(pmTaskbar, u"itShow"_s, _("Show"));
    itShowLog
        = AddItem(itShow, u"itShowLog"_s, _("Log file"), [&p] { p.Services().ShowEditorLog(); });
    itShowErrorLog = AddItem(itShow, u"itShowErrorLog"_s, _("Error log"),
                             [this] { FForm.LogViews().ShowErrorLogClick(); });
    itShowHelp = AddItem(itShow, u"itShowHelp"_s, _("Help"), [] { ShowHelpTopic(QString()); });
    itShowLicense
        = AddItem(itShow, u"itShowLicense"_s, _("License"), [] { ShowHelpTopic(LicenseTopic); });
    itShowVersion = AddItem(itShow, u"itShowVersion"_s, _("Version info"),
                            [] { ShowVersionInfo(dmPrimary); });

    itTaskbaricon = AddSubMenu(pmTaskbar, u"itTaskbaricon"_s, _("Taskbar icon"));
    // In an exclusive group, ticking one style clears the one ticked before, so Popup has to tick
    // only the current one. The numbers 0, 1 and 2 given to SetIconStyle are those that Popup
    // reads back from the configuration.
    IconStyles = new QActionGroup(this);
    IconStyles->setExclusive(true);
    itWhiteIcon
        = AddItem(itTaskbaricon, u"itWhiteIcon"_s, _("White arrow"), [&p] { p.SetIconStyle(0); });
    itYellowIcon
        = AddItem(itTaskbaricon, u"itYellowIcon"_s, _("Yellow arrow"), [&p] { p.SetIconStyle(1); });
    itOldIcon = AddItem(itTaskbaricon, u"itOldIcon"_s, _("Old-style"), [&p] { p.SetIconStyle(2); });
    for (QAction* item : {itWhiteIcon, itYellowIcon, itOldIcon}) {
        item->setCheckable(true);
        IconStyles->addAction(item);
    }

    itUtils = AddSubMenu(pmTaskbar, u"itUtils"_s, _("Utilities"));
    itSched = AddItem(itUtils, u"itSched"_s, _("Configure backup schedules"),
                      [] { (void)StartProgram(CompanionFile(cpScheduler), {}); });
    itExtRestore = AddSubMenu(itUtils, u"itExtRestore"_s, _("External Restore program"));
    itRestFiles = AddItem(itExtRestore, u"itRestFiles"_s, _("Restore files"),
                          [this] { FForm.RestoreFilesClick(); });
    itRestZip = AddItem(itExtRestore, u"itRestZip"_s, _("Restore from zip archive"),
                        [this] { FForm.RestoreZipClick(); });
    itRunAs = AddItem(itUtils, u"itRunAs"_s, _("Start Backup under different account"),
                      [] { (void)StartProgram(CompanionFile(cpLauncher), {}); });
    itMailBackup = AddItem(itUtils, u"itMailBackup"_s, _("Thunderbird mail backup"),
                           [] { (void)StartProgram(CompanionFile(cpMailSaver), {}); });
    itDeviceBackup = AddItem(itUtils, u"itDeviceBackup"_s, _("Portable device backup"),
                             [] { (void)StartProgram(CompanionFile(cpDeviceSaver), {}); });
    itSentinel = AddItem(itUtils, u"itSentinel"_s, _("Real time backup monitoring"),
                         [] { (void)StartProgram(CompanionFile(cpSentinel), {}); });
    pmiCheckUpdate1 = AddItem(pmTaskbar, u"pmiCheckUpdate1"_s, _("Check for update ..."),
                              [&p] { p.Services().CheckForUpdate(); });
    pmTaskbar->addSeparator();

    itResetProgram = AddItem(pmTaskbar, u"itResetProgram"_s, _("Reset program"),
                             [&p] { p.itResetProgramClick(); });
    itQuitProgram
        = AddItem(pmTaskbar, u"itQuitProgram"_s, _("Quit program"), [&p] { p.EndProgram(false); });
    pmTaskbar->addSeparator();
    // Choosing it only closes the menu.
    itCancel = AddItem(pmTaskbar, u"itCancel"_s, _("Cancel"), [] {});
}

TTaskbarMenu::~TTaskbarMenu() = default;

// The handler is moved into the connection and lives as long as that does. It is not connected
// directly but passed to RunHandler at each click, so that an error in it does not escape into
// Qt's event handling.
QAction* TTaskbarMenu::AddItem(QMenu* menu, const QString& name, const QString& caption,
                               std::function<void()> handler)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this,
            [this, handler = std::move(handler)] { FProgram.RunHandler(handler); });
    return item;
}

// The title of a submenu is an action of the parent menu, separate from the submenu itself, so
// both get the name. The tag is stored with that action and is 0 where the caller gives none.
QMenu* TTaskbarMenu::AddSubMenu(QMenu* menu, const QString& name, const QString& caption, int tag)
{
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(name);
    sub->menuAction()->setObjectName(name);
    sub->menuAction()->setData(tag);
    return sub;
}

// Gives null for a page that has no submenu here; a caller has to test for it, as BuildToolMenu
// does.
QMenu* TTaskbarMenu::ToolMenu(TMainPage kind) const
{
    switch (kind) {
    case mpRestore:
        return itRestore;
    case mpVerify:
        return itVerify;
    case mpCleanup:
        return itCleanup;
    default:
        return nullptr;
    }
}

// Replaces the whole submenu, so it can be called again at will. Popup does not call it: after a
// change of the automatic tasks the caller has to.
void TTaskbarMenu::BuildTaskMenu()
{
    RemoveItemsFrom(itStartBackup, 0);
    const QList<TTaskMenuItem> items = TaskMenuItems(FProgram.AutoTasks);
    itStartBackup->setEnabled(!items.isEmpty());
    for (const TTaskMenuItem& entry : items) {
        auto* item = new QAction(MenuText(entry.Caption), itStartBackup);
        item->setObjectName(entry.Name);
        item->setData(entry.Tag);
        // Copied because the entry belongs to a list that is gone by the time of the click. The
        // cursor position, in contrast, is asked for only when the handler runs.
        const int tag = entry.Tag;
        connect(item, &QAction::triggered, this, [this, tag] {
            FProgram.RunHandler(
                [this, tag] { FProgram.itStartBackupClick(tag, FForm.CursorPos()); });
        });
        itStartBackup->addAction(item);
    }
}

void TTaskbarMenu::BuildToolMenu(TMainPage kind)
{
    QMenu* menu = ToolMenu(kind);
    if (!menu)
        return;
    // "Open dialog ..." stays; the recent tasks below it are the kind's history now.
    RemoveItemsFrom(menu, 1);
    // Without a history the submenu ends after "Open dialog ...", with no separator left hanging
    // below it.
    const QStringList& history = FProgram.ToolTasks().History(kind);
    if (history.isEmpty())
        return;
    // The separator is an action too and is removed by the next rebuild. Two tasks A and B give
    // the actions dialog, separator, A, B, of which the indexes 1 to 3 are replaced next time.
    menu->addSeparator();
    for (const QString& entry : history) {
        auto* item = new QAction(MenuText(entry), menu);
        // Kind and entry are captured by value, as they must outlast this loop. The handler gets
        // the entry as it stands in the history, not the caption with its doubled "&".
        connect(item, &QAction::triggered, this, [this, kind, entry] {
            FProgram.RunHandler([this, kind, entry] {
                FProgram.ToolTasks().ListItemClick(kind, entry, FForm.CursorPos());
            });
        });
        menu->addAction(item);
    }
}

void TTaskbarMenu::Popup(QPoint pos)
{
    for (TMainPage kind : {mpRestore, mpVerify, mpCleanup})
        BuildToolMenu(kind);
    // A value other than 1 or 2 ticks the white arrow. Ticking from the program does not emit
    // triggered, so SetIconStyle is not called again by it.
    const int style = FProgram.Config.OldIcon;
    (style == 1 ? itYellowIcon : style == 2 ? itOldIcon : itWhiteIcon)->setChecked(true);
    // Returns at once, while the menu is still open; the choice arrives later through the
    // handlers.
    pmTaskbar->popup(pos);
}

void TTaskbarMenu::EndWithBackup(TDownMode mode)
{
    // The mode goes to the end actions along with the request for the backups. On a false result
    // the program simply keeps running.
    if (FProgram.EndActions.EndProgWithBackup(mode))
        FProgram.EndProgram(false);
}

void TTaskbarMenu::EndWithMode(TDownMode mode)
{
    // Both values are set before EndProgram, so that they are in place when the program starts to
    // end. "Quit program" makes the same call without setting them.
    FProgram.EndActions.DownTask = true;
    FProgram.EndActions.LogOffMode = mode;
    FProgram.EndProgram(false);
}

} // namespace qv
