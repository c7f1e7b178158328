// The run-progress display without its window: what a backup, restore, verify or cleanup run
// writes, what the window shows of it, what the window's buttons do, the final status with its
// wait and count-down, the result code, and the remembered window placement. A run without a
// window (hidden, headless) drives it alone; the window (engine/ui/Anzeige) only draws it, at
// most once a frame while a run reports.
#pragma once

#include "base/BuConsts.h"
#include "engine/EngineServices.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>

class QEventLoop;

namespace qv {

// Options of a run's display, combined with |.
enum TProgressOption : unsigned {
    poBackup = 0x01, // a backup run
    poAction = 0x02, // offer the subsequent-action group
    poMinimize = 0x04, // offer the minimise button
    poPause = 0x08, // offer the pause button
    poAutoTask = 0x10, // an automatic backup: the cancel question offers "Cancel all"
};
using TProgressOptions = unsigned;

// Final status of a run.
enum TResultStatus : int { psOK, psCancel, psError, psWarning };

// Result codes of ShowStatus and Terminate; srShowLog is added when the user asked for the log.
enum TStatusResult : int {
    srNoAction = 1,
    srCanceled = 7,
    srShutdown = 9,
    srLogOff = 10,
    srStandby = 11,
    srHibernate = 12,
    srRepeat = 13,
    srShowLog = 256,
};

// Subsequent-action index of the group: 0 "None" … 4 "Hibernate".
int ActionIndexToResult(int index);
TBuResult StatusResultToBuResult(int code);

// Icons of the window by index.
enum TProgressIcon : int {
    piCancel = 0,
    piWarning = 1,
    piOk = 2,
    piResume = 3,
    piPause = 4,
    piLog = 5,
    piMinimize = 6,
};

// Colours are 0x00BBGGRR as the windows take them; this one is the window's own text colour
// (black in the light look), so that cleared status lines stay readable in the dark look.
inline constexpr qint32 StatusTextColor = qint32(0xFF000008);
inline constexpr qint32 StatusRed = 0x0000FF;
inline constexpr qint32 StatusBlue = 0xA07000; // RGB(0, 112, 160)

// The values the next refresh shows.
struct TProgressValues
{
    QString Subject; // source-type prefix
    QString Action; // action text
    QString Hinweis; // the item being worked on
    QString Status1;
    QString Status2;
    QString Speed;
    QString ElapsedTime;
    QString TotAmount; // amount shown after the total percentage
    qint64 FSize = 0; // size of the item, or the entry count while a zip archive is verified
    int Single = 0; // per-item percentage
    int Total = 0; // total percentage
};

// What the window shows: texts in full (the window shortens file names to its widths), bars,
// and the state of its buttons.
struct TProgressDisplay
{
    QString Caption;
    QString Description; // before the destination, with ":"
    QString Destination;
    QString FileText;
    QString ActionText;
    QString SpeedText;
    QString Hinweis;
    bool HinweisVisible = true;
    QString FilePercentText;
    QString TotalPercentText;
    bool PercentVisible = true;
    int SingleBar = 0;
    int TotalBar = 0;
    TNewProgressBarStyle StepStyle = npsNormal;
    QString TotalLabel;
    QString Status1;
    QString Status2;
    qint32 StatusColor = StatusTextColor;
    QString ButtonText;
    int ButtonIcon = piCancel;
    bool ButtonIsCancel = true; // Esc presses it; otherwise it is the default button (Enter)
    bool ButtonEnabled = true;
    bool PauseVisible = false;
    bool PauseEnabled = true;
    int PauseIcon = piPause;
    QString PauseHint;
    bool MinimizeVisible = false;
    bool ViewLogVisible = false;
    bool RepeatVisible = false;
    bool ActionVisible = false;
    QString VersionText;
    QString UserText;
};

// What the display asks of its window. Without a window the display is hidden and nothing
// waits for a person.
class TProgressWindow
{
public:
    virtual ~TProgressWindow() = default;
    virtual bool IsVisible() const = 0;
    // Places the window (remembered position, or tiled for a parallel instance), shows it
    // without taking the focus and makes the owner take no input.
    virtual void ShowWindow() = 0;
    // Hides the window, remembers its position and frees the owner again.
    virtual void CloseWindow() = 0;
    // Draws the display state.
    virtual void Render() = 0;
    // Client height after the subsequent-action group was shown or hidden.
    virtual void UpdateLayout() = 0;
    virtual void RaiseOnTop() = 0;
    virtual bool ApplicationActive() const = 0;
    virtual QString ApplicationTitle() const = 0;
    virtual void SetApplicationTitle(const QString& title) = 0;
    // The cancel question of an automatic backup: 0 only this task, 1 all tasks, negative to go
    // on.
    virtual int AskCancelAll(const QString& caption) = 0;
    // Where the Yes/No cancel question appears.
    virtual QPoint ConfirmPos() const = 0;
    virtual void PlaySound(TResultStatus mode) = 0;
    // Someone can see the window and close it; without a display nobody can, and the final
    // status is then answered at once as if it had been closed.
    virtual bool Attended() const { return true; }
};

class TRunProgress : public QObject, public TRunProgressView
{
    Q_OBJECT

public:
    explicit TRunProgress(TMainWindowServices& mainWindow, QObject* parent = nullptr);
    ~TRunProgress() override;

