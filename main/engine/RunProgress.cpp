/*
 * Holds the progress state of a run and has a TProgressWindow draw it. Reports go into
 * UpdateStatus, UpdateView copies them to FDisplay and draws at a limited rate, and a 100 ms timer
 * refreshes the window, the application title and the taskbar. ShowProgress opens a run;
 * ShowStatus or Terminate ends it and returns the code of the follow-up action. The buttons do not
 * stop the work themselves: they set flags and emit signals. A final status waits in a nested
 * event loop that SetCloseWin ends.
 */
#include "engine/RunProgress.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/NumberUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QtDebug>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString IniSection = u"StatusWindow"_s;

// Bits of the final status's Wait: the seconds of the count-down, and the flag that makes a
// cancelled or failed run wait for the user instead.
constexpr int WaitSecondsMask = 0xFFF;
// Lies just above the mask, so both fit in one number: 0x101E counts down 30 seconds after a
// success and waits for the user after a failure.
constexpr int WaitForUserOnError = 0x1000;

// Taskbar progress states of the main window.
constexpr int TaskBarNone = 0;
constexpr int TaskBarIndeterminate = 1;
constexpr int TaskBarNormal = 2;
constexpr int TaskBarPaused = 8;

constexpr int BarMin = 0;
constexpr int BarMax = 100;

QString SourcePrefix(TSourceSelection source)
{
    switch (source) {
    case ssFile:
        return _("File") + u' ';
    case ssDir:
        return _("Directory") + u' ';
    case ssZip:
        return _("Zip archive") + u' ';
    case ssTempZip:
        return _("Temporary zip archive") + u' ';
    case ssNoSrc:
        break;
    }
    return QString();
}

// The percentage of the progress shown never reaches 100 before the final status.
int CapBelowDone(int value)
{
    // 98 stays 98, while 99 and 100 both give 99. Negative values pass through; the callers clamp
    // them afterwards.
    return value > 98 ? 99 : value;
}

} // namespace

int ActionIndexToResult(int index)
{
    switch (index) {
    case 1:
        return srShutdown;
    case 2:
        return srLogOff;
    case 3:
        return srStandby;
    case 4:
        return srHibernate;
    default:
        return srNoAction;
    }
}

TBuResult StatusResultToBuResult(int code)
{
    // ShowStatus adds srShowLog on top of the result, so the flag is taken off before comparing:
    // srShutdown with the flag still gives brShutdown.
    switch (code & ~srShowLog) {
    case srCanceled:
        return brError;
    case srShutdown:
        return brShutdown;
    case srLogOff:
        return brLogOff;
    case srStandby:
        return brStandby;
    case srHibernate:
        return brHibernate;
    case srRepeat:
        return brRepeat;
    default:
        return brOK;
    }
}

TRunProgress::TRunProgress(TMainWindowServices& mainWindow, QObject* parent)
    : QObject(parent)
    , TickCount([] {
        using namespace std::chrono;
        // A steady clock keeps the spacing of frames independent of changes to the system time.
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    })
    , FMain(mainWindow)
{
    FUpdateTimer.setInterval(100);
    connect(&FUpdateTimer, &QTimer::timeout, this, &TRunProgress::tmUpdateTimer);
    // One tick is one second of the final status's count-down.
    FWaitTimer.setInterval(1000);
    connect(&FWaitTimer, &QTimer::timeout, this, &TRunProgress::tmWaitTimer);
    FDisplay.PauseHint = _("Pause");
    ClearDisplay();
}

TRunProgress::~TRunProgress()
{
    SetCloseWin(true);
}

void TRunProgress::SetWindow(TProgressWindow* window)
{
    FWindow = window;
    // The title is kept so it can be put back after a run has shown its percentage there. A null
    // window leaves the last known title in place.
    if (FWindow)
        ATitel = FWindow->ApplicationTitle();
}

void TRunProgress::Render()
{
    if (FWindow)
        FWindow->Render();
}

