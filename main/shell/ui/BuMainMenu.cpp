// The main window's main menu and utilities menu (pmMain, pmUtils), the placement commands and
// the window's part of a change of language.
#include "shell/ui/BuMain.h"

#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/LangUtilsUi.h"
#include "controls/NvButtons.h"
#include "controls/ShowMemo.h"
#include "platform/Gettext.h"
#include "shell/DeleteTasks.h"
#include "shell/MainMenu.h"
#include "shell/VersionInfo.h"
#include "shell/ui/AppListDlg.h"
#include "shell/ui/AutoBackupPage.h"
#include "shell/ui/BackupPage.h"
#include "shell/ui/DeleteTaskDialogs.h"
#include "shell/ui/LogViews.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qv {

// Runs again on every change of language, from LanguageChanged, so it has to work on a window that
// already had menus. Both menus and their items are made new and the pmi pointers overwritten,
// while FLanguages and FAppListMenu are made on the first run only and attached to the new menus
// afterwards. The backup page and FLogViews must exist before the call, because their members are
// read here.
void TBuMainForm::BuildMainMenu()
{
    pmMain = new QMenu(this);
    pmMain->setObjectName(u"pmMain"_s);
    pmUtils = new QMenu(this);
    pmUtils->setObjectName(u"pmUtils"_s);
    // Wraps a handler so that a click reaches it through the program's RunHandler. The handler is
    // captured by copy, since the returned lambda is stored in the action's connection and
    // outlives this function. Items connected without it call their target directly.
    auto guarded = [this](const std::function<void()>& handler) {
        return [this, handler] { FProgram.RunHandler(handler); };
    };
    QMenu* actions = pmMain->addMenu(_("Actions"));
    actions->addAction(_("Manage backup tasks"), this, guarded([this] { sbBackupClick(); }));
    actions->addAction(_("Configure backup time schedules"), this,
                       guarded([this] { sbAutoClick(); }));
    actions->addAction(_("Use the user's systemd timers"), this,
                       guarded([this] { sbTaskSchedulerClick(); }));
    actions->addSeparator();
    // The start button's lower left corner, in screen coordinates, becomes the place for the
    // questions. It is worked out at the click, so it follows a window that was moved meanwhile.
    pmiBuRun = actions->addAction(_("Start selected backup tasks"), this, [this] {
        StartBackups(
            BackupPage->bbBuStart->mapToGlobal(QPoint(0, BackupPage->bbBuStart->height())));
    });
    pmiBuEdit = actions->addAction(_("Edit selected backup task"), this,
                                   guarded([this] { BackupPage->EditCurrentBackupTask(0); }));
    // These two actions belong to the backup page; adding them does not give the menu ownership.
    // They outlive an old menu and are put into the next one as they are.
    actions->addAction(BackupPage->pmiCreateNew);
    actions->addAction(BackupPage->pmiNewTb);
    actions->addSeparator();
    // The tool numbers 0, 1 and 2 stand for restore, verify and clean up, and LanguageChanged
    // computes the same numbers from the page shown. A new order must be made in both places.
    actions->addAction(_("Restore files from backup"), this,
                       guarded([this] { FProgram.Services().ShowTools(0); }));
    actions->addAction(_("Verify backed-up files"), this,
                       guarded([this] { FProgram.Services().ShowTools(1); }));
    actions->addAction(_("Clean up backup directory"), this,
                       guarded([this] { FProgram.Services().ShowTools(2); }));
    actions->addSeparator();
    // Made without a text: UpdateExitButton supplies it, depending on whether the program keeps
    // running in the background, and so has to be called after each build.
    pmiQuit = actions->addAction(QString(), this, [this] { sbExitClick(); });
    QMenu* logs = pmMain->addMenu(_("Logs"));
    // The log items keep this bare pointer, so the object in FLogViews must not be replaced while
    // a menu built with it is in use.
    TLogViews* v = FLogViews.get();
    QMenu* selected = logs->addMenu(_("Selected task"));
    selected->addAction(_("Show log ..."), this, [v] { v->ShowTaskLogClick(); });
    selected->addAction(_("Delete log ..."), this, [v] { v->DeleteTaskLogClick(); });
    pmiEditCurrentLog = selected->addAction(_("Edit log settings ..."), this,
                                            guarded([this] { BackupPage->EditCurrentLog(); }));
    logs->addAction(_("Show other log ..."), this, [v] { v->ShowOtherLogClick(); });
    logs->addAction(_("Show error log ..."), this, [v] { v->ShowErrorLogClick(); });
    logs->addAction(_("Delete old log files ..."), this, [v] { v->DeleteOldLogsClick(); });
    QMenu* ftpLog = logs->addMenu(_("FTP communication log"));
    ftpLog->addAction(_("Show ..."), this, [v] { v->ShowFtpLogClick(); });
    ftpLog->addAction(_("Delete ..."), this, [v] { v->DeleteFtpLogClick(); });
    QMenu* mailLog = logs->addMenu(_("Mail delivery log"));
    mailLog->addAction(_("Show ..."), this, [v] { v->ShowMailLogClick(); });
    mailLog->addAction(_("Delete ..."), this, [v] { v->DeleteMailLogClick(); });
    pmiDelete = pmMain->addAction(_("Delete task files ..."), this, guarded([this] {
                                      TWindowDeleteTaskDialogs dialogs(this);
                                      // The backup page's list is brought into line also while
                                      // another page is shown, so that its selection never names
                                      // lines that are gone.
                                      DeleteTaskFiles(FProgram, dialogs, true,
                                                      [this] { SelectCurrentBackupTask(); });
                                  }));
    pmMain->addSeparator();

    QMenu* view = pmMain->addMenu(_("View"));
    view->addAction(_("Set to default position"), this,
                    guarded([this] { FProgram.ResetWindowPlacement(1); }));
    view->addAction(_("Set to default size"), this,
                    guarded([this] { FProgram.ResetWindowPlacement(2); }));
    QMenu* exchange = pmMain->addMenu(_("Tasks and preferences"));
    exchange->addAction(_("Export"), this,
                        guarded([this] { FProgram.Services().ExportSettings(); }));
    exchange->addAction(_("Import"), this,
                        guarded([this] { AskImportSettings(FProgram.Services()); }));
    QMenu* preferences = pmMain->addMenu(_("Preferences"));
    // The position in this list is the page number given to ShowPreferences. An entry put in or
    // taken out in the middle shifts the numbers of all that follow, the printer's 6 included.
    const QStringList pages {_("View ..."),         _("Program start ..."),   _("Shutdown ..."),
                             _("Copy options ..."), _("Security copies ..."), _("Log file ..."),
                             _("Printer ..."),      _("Directories ..."),     _("Other ...")};
    QAction* pmiPrinter = nullptr;
    for (int page = 0; page < int(pages.size()); ++page) {
        QAction* item = preferences->addAction(pages[page], this, guarded([this, page] {
                                                   FProgram.Services().ShowPreferences(page);
                                               }));
        // Counted from 0, entry 6 is "Printer ...". The lambda below copies the pointer, so it has
        // to be set before that connection is made.
        if (page == 6)
            pmiPrinter = item;
    }
    // The printer page has something to set only while a printer is chosen.
    connect(preferences, &QMenu::aboutToShow, this, [pmiPrinter] {
        // Read at each opening of the menu, so a printer chosen or cleared since then counts
        // without a rebuild.
        pmiPrinter->setEnabled(!ProgramSettings.PrinterSettings.PrtName.isEmpty());
    });
    preferences->addSeparator();
    preferences->addAction(_("Utility programs ..."), this, guarded([this] { EditUtilities(); }));
    QMenu* language = pmMain->addMenu(_("Language"));
    // Made once, as a child of the window, not of the menu: it survives the deletion of the old
    // menu and keeps its click handler.
    if (!FLanguages) {
        FLanguages = new TLanguageList(PrgPath, QString(), this);
        if (!FLanguages->LoadLanguageNames(CurrentLangCode))
            FLanguages->SetSelectedLanguageCode(CurrentLangCode);
        FLanguages->OnLanguageItemClick = [this](QObject*, const TLangCodeString& langCode) {
            // The change builds the menus anew: it waits until the menu is done with the item.
            QTimer::singleShot(0, this, [this, langCode] {
                // The language code is held by copy, because the reference given to the click
                // handler need not be valid any more when the timer fires. With the window as its
                // context, the timer's call is dropped if the window is destroyed first.
                FProgram.RunHandler([this, langCode] { FProgram.SetLanguageClick(langCode); });
            });
        };
    }
    FLanguages->SetMenu(language);
    pmMain->addSeparator();

    QMenu* help = pmMain->addMenu(_("Help"));
    // The topic number is read when the item is triggered, so F1 opens the help for the page shown
    // at that moment. The text stays empty until updateHelp sets it.
    QAction* helpTopic = help->addAction(
        QString(), this, guarded([this] { ShowHelpTopic(HelpTopicFile(FHelpTopic)); }));
    helpTopic->setShortcut(Qt::Key_F1);
    QAction* overview
        = help->addAction(_("Overview"), this, guarded([] { ShowHelpTopic(QString()); }));
    overview->setShortcut(Qt::Key_F2);
    // The keys work while the menu is closed.
    addAction(helpTopic);
    // Both actions are now in the window's own list as well as in the help menu. LanguageChanged
    // has to take them out there before a rebuild, or F1 and F2 would each belong to two actions.
    addAction(overview);
    help->addSeparator();
    help->addAction(_("License"), this, guarded([] { ShowHelpTopic(LicenseTopic); }));
    help->addAction(_("Version"), this, guarded([] { ShowVersionInfo(dmActiveForm); }));
    help->addAction(_("Changelog"), this, guarded([] {
                        // Filled by FindChangeLog; when that finds no file, the click shows
                        // nothing.
                        QString fileName;
                        if (FindChangeLog(fileName))
                            ShowPlainTextFile(MakeCaption(_("Show log file"), QString()), fileName,
                                              CenterOnMainForm, stModal, sbOpen | sbPrint,
                                              ProgramSettings.PrinterSettings, false, 0);
                    }));
    help->addAction(_("References"), this, guarded([] { InfoDialog(CreditsText()); }));
    help->addSeparator();
    help->addAction(_("Check for update ..."), this,
                    guarded([this] { FProgram.Services().CheckForUpdate(); }));
    help->addSeparator();
    QAction* homepage
        = help->addAction(_("Homepage"), this, guarded([] { OpenWebPage(wpHomepage); }));
    QAction* download
        = help->addAction(_("Download"), this, guarded([] { OpenWebPage(wpDownload); }));
    QAction* donate = help->addAction(_("Donate"), this, guarded([] { OpenWebPage(wpDonate); }));
    // updateHelp leaves this item alone, so opening the menu does not bring it back.
    donate->setVisible(false);
    // The context help's caption follows the page shown, the web pages their settings.
    auto updateHelp = [this, helpTopic, homepage, download] {
        helpTopic->setText(FHelpCaption);
        homepage->setVisible(!WebPageUrl(wpHomepage).isEmpty());
        download->setVisible(!WebPageUrl(wpDownload).isEmpty());
    };
    // Called once at once, so that the context help has its caption before a menu is first opened.
    updateHelp();
    // The lambda holds pointers to the items of this build. The connection ends when its menu is
    // deleted, and those items go with that menu, so a later build cannot reach them through it.
    connect(help, &QMenu::aboutToShow, this, updateHelp);
    connect(pmMain, &QMenu::aboutToShow, this, updateHelp);

    // The suite's companion programs, then the user's utilities.
    auto companion = [this, guarded](const QString& caption, TCompanion program) {
        // The file of the companion is looked up at the click, not when the menu is built.
        return pmUtils->addAction(caption, this,
                                  guarded([program] { StartProgram(CompanionFile(program), {}); }));
    };
    companion(_("Configure backup schedules"), cpScheduler);
    QMenu* restore = pmUtils->addMenu(_("External Restore program"));
    restore->addAction(_("Restore files"), this, guarded([this] { RestoreFilesClick(); }));
    restore->addAction(_("Restore from zip archive"), this,
                       guarded([this] { RestoreZipClick(); }));
    pmUtils->addSeparator();
    companion(_("Start Backup under different account"), cpLauncher);
    companion(_("Thunderbird mail backup"), cpMailSaver);
    companion(_("Portable device backup"), cpDeviceSaver);
    companion(_("Real time backup with QvSentinel"), cpSentinel);
    // Like the language list, made once and moved to each new menu. The window is its parent, but
    // the unique_ptr deletes it first: members are destroyed before QObject deletes the children,
    // and it leaves the parent's list on the way.
    if (!FAppListMenu) {
        FAppListMenu = std::make_unique<TAppListMenu>(FProgram.Utilities, this);
        FAppListMenu->OnAppMenuClick = [this](const QString& appPath) {
            FProgram.RunHandler([appPath] { StartProgram(appPath, {}); });
        };
    }
    FAppListMenu->SetMenu(pmUtils);
    // The list is read with the settings after the window was made: its items follow it.
    connect(pmUtils, &QMenu::aboutToShow, FAppListMenu.get(), &TAppListMenu::UpdateMenu);

    // New actions start out enabled, so after a rebuild the state has to be taken from the summary
    // again: anything but ssRead disables both.
    pmiBuRun->setEnabled(BackupPage->Summary().State == ssRead);
    pmiBuEdit->setEnabled(BackupPage->Summary().State == ssRead);
}

