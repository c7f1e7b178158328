/*
 * Sends messages, password requests and choices to one replaceable service, and answers them
 * without a window while none is installed. The free functions pack their arguments into a request
 * for the service that Prompts() returns: message boxes go through MessageDialogAt, standard
 * dialogs through TimedMessageDlg. The installed service is a bare pointer shared by the whole
 * program without a lock, so it has to be set before other threads ask, and it must outlive its
 * use. The fallback writes the request to standard error and cancels.
 */
#include "base/Prompts.h"

#include "base/InitProg.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QtDebug>

#include <cstdio>

namespace qv {

namespace {

// A function-local static is built on first use, so a prompt asked during the construction of
// global objects already finds a service.
TUnattendedPrompts& Unattended()
{
    static TUnattendedPrompts service;
    return service;
}

// Gives a reference to the pointer itself: SetPromptService assigns through it and Prompts reads
// the same variable.
TPromptService*& Current()
{
    static TPromptService* service = nullptr;
    return service;
}

} // namespace

TPromptService& Prompts()
{
    TPromptService* service = Current();
    return service ? *service : Unattended();
}

void SetPromptService(TPromptService* service)
{
    Current() = service;
}

void SplitMessageCaption(const QString& msg, QString& caption, QString& text)
{
    // Only the first bar splits: "Backup|a|b" gives caption "Backup" and text "a|b". A text that
    // holds a bar but has no caption must therefore begin with one. Msg must not be the same
    // object as Caption, which is written before the text is cut out.
    const qsizetype bar = msg.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        caption.clear();
        text = msg;
    } else {
        caption = msg.left(bar);
        text = msg.mid(bar + 1);
    }
}

void ReportPromptNotShown(const QString& what, const QString& caption, const QString& text)
{
    QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
    // The pair goes first, so that a CR LF becomes one blank and not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray out
        = (PrgName + QStringLiteral(": ") + what + QStringLiteral(": ") + line.trimmed() + u'\n')
              .toLocal8Bit();
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

int TUnattendedPrompts::Message(const TMessageRequest& request)
{
    if (request.Msg.isEmpty())
        return mrNone;
    QString caption, text;
    SplitMessageCaption(request.Msg, caption, text);
    ReportPromptNotShown(QStringLiteral("message not shown (no display)"), caption, text);
    return mrCancel;
}

int TUnattendedPrompts::TimedMessage(const TTimedMessageRequest& request)
{
    QString caption, text;
    SplitMessageCaption(request.Msg, caption, text);
    // A caption given in the request wins over the one in the message, which is cut off all the
    // same: Caption "C" with "A|b" is logged as "C: b".
    ReportPromptNotShown(QStringLiteral("message not shown (no display)"),
                         request.Caption.isEmpty() ? caption : request.Caption, text);
    return mrCancel;
}

// Logs the title only, not the prompt text, and leaves the caller's string untouched.
int TUnattendedPrompts::Password(const TPasswordRequest& request, QString&)
{
    ReportPromptNotShown(QStringLiteral("password request not shown (no display)"), QString(),
                         request.Title);
    return mrCancel;
}

int TPromptService::Choice(const TChoiceRequest& request)
{
    ReportPromptNotShown(QStringLiteral("question not shown (no display)"), request.Title,
                         request.Caption);
    // Buttons count from 0, so -1 cannot be taken for one of them.
    return -1;
}

int MessageDialogAt(QPoint pos, const QString& msg, int delay, TMsgDialogType type,
                    TMsgDlgBtn defaultButton, TDefaultMonitor monitor)
{
    // Tested before the service is asked, so an empty message gives mrNone whichever service is
    // installed, and the wrappers that return a bool then give false.
    if (msg.isEmpty())
        return mrNone;
    // The values are matched to the fields of TMessageRequest by position, so a field added or
    // moved there must be followed here.
    return Prompts().Message({pos, msg, delay, type, defaultButton, monitor});
}

int ShowTypedMessage(const QString& msg, TMsgDialogType type)
{
    return MessageDialogAt(CenterOnMainForm, msg, 0, type, mbYes, dmActiveForm);
}

int ErrorDialog(const QString& msg, int delay)
{
    return MessageDialogAt(CenterOnMainForm, msg, delay, mdtError, mbYes, dmActiveForm);
}

// Callers must test the optional and not the text: an empty string still means that something was
// raised.
std::optional<QString> CaughtError(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EQvError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
    return std::nullopt;
}

void RunShowingError(const std::function<void()>& handler)
{
    // An error without text needs a general one, because ErrorDialog shows nothing for an empty
    // message.
    if (const std::optional<QString> error = CaughtError(handler))
        ErrorDialog(error->isEmpty() ? _("Unexpected error") : *error);
}

int ErrorDialogAt(QPoint pos, const QString& msg, TDefaultMonitor monitor)
{
    return MessageDialogAt(pos, msg, 0, mdtError, mbCancel, monitor);
}

int InfoDialog(const QString& msg, int delay)
{
    return MessageDialogAt(CenterOnMainForm, msg, delay, mdtInformation, mbYes, dmActiveForm);
}

int InfoDialogAt(QPoint pos, const QString& msg, TDefaultMonitor monitor)
{
    return MessageDialogAt(pos, msg, 0, mdtInformation, mbCancel, monitor);
}

bool ConfirmDialog(const QString& msg)
{
    return MessageDialogAt(CenterOnMainForm, msg, 0, mdtConfirm, mbYes, dmActiveForm) == mrYes;
}

bool ConfirmDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton,
                     TDefaultMonitor monitor)
{
    return MessageDialogAt(pos, msg, 0, mdtConfirm, defaultButton, monitor) == mrYes;
}