void TRunProgress::SetCloseWin(bool value)
{
    // The flag is set even when no loop runs; ShowStatus tests it before entering its loop.
    CloseWin = value;
    if (CloseWin && FWaitLoop)
        FWaitLoop->quit();
}

// --- Run operations

void TRunProgress::ShowProgress(QObject* owner, const QString& task, const QString& desc,
                                const QString& dest, TProgressOptions options, int selectedAction,
                                int wait, bool swapped)
{
    FHandle = owner;
    FInRun = true;
    FShownByToggle = false;
    // Drops a close request left over from an earlier run.
    SetCloseWin(false);
    FDisplay.Caption = ProgramTitleText(0) + u" => "_s + task;
    TaskDesc = task;
    FDisplay.Destination = dest;
    FDisplay.Description = desc + u':';
    SwappedStatus = swapped;
    FDisplay.FilePercentText.clear();
    FDisplay.TotalPercentText.clear();
    FDisplay.PercentVisible = true;
    FStopped = false;
    FPaused = false;
    IsBackup = (options & poBackup) != 0;
    IsAutoTask = (options & poAutoTask) != 0;
    SelAction = selectedAction;
    FDisplay.ActionVisible = (options & poAction) != 0;
    // Without a visible action choice the index is 0, so the run ends with srNoAction whatever
    // SelAction holds. SelAction itself is kept, because ShowStatus uses it to tell a choice made
    // during the run from a preset one.
    FActionIndex = FDisplay.ActionVisible ? SelAction : 0;
    FDisplay.ViewLogVisible = false;
    FDisplay.RepeatVisible = false;
    FDisplay.PauseIcon = piPause;
    FDisplay.PauseHint = _("Pause");
    FDisplay.PauseVisible = (options & poPause) != 0;
    FDisplay.MinimizeVisible = (options & poMinimize) != 0;
    if (FWindow)
        FWindow->UpdateLayout();
    FMain.SetTaskBarState(TaskBarIndeterminate);
    // Must come before UpdateView below, which would otherwise show the values of the previous
    // run.
    ClearDisplay();
    FDisplay.ButtonEnabled = true;
    FUpdateTimer.start();
    if (wait < 0) {
        // A hidden run: the timer still keeps the application title and the taskbar current.
        Render();
        return;
    }
    UpdateView(frNow);
    AutoUpdate = true;
    IsActive = true;
    Minimized = false;
    if (FWindow) {
        // Showing draws the window: the reports of the first frame need not.
        FWindow->ShowWindow();
        FrameDrawn(TickCount());
    }
}

// Resets the values together with the display and stops a running count-down. The caption, the
// destination, the chosen action and the pause button are left as they are, so ShowStatus and
// Terminate can call this at their end.
void TRunProgress::ClearDisplay()
{
    FDisplay.SingleBar = 0;
    FDisplay.TotalBar = 0;
    LastTotal = 0;
    FDisplay.TotalLabel = _("Total:");
    FDisplay.Status1.clear();
    FDisplay.Status2.clear();
    FDisplay.StatusColor = StatusTextColor;
    FWaitTimer.stop();
    FCloseCount = 0;
    FSource = ssNoSrc;
    FAction = acNone;
    FDisplay.FileText.clear();
    FDisplay.ActionText.clear();
    FDisplay.SpeedText.clear();
    FDisplay.Hinweis.clear();
    FDisplay.HinweisVisible = true;
    FDisplay.ButtonText = _("Cancel");
    FDisplay.ButtonIsCancel = true;
    FDisplay.ButtonIcon = piCancel;
    UpdateStatus = TProgressValues();
}

