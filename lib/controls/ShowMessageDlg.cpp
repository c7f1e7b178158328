/*
 * Builds and runs the message boxes and returns the modal result the user chose. ShowMessageWindow
 * and ShowTimedMessageWindow first decide whether a box can be shown at all; if not, the request
 * goes to TUnattendedPrompts, which supplies the answer. Otherwise the first runs a
 * TShowMsgDialog, whose Execute sets buttons, icon, text and timer, sizes the box, places it and
 * blocks in exec, and the second fills a QMessageBox from the StdButtons table. While exec runs, a
 * TShowMsgDialog stands in the OpenBoxes list, where CurrentMessageBox finds it, and an
 * application-wide event filter lets it see keys first.
 */
#include "controls/ShowMessageDlg.h"

#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/NvButtons.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qv {

namespace {

// Indexes into the glyph and icon lists, in the order they are added; the icons come in the
// order of the standard dialog types (mtWarning ... mtConfirmation).
enum { giClose, giCancel, giOk, giError, giRetry };
// The timed box indexes IconNames with its dialog type directly, so mtWarning to mtConfirmation
// have to stay 0 to 3 and IconNames in the same order.
enum { iiWarning = mtWarning, iiError = mtError, iiInfo = mtInformation, iiQuery = mtConfirmation };

const QStringList GlyphNames
    = {QStringLiteral("close"), QStringLiteral("cancel"), QStringLiteral("ok"),
       QStringLiteral("error"), QStringLiteral("arrow-rev-green")};
const QStringList IconNames = {QStringLiteral("warning"), QStringLiteral("error"),
                               QStringLiteral("info-blue"), QStringLiteral("query-green")};

// Boxes now inside Execute, the innermost last, since one box can open another from its event
// loop. The pointers are not owned: Execute adds and removes them.
QList<TShowMsgDialog*>& OpenBoxes()
{
    static QList<TShowMsgDialog*> boxes;
    return boxes;
}

bool& OffscreenAllowed()
{
    static bool allowed = false;
    return allowed;
}

// The cast fails for a missing application object as well as for a plain QCoreApplication or
// QGuiApplication. Creating a widget under any of these would abort the program.
bool WidgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QString StandardCaption(int icon)
{
    switch (icon) {
    case iiWarning:
        return DlgText("Warning");
    case iiError:
        return DlgText("Error");
    case iiQuery:
        return DlgText("Confirm");
    default:
        return DlgText("Information");
    }
}

} // namespace

// --- TShowMsgDialog

TShowMsgDialog::TShowMsgDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint)
{
    // Sizes are given in design units and scaled to the form. The form size and the label's extent
    // are provisional, because FitToMessage recomputes them, but it takes the label's left and top
    // and the button sizes from here.
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };
    setWindowTitle(DlgText("Information"));
    resize(px(543), px(131));

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    // A mere starting value: Execute sets the interval anew whenever the timer is going to run.
    Timer->setInterval(5000);
    connect(Timer, &QTimer::timeout, this, &TShowMsgDialog::TimerTimer);

    stInfo = new QLabel(this);
    stInfo->setObjectName(QStringLiteral("stInfo"));
    stInfo->setTextFormat(Qt::PlainText);
    stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Always a tab stop: it holds the focus at the start, so Enter reaches the default button
    // and a screen reader reads the message first.
    stInfo->setFocusPolicy(Qt::StrongFocus);
    stInfo->setGeometry(px(50), px(15), px(543 - 50 - 15), px(65));

    imlGlyphs = new TSvgImageList(24, this);
    imlGlyphs->AddBuiltin(QStringLiteral("dialogs"), GlyphNames);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(px(5), px(10), px(36), px(36));
    imgIcon->setAlignment(Qt::AlignCenter);
    imlIcons = new TSvgImageList(32, this);
    imlIcons->AddBuiltin(QStringLiteral("dialogs"), IconNames);
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlGlyphs->Collection(), imlIcons->Collection()});
    imlGlyphs->SetSize(px(24));
    imlIcons->SetSize(px(32));

    const auto makeButton = [&](const char* name, int width) {
        auto* button = new TNvButton(this);
        button->setObjectName(QLatin1String(name));
        button->resize(px(width), px(36));
        button->SetLayout(blGlyphLeft);
        button->SetWordWrap(true);
        button->SetImages(imlGlyphs);
        // Qt would make the first button the default one when none is; a box without a
        // default button must stay without one.
        button->setAutoDefault(false);
        return button;
    };
    btLeft = makeButton("btLeft", 87);
    btCenter = makeButton("btCenter", 87);
    btClose = makeButton("btClose", 112);
    setTabOrder(stInfo, btLeft);
    setTabOrder(btLeft, btCenter);
    setTabOrder(btCenter, btClose);
}