// The sense is reversed against ConfirmDialog: true means stop. Without a display the answer is
// mrCancel, so this gives true and ConfirmDialog false, and in both cases the action is not
// confirmed.
bool ConfirmCancelDialog(const QString& msg)
{
    return MessageDialogAt(CenterOnMainForm, msg, 0, mdtConfirmCancel, mbYes, dmActiveForm)
        == mrCancel;
}

bool ConfirmErrorDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton,
                          TDefaultMonitor monitor)
{
    return MessageDialogAt(pos, msg, 0, mdtConfirmError, defaultButton, monitor) == mrOk;
}

bool RetryDialog(const QString& msg)
{
    return MessageDialogAt(CenterOnMainForm, msg, 0, mdtConfirmRetry, mbYes, dmActiveForm)
        == mrRetry;
}

bool RetryDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton,
                   TDefaultMonitor monitor)
{
    return MessageDialogAt(pos, msg, 0, mdtConfirmRetry, defaultButton, monitor) == mrRetry;
}

int YesNoCancelDialogAt(QPoint pos, const QString& msg, TMsgDlgBtn defaultButton,
                        TDefaultMonitor monitor)
{
    return MessageDialogAt(pos, msg, 0, mdtConfirmYesNo, defaultButton, monitor);
}

int TimedMessageDlg(const QString& caption, const QString& msg, TMsgDlgType type,
                    TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QPoint pos, int seconds,
                    TDefaultMonitor monitor)
{
    return Prompts().TimedMessage(
        {caption, msg, type, buttons, defaultButton, pos, seconds, monitor});
}

int TimedMessageDlgStd(const QString& caption, const QString& msg, TMsgDlgType type,
                       TMsgDlgButtons buttons, QPoint pos, int seconds, TDefaultMonitor monitor)
{
    // Each button is one bit: Yes and No together are 1 + 2 = 3, which lacks the 4 of OK but holds
    // the 1 of Yes, so Yes becomes the default.
    const TMsgDlgBtn defaultButton = (buttons & MsgButton(mbOK)) ? mbOK
        : (buttons & MsgButton(mbYes))                           ? mbYes
                                                                 : mbRetry;
    return TimedMessageDlg(caption, msg, type, buttons, defaultButton, pos, seconds, monitor);
}

int ErrorMessageAt(QPoint pos, const QString& caption, const QString& msg, TDefaultMonitor monitor)
{
    return TimedMessageDlgStd(caption, msg, mtError, MsgButton(mbOK), pos, 0, monitor);
}

int ShowErrorMessage(const QString& caption, const QString& msg, TDefaultMonitor monitor)
{
    return ErrorMessageAt(CenterOnMainForm, caption, msg, monitor);
}

int RunPasswordDialog(QPoint pos, const QString& title, const QString& prompt, bool skip,
                      QString& pwd)
{
    // The service writes into a string of our own, so the caller's password stays as it was on
    // Skip or Cancel, whatever the service put there.
    QString typed;
    const int result = Prompts().Password({pos, title, prompt, skip}, typed);
    if (result == mrOk)
        pwd = typed;
    return result;
}

bool AskUnicodePassword(QPoint pos, const QString& title, const QString& prompt, QString& pwd)
{
    return RunPasswordDialog(pos, title, prompt, false, pwd) == mrOk;
}

int AskChoice(QPoint pos, const QString& title, const QString& caption, TMsgDlgType type,
              const QStringList& buttons)
{
    // The empty last field is the check box text: without a box nothing is added to the answer,
    // which stays a plain index.
    return Prompts().Choice({pos, title, caption, type, buttons, QString()});
}

} // namespace qv