void TRunProgress::UpdateView(TFrame frame)
{
    const TProgressValues& v = UpdateStatus;
    FDisplay.FileText = v.Subject;
    FDisplay.ActionText = v.Action;
    FDisplay.Status1 = v.Status1;
    FDisplay.Status2 = v.Status2;
    // The separator appears only when both parts exist, so a lone speed or a lone time stands
    // without a dash.
    if (v.ElapsedTime.isEmpty())
        FDisplay.SpeedText = v.Speed;
    else if (v.Speed.isEmpty())
        FDisplay.SpeedText = v.ElapsedTime;
    else
        FDisplay.SpeedText = v.Speed + u" - "_s + v.ElapsedTime;
    FDisplay.SingleBar = v.Single;
    FDisplay.FilePercentText.clear();
    // A size of 0 leaves the text empty, and so does acNone, for instance after a hint was set by
    // SetActionHint.
    if (v.FSize > 0) {
        const QString percent = QString::number(v.Single) + u'%' + _(" of ");
        // For this action FSize counts files, not bytes; it is capped at INT_MAX because CountText
        // gets an int.
        if (FAction == acZipVerify)
            FDisplay.FilePercentText = percent
                + CountText(_("No files"), _("1 file"), _("%u files"),
                            int(std::min<qint64>(v.FSize, INT_MAX)), true);
        else if (FAction != acNone)
            FDisplay.FilePercentText = percent + SizeToStr(v.FSize, false);
    }
    FDisplay.TotalBar = v.Total;
    FDisplay.TotalPercentText.clear();
    if (!v.TotAmount.isEmpty())
        FDisplay.TotalPercentText = QString::number(v.Total) + u'%' + _(" of ") + v.TotAmount;
    FDisplay.Hinweis = v.Hinweis;
    // Set before the early returns below, so a report that is not drawn now stays marked as due.
    FFrameDue = true;
    // A hidden window is drawn when it is shown; drawing it for every report cost more than
    // the copy of a small file.
    if (!FWindow || !FWindow->IsVisible())
        return;
    const qint64 tick = TickCount();
    // Laying the labels out for every report would hold the worker waiting on it; the refresh
    // timer draws what a report left undrawn. A clock that went back draws at once.
    if (frame == frSoon && FFramed && tick >= FLastFrame && tick - FLastFrame < FrameMsecs)
        return;
    // Frames are spaced from the tick taken before drawing, so the time spent in Render counts
    // towards the interval.
    FrameDrawn(tick);
    Render();
    if (FLockStatus == 0 && !Minimized && ShowOnTop)
        FWindow->RaiseOnTop();
}

void TRunProgress::FrameDrawn(qint64 tick)
{
    // FFramed tells "never drawn" apart from a last frame at tick 0.
    FLastFrame = tick;
    FFramed = true;
    FFrameDue = false;
}

