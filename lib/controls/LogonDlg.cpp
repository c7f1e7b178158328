/*
 * Asks for a user name and a password in a modal window and hands them back only when the user
 * confirms. AskLogon runs a temporary TLogonDialog; the network-share prompt goes through AskLogon
 * too, after moving the call to the main thread if it came from another one. For the name history
 * the order is load, execute, destroy: LoadFromIni remembers the ini section and fills the box,
 * Execute adds the accepted name, and the destructor writes the list back. When prompts are
 * unattended the result is mrCancel and no window opens.
 */
#include "controls/LogonDlg.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/IniFileUtilsUi.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/NetShares.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

namespace {

// Image indexes into imlGlyphs: the order must match the names given to AddBuiltin in the
// constructor.
enum { giOk, giCancel, giSkip };

constexpr int GlyphSize = 24;
constexpr int DialogWidth = 380;
// Set as the visible line count of the name box, which is also passed as the limit when the
// history is loaded and saved, so changing it changes both.
constexpr int NameHistoryCount = 10;

QLabel* BoldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TLogonDialog::TLogonDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint)
{
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };
    setWindowTitle(DlgText("Connect to"));

    imlGlyphs = new TSvgImageList(GlyphSize, this);
    imlGlyphs->AddBuiltin(
        QStringLiteral("dialogs"),
        {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("arrow-rev-green")});
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlGlyphs->Collection()});
    imlGlyphs->SetSize(px(GlyphSize));

    laHinweis = new QLabel(this);
    laHinweis->setObjectName(QStringLiteral("laHinweis"));
    laHinweis->setTextFormat(Qt::PlainText);
    laHinweis->setWordWrap(true);
    laHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = BoldLabel(DlgText("User name:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbName = new QComboBox(this);
    cbName->setObjectName(QStringLiteral("cbName"));
    cbName->setEditable(true);
    // The history takes a name on OK only, never from Enter in the box.
    cbName->setInsertPolicy(QComboBox::NoInsert);
    cbName->setMaxVisibleItems(NameHistoryCount);
    // Completion never changes the case of a typed name: accounts are case-sensitive here.
    cbName->completer()->setCaseSensitivity(Qt::CaseSensitive);
    cbName->setToolTip(DlgText("User name"));
    Label1->setBuddy(cbName);

    PwdLabel = BoldLabel(DlgText("Password:"), this);
    PwdLabel->setObjectName(QStringLiteral("PwdLabel"));
    PwdEdit = new QLineEdit(this);
    PwdEdit->setObjectName(QStringLiteral("PwdEdit"));
    PwdEdit->setEchoMode(QLineEdit::Password);
    PwdLabel->setBuddy(PwdEdit);

    // The modal result given here is what exec() returns after a click, so Execute can pass it on:
    // mrOk, mrCancel or mrIgnore.
    const auto makeButton = [&](const char* name, const QString& caption, int glyph, int result) {
        auto* button = new TNvButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->SetLayout(blGlyphLeft);
        button->SetImages(imlGlyphs);
        button->SetImageIndex(glyph);
        button->SetModalResult(result);
        button->setMinimumSize(px(100), px(34));
        return button;
    };
    OKBtn = makeButton("OKBtn", DlgText("Logon"), giOk, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = makeButton("CancelBtn", DlgText("Cancel"), giCancel, mrCancel);
    SkipBtn = makeButton("SkipBtn", DlgText("&Skip"), giSkip, mrIgnore);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(px(12), px(12), px(12), px(10));
    layout->setSpacing(px(4));
    layout->addWidget(laHinweis);
    layout->addSpacing(px(6));
    layout->addWidget(Label1);
    layout->addWidget(cbName);
    layout->addSpacing(px(4));
    layout->addWidget(PwdLabel);
    layout->addWidget(PwdEdit);
    layout->addSpacing(px(10));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(px(6));
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(SkipBtn);
    layout->addLayout(buttons);

    // Each static text stands before the box it introduces, so that it is reached in reading order
    // if it takes focus. PwdLabel is left out because its focus policy is switched off below,
    // after SetStaticTabStops, so that this setting is the last one.
    setTabOrder(laHinweis, Label1);
    setTabOrder(Label1, cbName);
    setTabOrder(cbName, PwdEdit);
    setTabOrder(PwdEdit, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, SkipBtn);
    SetStaticTabStops(this, ScreenReaderActive);
    // Part of the password edit, whose name it gives to a screen reader.
    PwdLabel->setFocusPolicy(Qt::NoFocus);

    auto* hintKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(hintKey, &QShortcut::activated, this, &TLogonDialog::ShowFocusedHint);
}

TLogonDialog::~TLogonDialog()
{
    // Without a call of LoadFromIni, or with an empty file or section name, there is no place to
    // save to and the names are dropped with the dialog.
    if (FIniName.isEmpty() || FSection.isEmpty())
        return;
    // An exception leaving a destructor would end the program, so a failed write is only logged.
    try {
        SaveHistoryCombo(FIniName, FSection, true, *cbName, cbName->maxVisibleItems(), false);
    } catch (const EQvError& e) {
        // A destructor cannot ask anybody; the names are only a convenience.
        qWarning().noquote() << e.Message();
    }
}

void TLogonDialog::LoadFromIni(const QString& iniName, const QString& iniSection)
{
    // Both names are kept because the destructor saves to the same section that is read here.
    FIniName = iniName;
    FSection = iniSection;
    LoadHistoryCombo(FIniName, FSection, *cbName, cbName->maxVisibleItems(), false);
}

int TLogonDialog::Execute(const QString& title, const QString& hint, bool showSkip, QString& user,
                          QString& pwd)
{
    setWindowTitle(title);
    laHinweis->setText(hint);
    laHinweis->setVisible(!hint.isEmpty());
    // The name is offered for editing, while the password box starts empty even if the caller's
    // Pwd holds something.
    cbName->setEditText(user);
    PwdEdit->clear();
    SkipBtn->setVisible(showSkip);
    // Without Skip, Esc closes the window, which means Cancel.
    SkipBtn->SetCancel(showSkip);
    // AskLogon makes the same test, but Execute can also be called directly on a dialog. User and
    // Pwd are untouched on this path.
    if (PromptsUnattended()) {
        qInfo().noquote() << "Logon not asked (no display):" << title;
        return mrCancel;
    }

    // Sized before it is placed, so that it is centred on its real size.
    const QMargins margins = layout()->contentsMargins();
    // At least the designed width, more if the buttons or captions need it: with 380 scaled to 570
    // and a layout minimum of 600, the window gets 600.
    const int width = qMax(ScaleToFormPpi(DialogWidth, this), layout()->minimumSize().width());
    // The height of a word-wrapped text depends on its width, so it is fixed for the width inside
    // the margins before the layout is asked for its total height. An empty hint is hidden and
    // takes no part.
    if (!hint.isEmpty())
        laHinweis->setFixedHeight(
            laHinweis->heightForWidth(width - margins.left() - margins.right()));
    layout()->activate();
    setFixedSize(width, layout()->totalSizeHint().height());
    PositionForm(this, CenterOnMainForm, false);

    // The caller's strings are written on mrOk only; after Skip or Cancel they keep their old
    // values. The name joins the history here and reaches the ini file in the destructor.
    const int result = exec();
    if (result == mrOk) {
        user = cbName->currentText();
        pwd = PwdEdit->text();
        AddComboHistory(*cbName, user);
    }
    // The dialog object can outlive this call, so the typed password is not left in its box,
    // whatever the result.
    PwdEdit->clear();
    return result;
}

void TLogonDialog::reject()
{
    // QDialog's own reject would end with QDialog::Rejected, which is 0; callers compare with the
    // mr values, so the window ends with mrCancel.
    done(mrCancel);
}

void TLogonDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    AdjustFormPos(this);
    raise();
    activateWindow();
    // The focus goes to the first box that still needs input: the name when none was given,
    // otherwise the password.
    if (cbName->currentText().isEmpty())
        cbName->setFocus();
    else
        PwdEdit->setFocus();
    // The native window exists only once the dialog is being shown, so the signal cannot be
    // connected in the constructor. The flag keeps a second showing from connecting it again.
    if (!FScreenHooked && windowHandle()) {
        connect(windowHandle(), &QWindow::screenChanged, this, &TLogonDialog::ScreenChanged);
        FScreenHooked = true;
    }
}

void TLogonDialog::ScreenChanged()
{
    // The new screen may have another density, so the glyphs are rendered again for it.
    imlGlyphs->SetSize(ScaleToFormPpi(GlyphSize, this));
}

void TLogonDialog::ShowFocusedHint()
{
    QWidget* focused = QApplication::focusWidget();
    QString hint;
    // The password box falls back to the text of its label when it has no tool tip.
    if (focused == PwdEdit) {
        hint = PwdEdit->toolTip();
        if (hint.isEmpty())
            hint = PwdLabel->text();
    } else {
        // The edit inside the name box carries no hint of its own.
        while (focused && focused != this && focused->toolTip().isEmpty())
            focused = focused->parentWidget();
        // Reaching the dialog itself means that no control on the way up had a tool tip; then
        // nothing is shown.
        if (focused && focused != this)
            hint = focused->toolTip();
    }
    if (!hint.isEmpty())
        ShowTypedMessage(hint, mdtCustom);
}

int AskLogon(const QString& title, const QString& hint, bool showSkip, QString& user, QString& pwd)
{
    // Tested before the dialog is constructed, so that no widget is created when nobody can
    // answer.
    if (PromptsUnattended()) {
        qInfo().noquote() << "Logon not asked (no display):" << title;
        return mrCancel;
    }
    TLogonDialog dialog;
    return dialog.Execute(title, hint, showSkip, user, pwd);
}

// --- the credential prompt of share connections

namespace {

// Answers the request for credentials from whichever thread makes the connection.
class TLogonCredentialPrompt : public TNetCredentialPrompt
{
public:
    bool AskNetCredentials(const QString& remoteName, QString& user, QString& password) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread()) {
            // Windows live on the main thread; a connection made by a worker waits there.
            bool answered = false;
            // The lambda may use references to the caller's variables because the worker is
            // blocked until it has run. The thread test above is essential: a blocking queued call
            // to the own thread would deadlock.
            QMetaObject::invokeMethod(
                app, [&] { answered = Ask(remoteName, user, password); },
                Qt::BlockingQueuedConnection);
            return answered;
        }
        return Ask(remoteName, user, password);
    }

private:
    static bool Ask(const QString& remoteName, QString& user, QString& password)
    {
        // Works on copies, so User and Password change together and only after OK. Skip is not
        // offered, since the answer is a plain yes or no.
        QString name = user;
        QString typed;
        const QString hint
            = SafeFormat(DlgText("User name and password for the network share %s:"), {remoteName});
        if (AskLogon(DlgText("Connect to"), hint, false, name, typed) != mrOk)
            return false;
        user = name;
        password = typed;
        return true;
    }
};

} // namespace

void InstallNetCredentialPrompt()
{
    // Static, because its address is handed out and must stay valid after this function returns.
    // Calling the function again installs the same object.
    static TLogonCredentialPrompt prompt;
    SetNetCredentialPrompt(&prompt);
}

} // namespace qv