void TBuMainForm::EditUtilities()
{
    // The lower right corner of the utilities button, in screen coordinates. The dialog works on
    // the list in FProgram.Utilities itself, and the menu is refreshed only if it reports a change
    // accepted.
    const QPoint corner = sbUtils->mapToGlobal(QPoint(sbUtils->width(), sbUtils->height()));
    if (EditAppList(corner, _("Edit list of utility programs"), PrgPath, FProgram.Utilities))
        FAppListMenu->UpdateMenu();
}

// The destination is taken from the page's edit field as it reads now, whereas RestoreZipClick
// goes by FProgram.CurrentTask. Neither looks at the result of the start.
void TBuMainForm::RestoreFilesClick()
{
    (void)StartProgram(CompanionFile(cpRecover),
                       RestoreFilesOptions(FProgram.FtpBackup, BackupPage->edBuDest->text()));
}

void TBuMainForm::RestoreZipClick()
{
    (void)StartProgram(CompanionFile(cpRecover), RestoreZipOptions(FProgram.CurrentTask));
}

// Flags is a set of bits: 1 for the place, 2 for the size, 3 for both. With 0 only the maximised
// or full-screen state is taken away.
void TBuMainForm::ResetMainWindowPlacement(int flags)
{
    // A maximised window would not show its new place; a hidden one stays hidden.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    // A reference into the configuration, so what is written to it below changes the settings in
    // memory directly.
    TFormPos& pos = FProgram.Config.FormPos;
    // The record too: the next showing places the window by it.
    if (flags & 1) {
        move(50, 50);
        // Both pairs of coordinates get the same place, so the window returns to 50, 50 whichever
        // pair is used.
        pos.xprim = pos.xmult = pos.yprim = pos.ymult = 50;
    }
    if (flags & 2) {
        resize(Scaled(DefWidth), Scaled(DefHeight));
        // Read back from the window instead of taken from the request, because a smallest or
        // largest size may have changed it.
        pos.w = width();
        pos.h = height();
        // Width and height are pixels at this density and mean nothing without it: a design width
        // of 600 is 900 at 144 ppi.
        pos.dpi = FPpi;
    }
}