int TRunProgress::ShowStatus(TResultStatus mode, const QString& hinweis, const QString& status1,
                             const QString& status2, qint32 color, int wait)
{
    // Stopped first, since a tick would put the percentage back into the title that is restored
    // below.
    FUpdateTimer.stop();
    IsActive = true;
    AutoUpdate = false;
    FLockStatus = 0;
    // A cancelled run keeps the percentage it had reached; the other results fill the bar, which
    // SetTotalProgress holds at 99 during the run.
    if (mode != psCancel)
        UpdateStatus.Total = BarMax;
    FAppTitle = ATitel;
    if (FWindow)
        FWindow->SetApplicationTitle(ATitel);
    FMain.UpdateTaskBar(UpdateStatus.Total, BarMax);

    SetSourceType(ssNoSrc);
    SetAction(acNone);
    // Comes after SetAction, which may clear the action text and would wipe the hint. An empty
    // hint changes nothing.
    SetActionHint(hinweis);
    FDisplay.HinweisVisible = false;
    FDisplay.TotalLabel = _("Status:");
    UpdateStatus.Status1 = status1;
    // An empty Status2 keeps the second line last written by the run.
    if (!status2.isEmpty())
        UpdateStatus.Status2 = status2;
    FDisplay.StatusColor = color;
    UpdateView(frNow);
    UseFirstStatus = true;
    // Zeroed in FDisplay as well, because no UpdateView follows in this method to copy it over.
    UpdateStatus.Single = 0;
    FDisplay.SingleBar = 0;

    int icon = piOk;
    if (mode == psCancel)
        icon = piCancel;
    else if (mode == psError || mode == psWarning)
        icon = piWarning;
    FDisplay.PauseVisible = false;
    FDisplay.MinimizeVisible = false;
    FDisplay.ButtonText = _("Done");
    FDisplay.ButtonIsCancel = false;
    FDisplay.ButtonIcon = icon;
    if (ProgramSettings.ViewSettings.PlaySound && FMain.SoundOn() && FWindow)
        FWindow->PlaySound(mode);

    // The user chose the action during the run: the program's own wait before it applies.
    if (mode != psCancel && wait >= 0 && FDisplay.ActionVisible && FActionIndex > 0
        && SelAction == 0)
        wait = ProgramSettings.ViewSettings.AutoWaitTime;

    // A warning does not count as failed, so it follows the same waiting rules as a success.
    const bool failed = mode == psCancel || mode == psError;
    bool waits = false;
    bool countDown = false;
    // Below zero nothing waits after a success or a warning. A failed run waits for the user at -2
    // or lower, but not at -1.
    if (wait < 0) {
        waits = failed && wait != -1;
    } else if (wait == 0) {
        // Zero waits for the user without a count-down, whatever the result.
        waits = true;
    } else if (failed && (wait & WaitForUserOnError) != 0) {
        // With 0x100A a failed run stays until the user closes it, while a successful one goes on
        // to the branch below and counts down 10 seconds.
        waits = true;
    } else {
        waits = true;
        countDown = true;
        FCloseCount = wait & WaitSecondsMask;
        SetButtonCountDown();
        FWaitTimer.start();
    }

    ShowLog = false;
    FRepeat = false;
    // Without a window, or without a display for it, nobody can answer: an unattended run
    // never waits.
    if (waits && FWindow && FWindow->Attended()) {
        // During a count-down the log and repeat buttons stay hidden; repeating is not offered
        // after psOK either.
        FDisplay.ViewLogVisible = !countDown;
        FDisplay.RepeatVisible = !countDown && mode != psOK;
        Render();
        if (!FWindow->IsVisible())
            FWindow->ShowWindow();
        if (!countDown)
            FWindow->RaiseOnTop();
        // Pending events are handled before CloseWin is reset, so a close request left from the
        // run cannot end the wait at once.
        QCoreApplication::processEvents();
        CloseWin = false;
        QEventLoop loop;
        FWaitLoop = &loop;
        FWaiting = true;
        // A slot may already ask to close here. Quitting a loop that has not started has no
        // effect, hence the test of CloseWin before exec.
        emit WaitStarted();
        if (!CloseWin)
            loop.exec();
        FWaiting = false;
        // The loop is a local object, so the pointer must be gone before the block ends or a later
        // SetCloseWin would use a dead loop.
        FWaitLoop = nullptr;
        IsActive = false;
        FWindow->CloseWindow();
    } else if (FShownByToggle && FWindow && FWindow->IsVisible()) {
        // A hidden run whose window was shown from the notification icon hides it again.
        IsActive = false;
        FWindow->CloseWindow();
    }
    // The count-down is started above even when no window can show it, so it is stopped here for
    // every path.
    FWaitTimer.stop();
    FInRun = false;
    FShownByToggle = false;

    // A repeat request outranks the mode, and a cancelled run never returns the chosen action.
    // After psError the action still applies.
    int result = 0;
    if (FRepeat)
        result = srRepeat;
    else if (mode == psCancel)
        result = srCanceled;
    else
        result = ActionIndexToResult(FActionIndex);
    if (ShowLog)
        result += srShowLog;
    ClearDisplay();
    FDisplay.ViewLogVisible = false;
    FDisplay.RepeatVisible = false;
    FMain.SetTaskBarState(TaskBarNone);
    Render();
    return result;
}