    // The window that shows the display (not owned); nullptr for none. Takes its application
    // title as the one to restore.
    void SetWindow(TProgressWindow* window);
    TProgressWindow* Window() const { return FWindow; }

    // --- Run operations

    // Starts the display of a run. Owner is the window that runs the task (nullptr: none);
    // Wait below 0 keeps the window hidden.
    void ShowProgress(QObject* owner, const QString& task, const QString& desc, const QString& dest,
                      TProgressOptions options, int selectedAction, int wait, bool swapped);
    // Shows the final status and, by Wait and Mode, waits for the user or the count-down; the
    // result code (TStatusResult).
    int ShowStatus(TResultStatus mode, const QString& hinweis, const QString& status1,
                   const QString& status2, qint32 color, int wait);
    // Ends the display without a final status; the result code.
    int Terminate();
    // Lets a waiting ShowStatus return, unless the display still refreshes by itself.
    void CloseStatus();
    // The program is told to stop: the run is cancelled as by "Cancel all" without the
    // question, and a final status that waits is closed.
    void CancelRun();
    // The notification icon's click in a quiet mode: the window of the run going on is shown
    // when hidden and hidden when shown; a final status that waits for the user stays shown.
    // Without a run nothing is shown.
    void ToggleWindow();
    // A shown window comes to the front.
    void BringToFront();
    // A run is shown: from ShowProgress to its final status or Terminate.
    bool InRun() const { return FInRun; }

    // --- TRunProgressView

    bool Stopped() const override { return FStopped; }
    void SetStopped(bool value) override { FStopped = value; }
    bool Paused() const override { return FPaused; }
    int LockStatus() const override { return FLockStatus; }
    void SetLockStatus(int value) override { FLockStatus = value; }
    void UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                      qint64 fileSize) override;
    void UpdateTotalProgress(int value) override;
    void WriteStatus(int index, const QString& text) override;
    bool Confirm(const QString& msg) override;
    void ShowError(const QString& msg) override;
    int GetPassword(const QString& title, const QString& prompt, bool skip,
                    QByteArray& pwd) override;
    void Refresh() override { UpdateView(); }
    void SetDestination(const QString& path) override;
    void SetPrompt(const QString& text) override { UpdateStatus.Hinweis = text; }
    void SetActionHint(const QString& text) override;
    void SetAction(TFileAction action) override;
    void SetSourceType(TSourceSelection source) override;
    void SetSpeed(const QString& text) override { UpdateStatus.Speed = text; }
    void SetElapsedTime(qint64 msecs) override;
    TNewProgressBarStyle StepStyle() const override { return FDisplay.StepStyle; }
    void SetStepStyle(TNewProgressBarStyle style) override;
    void SetStepProgress(int percent) override;
    void SetStepAmount(qint64 size) override { UpdateStatus.FSize = size; }
    void SetTotalProgress(int percent) override;
    void SetTempTotalProgress(int percent) override;
    void SetTotalAmount(const QString& text) override { UpdateStatus.TotAmount = text; }
    void SetPauseEnabled(bool value) override { FDisplay.PauseEnabled = value; }

    // --- Further properties

    void SetTitel(const QString& caption) { FDisplay.Caption = caption; }
    void SetDescription(const QString& text) { FDisplay.Description = text; }
    const QString& TaskDescription() const { return TaskDesc; }
    void WriteVersion(const QString& version, const QString& user);
    // The elapsed-time text: hours with at least two digits, then "nn:ss".
    static QString ElapsedTimeText(qint64 msecs);

    // --- The window's buttons and timers

