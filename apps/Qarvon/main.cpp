// The main program: the start-up decision of the single instance, translations and icon sets,
// the main window with the program control and the run-progress window, the restore, verify and
// cleanup tools, the event loop, and the exit status of what the program ran.
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "base/QvUtils.h"
#include "controls/DialogDomain.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WindowPrompts.h"
#include "controls/ZipImages.h"
#include "editor/ProgramStartHost.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/DirectStartWindow.h"
#include "editor/ui/EditorServices.h"
#include "editor/ui/OptionDialogs.h"
#include "editor/ui/OptionsPage.h"
#include "engine/RunProgress.h"
#include "engine/ui/Anzeige.h"
#include "engine/ui/MailStatus.h"
#include "maintenance/CleanupEntries.h"
#include "maintenance/CleanupRuns.h"
#include "maintenance/VerifyEntries.h"
#include "maintenance/VerifyRuns.h"
#include "maintenance/ui/CleanupDialog.h"
#include "maintenance/ui/VerifyDialog.h"
#include "platform/DateTime.h"
#include "platform/DeviceWatch.h"
#include "platform/Gettext.h"
#include "platform/LogindSignals.h"
#include "platform/StopSignals.h"
#include "platform/WinApiUtils.h"
#include "restore/RestoreEntries.h"
#include "restore/RestoreRuns.h"
#include "restore/RestoreSetup.h"
#include "restore/ViewFiles.h"
#include "restore/ui/ConfirmFiles.h"
#include "restore/ui/RestoreWindow.h"
#include "shell/CommandLine.h"
#include "shell/MainProgram.h"
#include "shell/StartUp.h"
#include "shell/ui/AutoBackupPage.h"
#include "shell/ui/BuMain.h"
#include "shell/ui/StartDlg.h"
#include "task/ui/FtpDlg.h"

#include <QApplication>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace qv;

namespace {

// Batch and scheduled runs work on a machine without a display. True when there is none: the
// windows are then drawn for nobody. A caller that chose the offscreen platform itself (a test,
// the screenshots) asked for windows drawn that way.
bool ChooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    return false;
}