// Ends a run without a final status: nothing waits, and the return value is just the chosen
// action, with neither a cancel nor the log flag in it.
int TRunProgress::Terminate()
{
    FInRun = false;
    if (FShownByToggle && FWindow && FWindow->IsVisible()) {
        IsActive = false;
        FWindow->CloseWindow();
    }
    FShownByToggle = false;
    // The refresh would go on showing "0% => …" as the program's title after the run.
    FUpdateTimer.stop();
    FAppTitle = ATitel;
    if (FWindow)
        FWindow->SetApplicationTitle(ATitel);
    FMain.SetTaskBarState(TaskBarNone);
    const int result = ActionIndexToResult(FActionIndex);
    ClearDisplay();
    Render();
    return result;
}

void TRunProgress::CloseStatus()
{
    // AutoUpdate is on while a visible run reports, so the call is ignored then; ShowStatus turns
    // it off before it waits.
    if (!AutoUpdate)
        SetCloseWin(true);
}

void TRunProgress::CancelRun()
{
    // While a final status waits there is no run left to cancel, so the request just closes it.
    if (FWaiting) {
        SetCloseWin(true);
        return;
    }
    FPaused = false;
    FStopped = true;
    // The wait for an external program ends too.
    if (FLockStatus == 2)
        emit AbortWaitRequested();
    // Nothing is asked here. True is the value ButtonClick sends when AskCancelAll answers 1.
    emit CancelRequested(true);
}

void TRunProgress::ToggleWindow()
{
    if (!FWindow)
        return;
    if (FWindow->IsVisible()) {
        // A final status that waits would wait unseen for ever.
        if (FWaiting) {
            FWindow->RaiseOnTop();
            return;
        }
        IsActive = false;
        AutoUpdate = false;
        // Hidden again by hand, so the end of the run finds no window of its own to close.
        FShownByToggle = false;
        FWindow->CloseWindow();
        return;
    }
    if (!FInRun)
        return;
    // Tells ShowStatus and Terminate to close this window at the end of a run that was started
    // hidden.
    FShownByToggle = true;
    // The reports of a hidden run were not drawn: the window shows where the run is now.
    UpdateView(frNow);
    AutoUpdate = true;
    IsActive = true;
    Minimized = false;
    FWindow->ShowWindow();
    FrameDrawn(TickCount());
}

void TRunProgress::BringToFront()
{
    if (FWindow && FWindow->IsVisible())
        FWindow->RaiseOnTop();
}

// --- Values

void TRunProgress::UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                                qint64 fileSize)
{
    // Must precede the hint only in effect, not in order: the source changes Subject, the hint
    // changes Action. A new source type replaces the whole Subject by its prefix.
    SetSourceType(source);
    SetActionHint(hint);
    UpdateStatus.FSize = fileSize;
    UpdateStatus.Hinweis = prompt;
    if (FWindow && FWindow->IsVisible())
        UpdateView();
    else
        FFrameDue = true;
}

void TRunProgress::UpdateTotalProgress(int value)
{
    // Moves the lasting base that SetTempTotalProgress adds to. Value is an increment, not a
    // percentage to be reached.
    LastTotal += value;
    UpdateStatus.Total = LastTotal;
}

void TRunProgress::WriteStatus(int index, const QString& text)
{
    // Until the first line has a text of its own, the other line's text stands in its place.
    // Unswapped, index 2 "a" shows in Status1, index 1 "b" then replaces it, and the next index 2
    // "c" goes to Status2.
    const int firstIndex = SwappedStatus ? 2 : 1;
    if (index == firstIndex) {
        UpdateStatus.Status1 = text;
        UseFirstStatus = false;
    } else if (UseFirstStatus) {
        UpdateStatus.Status1 = text;
    } else {
        UpdateStatus.Status2 = text;
    }
}

void TRunProgress::SetDestination(const QString& path)
{
    FDisplay.Destination = path;
    Render();
}

void TRunProgress::SetActionHint(const QString& text)
{
    if (text.isEmpty())
        return;
    UpdateStatus.Action = text;
    // A following write of any real action replaces the hint.
    FAction = acNone;
}