// After a normal Execute the box is already off the list. Removing it here too keeps
// CurrentMessageBox from handing out a dangling pointer if the box is destroyed while listed.
TShowMsgDialog::~TShowMsgDialog()
{
    OpenBoxes().removeAll(this);
}

// Execute hides btLeft and btCenter first, so the show() here is what makes a button part of the
// current box; FitToMessage then skips those still hidden.
void TShowMsgDialog::SetButton(TNvButton* button, const QString& caption, int glyph, int result,
                               bool isDefault)
{
    button->setText(caption);
    button->SetImageIndex(glyph);
    button->SetModalResult(result);
    button->setDefault(isDefault);
    button->show();
}

void TShowMsgDialog::ShowIcon(int index)
{
    const QSize size = imgIcon->size();
    imgIcon->setPixmap(imlIcons->Pixmap(index, size, QIcon::Normal, devicePixelRatioF()));
    imgIcon->show();
}

// Returns the clicked button's result, or mrCancel when the timer, a closing key or the window's
// close button ends the box. An empty hint returns mrNone without showing anything.
int TShowMsgDialog::Execute(QPoint pos, const QString& hint, int delay, TMsgDialogType dlgType,
                            TMsgDlgBtn defaultButton, TDefaultMonitor monitor)
{
    if (hint.isEmpty())
        return mrNone;
    FDefaultMonitor = monitor;
    btLeft->hide();
    btCenter->hide();
    // Back to a known state, since an earlier run on the same object may have hidden btClose or
    // given it another result.
    btClose->SetCancel(true);
    btClose->setDefault(false);
    btClose->SetModalResult(mrCancel);
    btClose->show();

    int icon = -1;
    // In the types that have a Cancel button it is never the default one, so a defaultButton that
    // matches no other button leaves the box without a default.
    switch (dlgType) {
    case mdtInformation:
    case mdtWarning:
    case mdtError:
        icon = dlgType == mdtInformation ? iiInfo : dlgType == mdtWarning ? iiWarning : iiError;
        SetButton(btClose, DlgText("&Close"), giClose, mrCancel, true);
        break;
    case mdtConfirm:
        icon = iiQuery;
        SetButton(btCenter, DlgText("&Yes"), giOk, mrYes, defaultButton == mbYes);
        SetButton(btClose, DlgText("&No"), giError, mrNo, defaultButton == mbNo);
        break;
    case mdtConfirmError:
        icon = iiError;
        // This Yes returns mrOk, while the Yes of the other confirmations returns mrYes; callers
        // have to test for the value that belongs to the type they asked for.
        SetButton(btCenter, DlgText("&Yes"), giOk, mrOk, defaultButton == mbYes);
        SetButton(btClose, DlgText("Cancel"), giCancel, mrCancel, false);
        break;
    case mdtConfirmRetry:
        icon = iiError;
        SetButton(btCenter, DlgText("&Retry"), giRetry, mrRetry, defaultButton == mbRetry);
        SetButton(btClose, DlgText("Cancel"), giCancel, mrCancel, false);
        break;
    case mdtConfirmCancel:
        icon = iiQuery;
        SetButton(btCenter, DlgText("&Yes"), giOk, mrYes, defaultButton == mbYes);
        SetButton(btClose, DlgText("Cancel"), giCancel, mrCancel, false);
        break;
    case mdtConfirmYesNo:
        icon = iiQuery;
        SetButton(btLeft, DlgText("&Yes"), giOk, mrYes, defaultButton == mbYes);
        SetButton(btCenter, DlgText("&No"), giError, mrNo, defaultButton == mbNo);
        SetButton(btClose, DlgText("Cancel"), giCancel, mrCancel, false);
        break;
    // No button and no icon: the timer, a key press or the window's close button ends this box.
    case mdtCustom:
        btClose->hide();
        break;
    }
    if (icon >= 0)
        ShowIcon(icon);
    else
        imgIcon->hide();

    QString caption, text;
    SplitMessageCaption(hint, caption, text);
    // A custom box is timed even without a delay. A timed box that brings no caption is titled
    // Information whatever its type, unlike the untimed ones.
    FRunTimer = dlgType == mdtCustom || delay > 0;
    if (FRunTimer) {
        setWindowTitle(caption.isEmpty() ? DlgText("Information") : caption);
        // A delay counts in seconds. Without one the time grows with the text: 50 characters give
        // 2000 + 120 * 50 = 8000 ms.
        Timer->setInterval(delay > 0 ? delay * 1000 : 2000 + 120 * int(text.size()));
    } else
        setWindowTitle(caption.isEmpty() ? StandardCaption(icon) : caption);
    // Despite its name FCaption holds the message body. FitToMessage reads it and FDlgType, so
    // both are set before that call.
    FCaption = text;
    FDlgType = dlgType;

    // Sized before it is placed, so that a centred box is centred on its real size.
    FitToMessage();
    PositionForm(this, pos, false);
    stInfo->setFocus();

    OpenBoxes().append(this);
    const int result = exec();
    OpenBoxes().removeAll(this);
    Timer->stop();
    return result;
}