    void ButtonClick();
    void PauseBtnClick();
    void MinimizeBtnClick();
    void ViewLogClick();
    // The user closed the window.
    void WindowClosed();
    void tmUpdateTimer();
    void tmWaitTimer();
    // The display is drawn from these.
    const TProgressDisplay& Display() const { return FDisplay; }
    const TProgressValues& Values() const { return UpdateStatus; }
    // The user's choices in the window.
    int SelectedAction() const { return FActionIndex; }
    void SetSelectedAction(int index) { FActionIndex = index; }
    bool RepeatChecked() const { return FRepeat; }
    void SetRepeatChecked(bool value) { FRepeat = value; }
    // The application title the timer keeps: ATitel while the program is active, else the
    // progress ("45% => /backup").
    const QString& ApplicationTitle() const { return FAppTitle; }
    // Seconds left before the automatic close; 0 when no count-down runs.
    int CloseCount() const { return FCloseCount; }
    bool CountingDown() const { return FWaitTimer.isActive(); }
    bool Refreshing() const { return FUpdateTimer.isActive(); }
    bool Waiting() const { return FWaiting; }
    QObject* Owner() const { return FHandle; }
    TMainWindowServices& MainWindow() const { return FMain; }

    // --- Placement

    // Remembered positions: with one monitor (Left1, Top1), with several (Left2, Top2).
    int Top1 = 120, Left1 = 120, Top2 = 120, Left2 = 120;
    // The client width the window takes; 0 for the design width.
    int ClientWidth = 0;
    // Design client width at 96 dpi.
    static constexpr int DesignWidth = 571;

    void LoadFromIni(const QString& iniName);
    void SaveToIni() const;
    void ResetPosition();
    const QString& IniName() const { return FIniName; }
    // Top-left corner of a window of the given frame in the work area: pulled inside with 50
    // pixels of margin, or, for a parallel instance of the program, tiled by its number.
    static QPoint PlaceWindow(const QRect& window, const QRect& workArea, int instance);

    // --- Public state

    bool Minimized = false;
    bool IsActive = false;
    bool AutoUpdate = false;
    bool ShowOnTop = false;

    // --- Frames

    // A worker reports several times per file: a visible window is drawn from the reports at
    // most once in this many milliseconds, the refresh timer draws what came after the last
    // frame, and the start and the final status are drawn at once.
    static constexpr int FrameMsecs = 80;
    // Milliseconds of a clock that never goes back, which spaces the frames; the system's
    // unless a test sets its own.
    std::function<qint64()> TickCount;
    // A report came after the last frame: the next one shows it.
    bool FrameDue() const { return FFrameDue; }

signals:
    // The private messages to the window that runs the task.
    // Pause (true) or resume (false) the current worker.
    void PauseRequested(bool pause);
    // The user confirmed the cancel: this task, or all tasks of an automatic backup.
    void CancelRequested(bool all);
    // Minimise the program; Paused is the current pause state.
    void MinimizeRequested(bool paused);
    // End the wait for the running external program.
    void AbortWaitRequested();
    // ShowStatus begins to wait for the user or the count-down.
    void WaitStarted();

private:
    enum TFrame { frSoon, frNow };

    void ClearDisplay();
    // Composes the display from the values; draws a visible window by Frame.
    void UpdateView(TFrame frame = frSoon);
    void FrameDrawn(qint64 tick);
    void SetCloseWin(bool value);
    void SetButtonCountDown();
    void Render();

    TMainWindowServices& FMain;
    TProgressWindow* FWindow = nullptr;
    QString FIniName;
    QString ATitel;
    QString TaskDesc;
    int LastTotal = 0;
    int SelAction = 0;
    int FCloseCount = 0;
    int FLockStatus = 0;
    int FActionIndex = 0;
    bool FRepeat = false;
    bool CloseWin = false;
    bool IsBackup = false;
    bool IsAutoTask = false;
    bool ShowLog = false;
    bool SwappedStatus = false;
    bool FInRun = false;
    // The window of a hidden run was shown from the notification icon.
    bool FShownByToggle = false;
    bool UseFirstStatus = true;
    bool FStopped = false;
    bool FPaused = false;
    bool FWaiting = false;
    QObject* FHandle = nullptr;
    TSourceSelection FSource = ssNoSrc;
    TProgressValues UpdateStatus;
    TFileAction FAction = acNone;
    TProgressDisplay FDisplay;
    QString FAppTitle;
    QTimer FUpdateTimer;
    QTimer FWaitTimer;
    qint64 FLastFrame = 0;
    bool FFramed = false; // FLastFrame holds the time of a frame
    bool FFrameDue = false;
    // Ends the wait of ShowStatus.
    QEventLoop* FWaitLoop = nullptr;
};

} // namespace qv