void TRunProgress::SetAction(TFileAction action)
{
    // Also keeps acAddVerify from appending its words again when it is reported twice in a row.
    if (action == FAction)
        return;
    QString& text = UpdateStatus.Action;
    switch (action) {
    case acCopy:
        text = _("is being copied");
        break;
    case acCompress:
        text = _("is being compressed");
        break;
    case acUnCompress:
        text = _("is being decompressed");
        break;
    case acEncrypt:
        text = _("is being encrypted");
        break;
    case acDecrypt:
        text = _("is being decrypted");
        break;
    case acVerify:
    case acZipVerify:
        text = _("is being verified");
        break;
    case acAddVerify:
        // Extends the text of the action before it, for example "is being copied and verified".
        text += _(" and verified");
        break;
    case acFtpWrite:
        text = _("is being written via FTP");
        break;
    case acFtpRead:
        text = _("is being read via FTP");
        break;
    case acScan:
        text = _("is being scanned");
        // Cleared in the display directly; the next UpdateView builds it anew from FSize.
        FDisplay.FilePercentText.clear();
        break;
    case acZipCopy:
    case acSegmentCopy:
        text = _("is being added to zip archive");
        break;
    case acPrepare:
        text = _("is being prepared");
        break;
    case acNone:
        text.clear();
        break;
    }
    FAction = action;
}

void TRunProgress::SetSourceType(TSourceSelection source)
{
    if (source == FSource)
        return;
    FSource = source;
    UpdateStatus.Subject = SourcePrefix(source);
}

QString TRunProgress::ElapsedTimeText(qint64 msecs)
{
    // 3725000 ms give 3725 seconds and so "01:02:05"; a negative duration counts as zero.
    const qint64 seconds = std::max<qint64>(msecs, 0) / 1000;
    return IntToStrZero(seconds / 3600, 2) + u':' + IntToStrZero(seconds / 60 % 60, 2) + u':'
        + IntToStrZero(seconds % 60, 2);
}

void TRunProgress::SetElapsedTime(qint64 msecs)
{
    UpdateStatus.ElapsedTime = ElapsedTimeText(msecs);
}

void TRunProgress::SetStepStyle(TNewProgressBarStyle style)
{
    if (style == FDisplay.StepStyle)
        return;
    // UpdateView does not copy the style, so it is stored in FDisplay and drawn here.
    FDisplay.StepStyle = style;
    Render();
}

void TRunProgress::SetStepProgress(int percent)
{
    // Only stored; the bar moves with the next UpdateView.
    UpdateStatus.Single = std::clamp(percent, BarMin, BarMax);
}

void TRunProgress::SetTotalProgress(int percent)
{
    // Sets the base for later steps: 100 is kept as 99, so the bar fills only with the final
    // status.
    LastTotal = CapBelowDone(percent);
    UpdateStatus.Total = std::clamp(LastTotal, BarMin, BarMax);
}

void TRunProgress::SetTempTotalProgress(int percent)
{
    // LastTotal stays untouched, so repeated calls do not add up: with a base of 40, 25 shows 65
    // and a following 30 shows 70.
    UpdateStatus.Total = std::clamp(CapBelowDone(LastTotal + percent), BarMin, BarMax);
}

void TRunProgress::WriteVersion(const QString& version, const QString& user)
{
    FDisplay.VersionText = version;
    FDisplay.UserText = user;
    Render();
}

// --- Questions: the display takes no clicks and stays below them while they are open

bool TRunProgress::Confirm(const QString& msg)
{
    // FLockStatus is 0 when free, 1 while a question is open and 2 during the wait for an external
    // program. At 1 the buttons ignore clicks and UpdateView does not raise the window over the
    // question.
    FLockStatus = 1;
    const bool yes = ConfirmDialog(msg);
    FLockStatus = 0;
    return yes;
}

void TRunProgress::ShowError(const QString& msg)
{
    FLockStatus = 1;
    ErrorDialog(msg);
    FLockStatus = 0;
}

