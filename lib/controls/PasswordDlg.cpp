/*
 * Asks the user for a password in a modal window and hands it back as text or as UTF-8 bytes.
 * TPasswordForm supplies the closing rules, placement and layout pieces, and TPasswordDialog
 * builds its three stacked panels from them. Execute refuses without a display, fills in the
 * prompt, runs the modal loop and copies the entry out on mrOk. The Ask functions open no window
 * themselves but go through RunPasswordDialog and convert the text it returns, while
 * ShowPasswordWindow creates the dialog directly.
 */
#include "controls/PasswordDlg.h"

#include "base/BuConsts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtDebug>

namespace qv {

TPasswordDialog* PasswordDialog = nullptr;

namespace {

// The first two are those NewOkCancelButtons takes.
enum { giOk, giCancel, giSkip, giPaste };

} // namespace

bool PasswordPromptNotShown(const QString& title)
{
    if (!PromptsUnattended())
        return false;
    qInfo().noquote() << "Password request not shown (no display):" << title;
    return true;
}

TNvButton* PasswordDialogButton(const QString& caption, int imageIndex, int modalResult,
                                TSvgImageList* images, QWidget* parent)
{
    auto* button = new TNvButton(caption, parent);
    button->SetLayout(blGlyphLeft);
    button->SetImages(images);
    button->SetImageIndex(imageIndex);
    button->SetModalResult(modalResult);
    // A minimum rather than a fixed width, so a longer caption can still widen the button.
    button->setMinimumWidth(ScaleToFormPpi(88, parent));
    return button;
}

TPasswordForm::TPasswordForm(QWidget* parent, bool placeholderHints)
    : QDialog(parent)
    , FPlaceholderHints(placeholderHints)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F11), this);
    // With the window context F11 works whichever control of the window has the focus.
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, &TPasswordForm::ShowFocusedHint);
}

void TPasswordForm::done(int result)
{
    // Returning without the base call leaves the modal loop running, so a refused OK keeps the
    // window open with its contents. Skip (mrYes) and Cancel are not subject to the check.
    if (result == mrOk && !CanCloseOk())
        return;
    // Escape and the close box arrive through QDialog::reject as Rejected. Translating it lets
    // callers compare with the mr codes alone.
    QDialog::done(result == QDialog::Rejected ? int(mrCancel) : result);
}

void TPasswordForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    AdjustFormPos(this);
}

int TPasswordForm::ShowModalAt(QPoint pos)
{
    // The size has to be settled before PositionForm, because centring depends on it.
    adjustSize();
    PositionForm(this, pos, false);
    return exec();
}

QLineEdit* TPasswordForm::NewPasswordEdit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    return edit;
}

void TPasswordForm::NewOkCancelButtons(const QString& okCaption, const QString& cancelCaption,
                                       TSvgImageList* images, QWidget* parent, TNvButton*& ok,
                                       TNvButton*& cancel)
{
    ok = PasswordDialogButton(okCaption, giOk, mrOk, images, parent);
    // Enter in the password field presses the default button.
    ok->setDefault(true);
    cancel = PasswordDialogButton(cancelCaption, giCancel, mrCancel, images, parent);
    cancel->SetCancel(true);
}

void TPasswordForm::StackPanels(std::initializer_list<QWidget*> panels)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* panel : panels)
        layout->addWidget(panel);
    // The window follows the size hint of its layout and the user cannot resize it. Hiding the
    // Skip button or changing the prompt therefore resizes the window without further code.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TPasswordForm::ShowFocusedHint()
{
    const QWidget* control = focusWidget();
    if (!control)
        return;
    QString hint;
    // An edit gives its placeholder first when the flag is set and falls back to its tool tip.
    // Other controls, such as the paste button, have just the tool tip, and with neither text no
    // message appears.
    if (const auto* edit = qobject_cast<const QLineEdit*>(control); edit && FPlaceholderHints)
        hint = edit->placeholderText();
    if (hint.isEmpty())
        hint = control->toolTip();
    if (!hint.isEmpty())
        ShowTypedMessage(hint, mdtCustom);
}

// --- TPasswordDialog