// "--help" (or "/?") and "--version" as the only argument answer a person at a terminal,
// display or not; the suite's own switches never begin with "--". True when one was answered.
bool AnswerTerminalRequest(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const QByteArray arg = argv[1];
    if (arg != "--help" && arg != "--version" && arg != "/?")
        return false;
    QCoreApplication app(argc, argv);
    TFileVersionInfo info;
    const QString version = ReadFileVersionInfo(PrgFileName(), info) && !info.Version.isEmpty()
        ? info.Version
        : u"0.0.0.0"_s;
    QString text = PrgName + u' ' + version + u'\n';
    if (arg != "--version")
        text += u'\n' + CommandLineUsage(PrgName);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerTerminalRequest(argc, argv))
        return 0;
    const bool noDisplay = ChooseOffscreenWithoutDisplay();
    PinLocalTimeZone();
    QApplication app(argc, argv);
    SetApplicationTitle(u"Quillon"_s);
    // The main window is not shown for every start, and the run-progress window comes and goes:
    // the program ends when the main window closes, not with its last visible window.
    QApplication::setQuitOnLastWindowClosed(false);

    InitTranslation(GetIniPathOverride(u"Qarvon6/"_s), u"Qarvon.cfg"_s,
                    {QString::fromLatin1(DialogsDomain)});
    InitZipImages(u"images"_s, {u"status"_s, u"dialogs"_s});
    InstallWindowPrompts();
    InstallFtpCertConfirmation();

    TSingleInstance instance;
    TStartUpEnvironment startEnv;
    startEnv.Arguments = ProgramArguments();
    startEnv.StartDialog = [](const QString& title, const QString& taskName) {
        // Without a display nobody can answer: the start is cancelled, as any prompt is then.
        if (PromptsUnattended()) {
            qInfo("Start dialog for %s answered with Cancel: no display", qPrintable(taskName));
            return 2;
        }
        return ShowStartDialog(title, taskName);
    };
    QStringList arguments;
    if (InitSingleInstance(instance, startEnv, arguments) == sdEnd)
        return 0;

    // The task editor serves the program's calls into it once its window exists.
    TEditorShellServices editorServices;
    TMainProgramEnvironment env;
    env.Services = &editorServices;
    env.Arguments = arguments;
    env.IsBatch = IsBatchLogon(QString());
    env.LogonTime = GetSessionLogonTime();
    TMainProgram program(env);
    program.RunHere = StartFlags == sfRunHere;
    // The display of every run, with its window; it reports to the program as the main window.
    TRunProgress progress(program);
    TZeigFortschritt progressWindow(progress);
    progress.SetWindow(&progressWindow);
    program.Progress = &progress;
    TMailStatusWindow mailStatus;
    program.MailStatus = &mailStatus;
    program.Create();
    if (noDisplay && program.StartNeedsWindows()) {
        // Nobody could see or close the windows: the program would wait for ever.
        const QString line
            = SafeFormat(_("%s: the windows need a display; an unattended backup runs with "
                           "\"%s /force /path/to/task.buj\" (--help lists the switches)"),
                         {PrgName, PrgName});
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return exCancelled;
    }
    auto mainForm = std::make_unique<TBuMainForm>(program);
    // The interactive start reaches the main window through its host, which outlives the editor.
    TProgramStartHost startHost(program);
    startHost.ErrorCountShown
        = [form = mainForm.get()](int count) { form->sbErrorStatus->setVisible(count > 0); };
    auto editorForm = std::make_unique<TBackupForm>();
    editorForm->SetHost(&mainForm->AutoPage->Slots);
    editorForm->SetSettings(&editorServices.Settings);
    editorForm->AppMinimized = [&program] { return program.AppMinimized; };
    editorServices.SetForm(editorForm.get());
    TDirectStart& directStart = TDirectStartWindow::Install(*editorForm, startHost)->Start();
    editorServices.SetDirectStart(&directStart);
    editorForm->SetDirectStart(&directStart);
    editorServices.CurrentDefaultTask = [] { return ProgramSettings.OtherSettings.DefaultTask; };
    editorServices.CurrentBackupDir = [&program] { return program.JobOptions.BuDir; };
    mainForm->EditorVisible = [form = editorForm.get()] { return form->isVisible(); };

    instance.SetTaskReceiver([&program](int flag, const QString& fileName) {
        qInfo("Task handed over by a later start: %s", qPrintable(fileName));
        program.CopyDataReceived(flag, fileName);
    });
    instance.SetShowHandler([&program, form = mainForm.get()] {
        program.AppMinimized = false;
        if (form->IsMainWindowVisible())
            form->BringToFront();
        else
            form->ShowMainWindow(form->Page());
    });

    // A stopped service, the session's end or Ctrl-C cancels the run going on and ends the
    // program in order; a question open at that moment is closed, as nobody will answer it.
    TStopSignals stopSignals([&program](int) {
        program.Interrupt();
        if (QWidget* question = QApplication::activeModalWidget())
            question->close();
    });

    // The restore: its window made on first use, its runs confirmed in the viewer when a person
    // watches them.
    InstallConfirmService();
    InstallRestoreWindow();
    TProgramRestoreHost restoreHost(program);
    TProgramRestoreRuns restoreRuns;
    TRestoreEntries restoreEntries(restoreHost, restoreRuns);
    TRestoreToolEntries restoreTools(restoreEntries);
    // Verification over the same host: its dialog made on first use, the program's user timers
    // not reachable from it yet.
    InstallVerifyWindow();
    TProgramVerifyRuns verifyRuns;
    TVerifyEntries verifyEntries(restoreHost, verifyRuns, nullptr);
    TVerifyToolEntries verifyTools(verifyEntries, restoreTools);
    // Cleanup likewise, first in the chain: cleanup task files, the Tools page and the menus
    // reach its entries, the other kinds pass on to verification and restore.
    InstallCleanupWindow();
    TProgramCleanupRuns cleanupRuns;
    TCleanupEntries cleanupEntries(restoreHost, cleanupRuns, nullptr);
    TCleanupToolEntries toolEntries(cleanupEntries, verifyTools);
    program.SetToolEntries(&toolEntries);

    // The session's end (the desktop's session manager, logind), sleep and resume, and drives
    // that come and go (UDisks2, else the mount table) reach the program control.
    TLogindSignals logindSignals;
    TDeviceWatch deviceWatch;
    program.ConnectSessionEvents(&logindSignals, &deviceWatch);
    mainForm->ToolDialogVisible = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
            return w->isVisible()
                && (qobject_cast<const TRestoreDialog*>(w)
                    || qobject_cast<const TCleanupDialog*>(w));
        });
    };

    program.InitProgram();
    // Viewing copies a killed run left in the temporary folder the settings name go now.
    RemoveStaleViewFolders(ViewFoldersDir());
    // The program's mailer exists once the settings were read.
    if (auto* options = editorForm->findChild<TOptionsPage*>())
        options->Dialogs().SetMailer(program.Mailer.get());
    QApplication::exec();
    // The window's end is the program's: the pending end action follows it.
    instance.Done();
    editorServices.SetDirectStart(nullptr);
    editorServices.SetForm(nullptr);
    mainForm->EditorVisible = nullptr;
    mainForm->ToolDialogVisible = nullptr;
    editorForm.reset();
    mainForm.reset();
    program.SetToolEntries(nullptr);
    UninstallCleanupWindow();
    UninstallVerifyWindow();
    UninstallRestoreWindow();
    UninstallConfirmService();
    return program.ExitStatus();
}