// Sizes the box around the text, using the label's top as the outer margin. With top 15, left 50,
// a text of 300 x 40 and buttons 87 and 112 wide and 36 high, the width is 30 + 50 + 300 = 380 and
// the height 30 + 40 + 36 = 106.
void TShowMsgDialog::FitToMessage()
{
    const int top = stInfo->y();
    const int left = stInfo->x();
    // The least content width. btCenter counts even when hidden, btLeft only for the one type that
    // shows three buttons.
    int buttonsWidth = btCenter->width() + btClose->width();
    if (FDlgType == mdtConfirmYesNo)
        buttonsWidth += btLeft->width();
    // A custom box has no icon to leave room for, so a short text may make it lower than the
    // others.
    const int minHeight = FDlgType == mdtCustom ? top : imgIcon->height();
    const QSize text = TextExtentInFont(FCaption, stInfo->font());
    const int contentWidth = qMax(text.width(), buttonsWidth);
    const int textHeight = qMax(text.height(), minHeight);
    const int width = 2 * top + left + contentWidth;
    const int height = 2 * top + textHeight + btClose->height();
    setFixedSize(width, height);

    QString shown = FCaption;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    stInfo->setText(shown);
    stInfo->setGeometry(left, top, width - left - top, textHeight);

    const int margin = ScaleToFormPpi(8, this);
    const int gap = ScaleToFormPpi(4, this);
    // Buttons are laid from the right edge leftwards. In a box 380 wide with margin 8 and gap 4,
    // btClose (112) goes to x = 372 - 112 = 260 and btCenter (87) to x = 256 - 87 = 169.
    int right = width - margin;
    for (TNvButton* button : {btClose, btCenter, btLeft}) {
        // isHidden, not isVisible: the box itself is not shown yet, so isVisible would be false
        // for every button.
        if (button->isHidden())
            continue;
        button->move(right - button->width(), height - margin - button->height());
        right -= button->width() + gap;
    }
}

void TShowMsgDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Started here and not in Execute, so that the time runs from the moment the box appears.
    if (FRunTimer)
        Timer->start();
    // Key preview: keys reach the box before its controls.
    if (!FKeyPreview) {
        qApp->installEventFilter(this);
        FKeyPreview = true;
    }
    AdjustFormPos(this);
}