void TBuMainForm::LanguageChanged()
{
    // The menus in the new language; the old ones go once the events that reach them are done,
    // and their keys leave the window at once, so that no key has two items meanwhile.
    const QMenu* old = pmMain;
    // The loop runs over a copy of the list, so removing from the window inside it does no harm.
    // The old help keys are recognised by their parents: action, then help menu, then pmMain.
    // Actions with no such ancestor stay.
    for (QAction* action : actions()) {
        for (const QObject* owner = action; owner; owner = owner->parent()) {
            if (owner == old) {
                removeAction(action);
                break;
            }
        }
    }
    // Has to come before BuildMainMenu, which overwrites both pointers; afterwards the old menus
    // could no longer be reached from here.
    pmMain->deleteLater();
    pmUtils->deleteLater();
    BuildMainMenu();
    // The language names in the new language (the system's own language for its entry).
    FLanguages->LoadLanguageNames(CurrentLangCode.isEmpty() ? GetUserLangCode() : CurrentLangCode);
    // The code itself is passed, even when it is empty, so that the system's language stays
    // selected as such and not as the language it currently resolves to.
    FLanguages->SetSelectedLanguageCode(CurrentLangCode);

    setWindowTitle(MakeCaption(_("Control Panel"), QString()));
    // Sets the new text of the check box, which the width below is measured from.
    ShowCaptions();
    // The check box ends at the utilities button, however long its caption has become.
    cbSysTray->setFixedWidth(TextWidthInFont(cbSysTray->text(), cbSysTray->font()) + Scaled(30));
    // Needed after BuildMainMenu, since the new quit item has no text yet.
    UpdateExitButton();

    // The page shown is built again.
    switch (FPage) {
    // Each case goes the way a user would open the page, so its texts are made anew in the new
    // language; here the slot in use is kept.
    case mpAutoTasks:
        ShowAutoBackups(FProgram.AutoTaskNr);
        break;
    case mpScheduler:
        sbTaskSchedulerClick();
        break;
    case mpRestore:
    case mpVerify:
    case mpCleanup:
        // Gives 0 for mpRestore, 1 for mpVerify and 2 for mpCleanup, which relies on the three
        // following one another in this order in TMainPage.
        FProgram.Services().ShowTools(FPage - mpRestore);
        break;
    case mpBackup:
        sbBackupClick();
        break;
    }
}

} // namespace qv