int TRunProgress::GetPassword(const QString& title, const QString& prompt, bool skip,
                              QByteArray& pwd)
{
    FLockStatus = 1;
    QString typed;
    const int result = RunPasswordDialog(CenterOnMainForm, title, prompt, skip, typed);
    FLockStatus = 0;
    // Pwd changes only on mrOk and then holds the typed text as UTF-8; with another answer the
    // caller's value stays.
    if (result == mrOk)
        pwd = typed.toUtf8();
    return result;
}

// --- Buttons and timers

void TRunProgress::ButtonClick()
{
    if (FLockStatus == 1)
        return;
    // After ShowStatus the same button means "Done" and just ends the wait.
    if (!FDisplay.ButtonIsCancel) {
        SetCloseWin(true);
        return;
    }
    // Ends the wait for the external program without a question; the run itself is not cancelled
    // by this click.
    if (FLockStatus == 2) {
        emit AbortWaitRequested();
        return;
    }
    if (IsBackup && FMain.IdleBackup())
        return;
    // The run holds still while the question is open.
    emit PauseRequested(true);
    FUpdateTimer.stop();
    // -1 goes on, 0 cancels and 1 cancels all. An automatic task without a window has nobody to
    // ask and so goes on.
    int answer = -1;
    if (IsAutoTask) {
        if (FWindow)
            answer = FWindow->AskCancelAll(FDisplay.Caption);
    } else {
        const QPoint pos = FWindow ? FWindow->ConfirmPos() : CenterOnMainForm;
        if (ConfirmDialogAt(pos, _("Do you really want to cancel the action?"), mbNo, dmActiveForm))
            answer = 0;
    }
    if (answer >= 0) {
        FStopped = true;
        emit CancelRequested(answer == 1);
    } else {
        emit PauseRequested(false);
    }
    // Restarted after a cancel too, since the display stays live until ShowStatus or Terminate
    // ends the run.
    FUpdateTimer.start();
}

void TRunProgress::PauseBtnClick()
{
    // Ignored both under an open question and during the wait for an external program.
    if (FLockStatus != 0)
        return;
    FPaused = !FPaused;
    emit PauseRequested(FPaused);
    if (FPaused) {
        FDisplay.PauseHint = _("Continue");
        FDisplay.PauseIcon = piResume;
        FMain.SetTaskBarState(TaskBarPaused);
    } else {
        FDisplay.PauseHint = _("Pause");
        FDisplay.PauseIcon = piPause;
        FMain.SetTaskBarState(TaskBarNormal);
    }
    // No cancel while paused, and no refresh, title or taskbar update either.
    FDisplay.ButtonEnabled = !FPaused;
    if (FDisplay.ButtonEnabled)
        FUpdateTimer.start();
    else
        FUpdateTimer.stop();
    Render();
}

void TRunProgress::MinimizeBtnClick()
{
    if (FLockStatus != 0 || !FHandle)
        return;
    emit MinimizeRequested(FPaused);
    // Keeps UpdateView from raising the window again while ShowOnTop is set.
    Minimized = true;
}

void TRunProgress::ViewLogClick()
{
    SetCloseWin(true);
    // Setting it after the close request is in time: quitting only marks the loop, and ShowStatus
    // reads the flag once the loop has returned.
    ShowLog = true;
}

void TRunProgress::WindowClosed()
{
    FAppTitle = ATitel;
    if (FWindow)
        FWindow->SetApplicationTitle(ATitel);
    // Only instance 0 stores its place, so further instances do not overwrite it.
    if (FMain.QvInstance() == 0)
        SaveToIni();
    SetCloseWin(true);
}

void TRunProgress::tmUpdateTimer()
{
    if (FWindow && FWindow->IsVisible() && AutoUpdate)
        UpdateView();
    // While another application is active the title carries the progress, such as "42% => " and
    // the destination.
    if (FWindow && FWindow->ApplicationActive())
        FAppTitle = ATitel;
    else
        FAppTitle = QString::number(UpdateStatus.Total) + u"% => "_s + FDisplay.Destination;
    if (FWindow)
        FWindow->SetApplicationTitle(FAppTitle);
    FMain.UpdateTaskBar(UpdateStatus.Total, BarMax);
}