void TShowMsgDialog::hideEvent(QHideEvent* event)
{
    Timer->stop();
    // The flag pairs each installed filter with one removal; a filter left behind would go on
    // seeing the whole application's events after the box is gone from the screen.
    if (FKeyPreview) {
        qApp->removeEventFilter(this);
        FKeyPreview = false;
    }
    QDialog::hideEvent(event);
}

// Sees the events of the whole application, so it first narrows them to keys for widgets of this
// window. Keys sent to other windows, such as a box opened on top, pass through untouched.
bool TShowMsgDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // In a timed box any key closes it, in the others F11 does. Qt sends ShortcutOverride ahead of
    // KeyPress; accepting it brings the key back as a KeyPress, and only that one calls done.
    if (FRunTimer || key->key() == Qt::Key_F11) {
        // Taken as a plain key, so that no button's shortcut answers first.
        if (type == QEvent::KeyPress)
            done(mrCancel);
        event->accept();
        return true;
    }
    // The focused button answers Enter, not the default one.
    if (type == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The keypad modifier is masked out above, so both Enter keys count, but Ctrl+Enter does
        // not. The default button is left to the dialog's own handling.
        if (auto* button = qobject_cast<TNvButton*>(widget);
            button && button->hasFocus() && !button->isDefault()) {
            button->click();
            return true;
        }
    }
    return false;
}

// Closing the window ends in reject, whose base version would return QDialog's Rejected instead of
// a modal result. In a Yes/No box this yields mrCancel, not the mrNo of the No button.
void TShowMsgDialog::reject()
{
    done(mrCancel);
}

// The same result as Cancel, so a caller cannot tell a timeout from a refusal.
void TShowMsgDialog::TimerTimer()
{
    done(mrCancel);
}

// --- module functions

TShowMsgDialog* CurrentMessageBox()
{
    return OpenBoxes().isEmpty() ? nullptr : OpenBoxes().last();
}

// True when nobody can be expected to answer: no widget application, or a platform without a
// screen. AllowOffscreenPrompts lifts only the second case.
bool PromptsUnattended()
{
    if (!WidgetsAvailable())
        return true;
    const QString platform = QGuiApplication::platformName();
    return (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        && !OffscreenAllowed();
}

void AllowOffscreenPrompts(bool allow)
{
    OffscreenAllowed() = allow;
}

int ShowMessageWindow(const TMessageRequest& request)
{
    if (request.Msg.isEmpty())
        return mrNone;
    // A box that closes itself cannot block an unattended run, so it is shown even there as long
    // as widgets exist.
    const bool selfClosing = request.Delay > 0 || request.Type == mdtCustom;
    if (!WidgetsAvailable() || (PromptsUnattended() && !selfClosing))
        return TUnattendedPrompts().Message(request);
    TShowMsgDialog box;
    return box.Execute(request.Pos, request.Msg, request.Delay, request.Type, request.DefaultButton,
                       request.Monitor);
}

// --- timed standard dialog

namespace {

// Caption is the text passed to DlgText, Role tells Qt where the button goes, and Result is what
// the caller gets back.
struct TStdButton
{
    TMsgDlgBtn Button;
    const char* Caption;
    QMessageBox::ButtonRole Role;
    int Result;
};

// In the order the standard dialog shows them.
const TStdButton StdButtons[] = {
    {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "&Abort", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "&Retry", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "&All", QMessageBox::YesRole, mrAll},
    {mbNoToAll, "N&o to All", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "Yes to &All", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "&Help", QMessageBox::HelpRole, mrHelp},
    {mbClose, "&Close", QMessageBox::RejectRole, mrClose},
};

// Placed once Qt has sized it; a caption wider than the box widens it.
class TTimedMessageBox : public QMessageBox
{
public:
    QPoint Pos = CenterOnMainForm;
    // Stays empty when the request gave no caption, and then the box is not widened for the
    // default title.
    QString Caption;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!Caption.isEmpty()) {
            const int captionWidth = TextWidthInFont(Caption, font()) + 50;
            if (width() < captionWidth)
                setFixedWidth(captionWidth);
        }
        PositionForm(this, Pos, false);
    }
};