TPasswordDialog::TPasswordDialog(QWidget* parent)
    : TPasswordForm(parent, true)
{
    imlGlyphs = new TSvgImageList(16, this);
    // The order must match the gi constants, which are used as image indexes: ok is 0, cancel 1,
    // the arrow for Skip 2 and the clipboard 3.
    imlGlyphs->AddBuiltin(QStringLiteral("dialogs"),
                          {QStringLiteral("ok"), QStringLiteral("cancel"),
                           QStringLiteral("arrow-rev-green"), QStringLiteral("clip-paste-l")});
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlGlyphs->Collection()});

    const int gap = ScaleToFormPpi(10, this);
    const int m = ScaleToFormPpi(2, this);

    pnTop = new QWidget(this);
    lblPrompt = new QLabel(pnTop);
    // Plain text shows a prompt literally even when it contains characters that look like markup.
    lblPrompt->setTextFormat(Qt::PlainText);
    QFont bold = lblPrompt->font();
    bold.setBold(true);
    lblPrompt->setFont(bold);
    auto* topLayout = new QVBoxLayout(pnTop);
    topLayout->setContentsMargins(gap, gap / 2 + m, gap, m);
    topLayout->addWidget(lblPrompt);

    pnInput = new QWidget(this);
    Label1 = new QLabel(DlgText("Password:"), pnInput);
    edtPwd = NewPasswordEdit(DlgText("Password"), pnInput);
    edtPwd->setToolTip(DlgText("Password"));
    Label1->setBuddy(edtPwd);
    bbPaste = new TNvButton(pnInput);
    bbPaste->SetImages(imlGlyphs);
    bbPaste->SetImageIndex(giPaste);
    bbPaste->setToolTip(DlgText("Paste from clipboard"));
    // Push buttons in a QDialog are auto-default, so with the focus here Enter would paste again
    // instead of pressing OK.
    bbPaste->setAutoDefault(false);
    connect(bbPaste, &QPushButton::clicked, this, &TPasswordDialog::bbPasteClick);
    auto* inputLayout = new QHBoxLayout(pnInput);
    inputLayout->setContentsMargins(gap, gap / 2, gap, gap / 2);
    inputLayout->addWidget(Label1);
    inputLayout->addWidget(edtPwd, 1);
    inputLayout->addWidget(bbPaste);
    bbPaste->setFixedSize(edtPwd->sizeHint().height() + 4, edtPwd->sizeHint().height() + 4);

    pnBottom = new QWidget(this);
    NewOkCancelButtons(DlgText("OK"), DlgText("Cancel"), imlGlyphs, pnBottom, OKBtn, CancelBtn);
    // Skip ends the dialog with mrYes, which keeps it distinct from both OK and Cancel.
    btnSkip = PasswordDialogButton(DlgText("Skip"), giSkip, mrYes, imlGlyphs, pnBottom);
    auto* bottomLayout = new QHBoxLayout(pnBottom);
    bottomLayout->setContentsMargins(gap, gap / 2, gap, gap);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(OKBtn);
    bottomLayout->addWidget(btnSkip);
    bottomLayout->addWidget(CancelBtn);

    StackPanels({pnTop, pnInput, pnBottom});
    setMinimumWidth(ScaleToFormPpi(340, this));

    SetStaticTabStops(this, ScreenReaderActive);
}

// The label gets room for its longest line and for each line plus a small gap. With three lines, a
// font height of 16 and m = 2 the height is 3 * 18 + 4 = 58.
void TPasswordDialog::SizePrompt(const QString& prompt)
{
    QString text = prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lblPrompt->setText(text);
    const int m = ScaleToFormPpi(2, this);
    const QFontMetrics metrics(lblPrompt->font());
    const int width = MaxLineWidth(prompt, metrics);
    const int height = LineCount(prompt) * (metrics.height() + m) + 2 * m;
    lblPrompt->setMinimumSize(width, height);
}

int TPasswordDialog::Execute(QPoint pos, const QString& title, const QString& prompt, bool skip,
                             QString& pwd)
{
    // Reporting Cancel leaves pwd untouched, so an unattended run takes the same path as a user
    // who declines.
    if (PasswordPromptNotShown(title))
        return mrCancel;
    setWindowTitle(title);
    SizePrompt(prompt);
    // The same dialog object can be executed again, and the previous password must not reappear.
    edtPwd->clear();
    btnSkip->setVisible(skip);
    // Qt remembers a focus request made before the window is visible and applies it when the
    // window is shown.
    edtPwd->setFocus();
    // The global does not own the dialog. It is cleared right after the modal loop because the
    // dialog may live on the caller's stack, as in ShowPasswordWindow.
    PasswordDialog = this;
    const int result = ShowModalAt(pos);
    PasswordDialog = nullptr;
    // An empty entry can be confirmed too, since CanCloseOk is not overridden here. Callers must
    // judge by the result and not by whether pwd is empty.
    if (result == mrOk)
        pwd = edtPwd->text();
    return result;
}

int TPasswordDialog::Execute(QPoint pos, const QString& title, const QString& prompt, bool skip,
                             QByteArray& pwd)
{
    // Typing into a local string keeps the caller's bytes unchanged on Skip and Cancel.
    QString typed;
    const int result = Execute(pos, title, prompt, skip, typed);
    if (result == mrOk)
        pwd = typed.toUtf8();
    return result;
}

int TPasswordDialog::Execute(QPoint pos, const QString& title, const QString& prompt,
                             QByteArray& pwd)
{
    return Execute(pos, title, prompt, false, pwd);
}

int TPasswordDialog::Execute(const QString& title, const QString& prompt, QByteArray& pwd)
{
    return Execute(CenterOnMainForm, title, prompt, false, pwd);
}

void TPasswordDialog::bbPasteClick()
{
    // Clearing first makes the clipboard text replace the entry instead of being inserted at the
    // cursor.
    edtPwd->clear();
    edtPwd->paste();
    edtPwd->setFocus();
}

// --- free functions

int ShowPasswordWindow(const TPasswordRequest& request, QString& pwd)
{
    TPasswordDialog dialog;
    return dialog.Execute(request.Pos, request.Title, request.Prompt, request.Skip, pwd);
}

// The other Ask functions end here, so the conversion to UTF-8 happens in one place and only after
// mrOk.
int AskPasswordAnsi(QPoint pos, const QString& title, const QString& prompt, bool skip,
                    QByteArray& pwd)
{
    QString typed;
    const int result = RunPasswordDialog(pos, title, prompt, skip, typed);
    if (result == mrOk)
        pwd = typed.toUtf8();
    return result;
}

int AskPasswordAt(QPoint pos, const QString& title, const QString& prompt, bool skip,
                  QByteArray& pwd)
{
    return AskPasswordAnsi(pos, title, prompt, skip, pwd);
}

int AskPassword(const QString& title, const QString& prompt, bool skip, QByteArray& pwd)
{
    return AskPasswordAnsi(CenterOnMainForm, title, prompt, skip, pwd);
}

bool AskPasswordAtOk(QPoint pos, const QString& title, const QString& prompt, QByteArray& pwd)
{
    // Without a Skip button a result other than mrOk means the user declined, so a bool is enough.
    return AskPasswordAnsi(pos, title, prompt, false, pwd) == mrOk;
}

} // namespace qv