void TRunProgress::SetButtonCountDown()
{
    FDisplay.ButtonText = _("Done") + u" ("_s + QString::number(FCloseCount) + u" s)"_s;
}

void TRunProgress::tmWaitTimer()
{
    // Starting from 3, the button shows 2 and 1, and the third tick closes the status.
    --FCloseCount;
    SetButtonCountDown();
    if (FCloseCount <= 0) {
        FWaitTimer.stop();
        SetCloseWin(true);
    }
    Render();
}

// --- Placement

void TRunProgress::LoadFromIni(const QString& iniName)
{
    // Kept for SaveToIni; an empty name turns both loading and saving off.
    FIniName = iniName;
    if (FIniName.isEmpty())
        return;
    const TMemIniFile ini(FIniName);
    Top1 = ini.ReadInteger(IniSection, u"Top"_s, Top1);
    Top2 = ini.ReadInteger(IniSection, u"Top2"_s, Top2);
    Left1 = ini.ReadInteger(IniSection, u"Left"_s, Left1);
    Left2 = ini.ReadInteger(IniSection, u"Left2"_s, Left2);
    const int current = ClientWidth > 0 ? ClientWidth : DesignWidth;
    const int width = ini.ReadInteger(IniSection, u"Width"_s, current);
    // A stored width below half the current one is ignored: at 600, 300 is taken and 299 is not.
    if (2 * width >= current)
        ClientWidth = width;
}

void TRunProgress::SaveToIni() const
{
    if (FIniName.isEmpty())
        return;
    try {
        TMemIniFile ini(FIniName);
        ini.WriteInteger(IniSection, u"Top"_s, Top1);
        ini.WriteInteger(IniSection, u"Top2"_s, Top2);
        ini.WriteInteger(IniSection, u"Left"_s, Left1);
        ini.WriteInteger(IniSection, u"Left2"_s, Left2);
        ini.WriteInteger(IniSection, u"Width"_s, ClientWidth > 0 ? ClientWidth : DesignWidth);
        ini.UpdateFile();
    } catch (const EWriteError& e) {
        // Only the window's place is lost; the run goes on.
        qWarning().noquote() << e.Message();
    }
}

void TRunProgress::ResetPosition()
{
    Top1 = Left1 = Top2 = Left2 = 50;
}

QPoint TRunProgress::PlaceWindow(const QRect& window, const QRect& workArea, int instance)
{
    constexpr int Margin = 50;
    constexpr int gap = 10;
    if (instance >= 1) {
        const int k = instance - 1;
        // At least one row, or a window higher than the work area would cause a division by zero
        // below. Instances fill a column downwards first: with a height of 1040 and windows of 400
        // by 200 there are 4 rows, so instance 6 has k = 5 and lands in column 1, row 1, at offset
        // (420, 220).
        const int rows = std::max(1, workArea.height() / (window.height() + gap));
        return workArea.topLeft()
            + QPoint(k / rows * (window.width() + gap) + gap,
                     k % rows * (window.height() + gap) + gap);
    }
    int left = window.left();
    int top = window.top();
    // Computed from the width because QRect::right() lies one pixel further left; the same holds
    // for the bottom.
    const int right = workArea.left() + workArea.width();
    const int bottom = workArea.top() + workArea.height();
    if (left + window.width() > right)
        left = right - window.width() - Margin;
    // Tested after the right edge, so a window wider than the work area ends near the left edge. A
    // window exactly on the edge is moved in as well.
    if (left <= workArea.left())
        left = workArea.left() + Margin;
    if (top + window.height() > bottom)
        top = bottom - window.height() - Margin;
    // As on the left, the top wins for a window that is too high, which keeps its upper part
    // within reach.
    if (top <= workArea.top())
        top = workArea.top() + Margin;
    return QPoint(left, top);
}

} // namespace qv