// The standard types share their order with the box's icons; the custom type has no icon and
// the program's name as caption.
bool HasBoxIcon(TMsgDlgType type)
{
    return type >= mtWarning && type <= mtConfirmation;
}

} // namespace

// Seconds of 0 or less means a modal box that waits for an answer; a positive value shows a
// non-modal box for that long. Without a click the first returns mrCancel and the second mrOk.
int ShowTimedMessageWindow(const TTimedMessageRequest& request)
{
    if (!WidgetsAvailable() || (PromptsUnattended() && request.Seconds <= 0))
        return TUnattendedPrompts().TimedMessage(request);

    QString caption, text;
    SplitMessageCaption(request.Msg, caption, text);
    // The request's own caption wins over one split off the message, which is still left out of
    // the text.
    if (!request.Caption.isEmpty())
        caption = request.Caption;

    TTimedMessageBox box;
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (HasBoxIcon(request.Type)) {
        TSvgIconCollection icons;
        // The collection holds just this one icon, hence index 0 below.
        icons.AddBuiltin(QStringLiteral("dialogs"), {IconNames.at(request.Type)});
        ReplaceGroupIcons(QStringLiteral("dialogs"), {&icons});
        box.setIconPixmap(icons.Pixmap(0, ScaleToFormPpi(32, &box), box.devicePixelRatioF()));
    }
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box.Pos = request.Pos;
    box.Caption = caption;
    if (caption.isEmpty())
        caption = HasBoxIcon(request.Type) ? StandardCaption(request.Type) : ProgramTitle();
    box.setWindowTitle(caption);

    QHash<QAbstractButton*, int> results;
    QHash<TMsgDlgBtn, QPushButton*> buttons;
    for (const TStdButton& b : StdButtons) {
        if (!(request.Buttons & MsgButton(b.Button)))
            continue;
        QPushButton* button = box.addButton(DlgText(b.Caption), b.Role);
        results.insert(button, b.Result);
        buttons.insert(b.Button, button);
    }
    // Without any requested button the box gets an OK, so that there is something to answer with.
    if (buttons.isEmpty()) {
        QPushButton* button = box.addButton(DlgText("OK"), QMessageBox::AcceptRole);
        results.insert(button, mrOk);
        buttons.insert(mbOK, button);
    }
    // A default button that was not among the requested ones is looked up as null and ignored.
    if (QPushButton* button = buttons.value(request.DefaultButton))
        box.setDefaultButton(button);
    // Esc and the window's close button: Cancel, else No, else OK.
    for (TMsgDlgBtn escape : {mbCancel, mbNo, mbOK})
        if (QPushButton* button = buttons.value(escape)) {
            box.setEscapeButton(button);
            break;
        }

    int result = mrNone;
    QObject::connect(&box, &QMessageBox::buttonClicked, &box,
                     [&](QAbstractButton* button) { result = results.value(button, mrCancel); });
    if (request.Seconds <= 0) {
        box.exec();
        return result == mrNone ? int(mrCancel) : result;
    }

    box.setWindowModality(Qt::NonModal);
    box.show();
    QEventLoop round;
    QObject::connect(&box, &QMessageBox::buttonClicked, &round, &QEventLoop::quit);
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &round, &QEventLoop::quit);
    // Waits in slices of 100 ms, so 5 seconds are up to 50 rounds. A click sets result and quits
    // the current round, which ends the loop at once instead of at the end of the slice.
    for (int i = 0; i < request.Seconds * 10 && result == mrNone; ++i) {
        tick.start(100);
        round.exec();
    }
    if (result == mrNone) {
        // Hidden, not closed: closing would click the escape button.
        box.hide();
        // Running out of time counts as agreement, even when the box has no OK button.
        result = mrOk;
    }
    return result;
}

} // namespace qv
