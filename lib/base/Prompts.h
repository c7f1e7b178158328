// The prompt service: message boxes, password prompts and choices between buttons asked by the
// lower layers, answered by the windows, by a test double, or with Cancel when there is no
// display.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

// Kind of a message box: chooses icon, caption and buttons.
enum TMsgDialogType : quint8 {
    mdtInformation = 0,
    mdtWarning = 1,
    mdtError = 2,
    mdtConfirm = 3,
    mdtConfirmError = 4,
    mdtConfirmRetry = 5,
    mdtConfirmCancel = 6,
    mdtConfirmYesNo = 7,
    mdtCustom = 8
};

// Kind of a standard message dialog (the timed dialog).
enum TMsgDlgType {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

enum TMsgDlgBtn {
    mbYes = 0,
    mbNo = 1,
    mbOK = 2,
    mbCancel = 3,
    mbAbort = 4,
    mbRetry = 5,
    mbIgnore = 6,
    mbAll = 7,
    mbNoToAll = 8,
    mbYesToAll = 9,
    mbHelp = 10,
    mbClose = 11
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons MsgButton(TMsgDlgBtn b)
{
    return 1u << b;
}

enum TDefaultMonitor { dmDesktop = 0, dmPrimary = 1, dmMainForm = 2, dmActiveForm = 3 };

enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// Screen points with a meaning of their own for placing a window.
inline constexpr QPoint CenterOnMainForm {-1, -1};
inline constexpr QPoint CenterOnScreen {-1, 0};

// One message box: the text may begin with a window caption followed by "|"; Delay in seconds
// makes the box close itself (0 = none).
struct TMessageRequest
{
    QPoint Pos = CenterOnMainForm;
    QString Msg;
    int Delay = 0;
    TMsgDialogType Type = mdtInformation;
    TMsgDlgBtn DefaultButton = mbYes;
    TDefaultMonitor Monitor = dmActiveForm;
};

// The timed standard dialog.
struct TTimedMessageRequest
{
    QString Caption;
    QString Msg;
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons = MsgButton(mbOK);
    TMsgDlgBtn DefaultButton = mbOK;
    QPoint Pos = CenterOnMainForm;
    int Seconds = 0;
    TDefaultMonitor Monitor = dmActiveForm;
};

// A request for an existing password.
struct TPasswordRequest
{
    QPoint Pos = CenterOnMainForm;
    QString Title;
    QString Prompt;
    bool Skip = false;
};

// A question answered by one of the caller's buttons, or by the cancel button that follows them.
struct TChoiceRequest
{
    QPoint Pos = CenterOnMainForm;
    QString Title;
    QString Caption;
    TMsgDlgType Type = mtConfirmation;
    QStringList Buttons;
    // The text of a check box below the buttons, none when empty; a ticked box adds 256 to the
    // answer.
    QString Option;
};

// Everything that asks a person something goes through one service, so that the windows of the
// controls library answer in programs, a script answers in tests, and an unattended run without
// a display is never held: the service installed by default shows no window, logs the request
// and answers Cancel at once.
class TPromptService
{
public:
    virtual ~TPromptService() = default;
    // The modal result of a message box; mrNone for an empty message.
    virtual int Message(const TMessageRequest& request) = 0;
    // The modal result of the timed dialog.
    virtual int TimedMessage(const TTimedMessageRequest& request) = 0;
    // mrOk with the typed password, mrYes for Skip, mrCancel; Pwd is set on mrOk only.
    virtual int Password(const TPasswordRequest& request, QString& pwd) = 0;
    // The index of the chosen button (0-based), -1 for the cancel button or the window closed.
    // Services that show no choice window answer as the one without windows: logged, -1.
    virtual int Choice(const TChoiceRequest& request);
};

// The service in use; the one without windows until a program installs another.
TPromptService& Prompts();
// Installs a service (not owned); nullptr returns to the one without windows.
void SetPromptService(TPromptService* service);

// The service without windows: logs what it is asked (passwords never) and answers Cancel.
class TUnattendedPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& request) override;
    int TimedMessage(const TTimedMessageRequest& request) override;
    int Password(const TPasswordRequest& request, QString& pwd) override;
};

// What a person would have been shown, as one line on standard error ("<program>: <what>:
// <caption>: <text>", line breaks made blanks): a run from a terminal or a timer's journal then
// says why it ended as it did.
void ReportPromptNotShown(const QString& what, const QString& caption, const QString& text);

// Splits "caption|text" at the first bar; without a bar the caption is empty.
void SplitMessageCaption(const QString& msg, QString& caption, QString& text);

// --- message box wrappers

int MessageDialogAt(QPoint pos, const QString& msg, int delay, TMsgDialogType type,
                    TMsgDlgBtn defaultButton, TDefaultMonitor monitor);
int ShowTypedMessage(const QString& msg, TMsgDialogType type);
int ErrorDialog(const QString& msg, int delay = 0);
int ErrorDialogAt(QPoint pos, const QString& msg, TDefaultMonitor monitor = dmActiveForm);
int InfoDialog(const QString& msg, int delay = 0);
int InfoDialogAt(QPoint pos, const QString& msg, TDefaultMonitor monitor = dmActiveForm);
bool ConfirmDialog(const QString& msg);
bool ConfirmDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton = mbYes,
                     TDefaultMonitor monitor = dmActiveForm);
// True when the answer is Cancel (chosen, Esc or the box closed).
bool ConfirmCancelDialog(const QString& msg);
// True for the "&Yes" button (result mrOk).
bool ConfirmErrorDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton = mbYes,
                          TDefaultMonitor monitor = dmActiveForm);
bool RetryDialog(const QString& msg);

// --- handlers of windows

// Runs Handler; the text of an exception it raised (empty when it carries none), nothing when
// it raised none.
std::optional<QString> CaughtError(const std::function<void()>& handler);
// Runs Handler and shows the error of an exception it raised; nothing reaches the event loop.
void RunShowingError(const std::function<void()>& handler);
bool RetryDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton = mbRetry,
                   TDefaultMonitor monitor = dmActiveForm);
int YesNoCancelDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton = mbYes,
                        TDefaultMonitor monitor = dmActiveForm);

// --- timed standard dialog

int TimedMessageDlg(const QString& caption, const QString& msg, TMsgDlgType type,
                    TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QPoint pos, int seconds,
                    TDefaultMonitor monitor);
// Default button OK when the buttons hold it, else Yes when they hold it, else Retry.
int TimedMessageDlgStd(const QString& caption, const QString& msg, TMsgDlgType type,
                       TMsgDlgButtons buttons, QPoint pos, int seconds, TDefaultMonitor monitor);
int ErrorMessageAt(QPoint pos, const QString& caption, const QString& msg, TDefaultMonitor monitor);
int ShowErrorMessage(const QString& caption, const QString& msg, TDefaultMonitor monitor);

// --- passwords (the dialogs live in the controls library)

// mrOk, mrYes (Skip) or mrCancel; Pwd set on mrOk only.
int RunPasswordDialog(QPoint pos, const QString& title, const QString& prompt, bool skip,
                      QString& pwd);
// True on OK; no Skip button.
bool AskUnicodePassword(QPoint pos, const QString& title, const QString& prompt, QString& pwd);

// --- choice between buttons (the dialog lives in the controls library)

// The index of the chosen button, -1 when the question was cancelled or closed.
int AskChoice(QPoint pos, const QString& title, const QString& caption, TMsgDlgType type,
              const QStringList& buttons);

} // namespace qv
