/*
 * Gives the text-input dialogs their common parts: an image list for the glyphs, factories for
 * buttons and labels, a one-field layout, and modal execution. A derived constructor creates its
 * widgets through the factories and hands them to the layout; showing the dialog then sets tab
 * stops, scales the glyphs to the monitor and adjusts the position. F11 walks up from the focused
 * widget to find a hint or a label to display.
 */
#include "controls/InputDialogBase.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

namespace {

// A caption as it reads: "&&" is an ampersand, a single "&" only marks the mnemonic.
QString WithoutMnemonic(const QString& caption)
{
    // The index steps past an '&' and the character behind it is copied as it is: "R&&D &list"
    // gives "R&D list". A lone '&' at the end has nothing behind it and is dropped.
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && ++i == caption.size())
            break;
        text.append(caption[i]);
    }
    return text;
}

} // namespace

TInputDialogBase::TInputDialogBase(const QStringList& icons, QWidget* parent)
    : TInputDialogBase(icons, QStringLiteral("dialogs"), 24, parent)
{
}

TInputDialogBase::TInputDialogBase(const QStringList& icons, const QString& iconGroup,
                                   int glyphSize, QWidget* parent)
    : QDialog(parent)
    , FImages(new TSvgImageList(glyphSize, this))
    , FGlyphSize(glyphSize)
{
    // The built-in images are the same for every group; the icon style replaces them by group.
    FImages->AddBuiltin(QStringLiteral("dialogs"), icons);
    ReplaceGroupIcons(iconGroup, {FImages->Collection()});
    auto* hint = new QShortcut(QKeySequence(Qt::Key_F11), this);
    hint->setContext(Qt::WindowShortcut);
    connect(hint, &QShortcut::activated, this, &TInputDialogBase::ShowFocusedHint);
}

TInputDialogBase::TInputDialogBase(QWidget* parent)
    : TInputDialogBase({QStringLiteral("ok"), QStringLiteral("cancel")}, parent)
{
}

QLabel* TInputDialogBase::NewImageLabel(const QString& icon, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const int side = ScaleToFormPpi(size, this);
    label->setFixedSize(side, side);
    label->setPixmap(FImages->Pixmap(FImages->IndexOf(icon), {side, side}, QIcon::Normal,
                                     devicePixelRatioF()));
    return label;
}

QLabel* TInputDialogBase::NewDescriptor(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QHBoxLayout* TInputDialogBase::NewButtonRow(QWidget* left, TNvButton* ok, TNvButton* cancel)
{
    auto* row = new QHBoxLayout;
    if (left)
        row->addWidget(left);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void TInputDialogBase::LayoutField(QLabel* descriptor, QWidget* field, QHBoxLayout* buttons)
{
    // The buddy link serves the label's mnemonic and also lets ShowFocusedHint find the label of a
    // field without a hint.
    descriptor->setBuddy(field);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(descriptor);
    layout->addWidget(field);
    layout->addSpacing(ScaleToFormPpi(6, this));
    layout->addLayout(buttons);
}

void TInputDialogBase::FitWidthToText(int designedWidth, const QString& text, const QFont& font)
{
    // At 96 ppi a text 500 pixels wide needs 520 and so widens a dialog designed for 400; a short
    // text leaves it at 400.
    const int needed = TextWidthInFont(text, font) + ScaleToFormPpi(20, this);
    resize(qMax(designedWidth, needed), sizeHint().height());
}

TNvButton* TInputDialogBase::NewButton(const QString& caption, const QString& icon, QWidget* parent)
{
    auto* button = new TNvButton(caption, parent);
    button->SetLayout(blGlyphLeft);
    button->SetImages(FImages);
    button->SetImageIndex(FImages->IndexOf(icon));
    // An auto-default button would take Enter over while focused; without it, Enter in a field
    // stays with the default button, OK.
    button->setAutoDefault(false);
    return button;
}

TNvButton* TInputDialogBase::NewOkButton(QWidget* parent)
{
    TNvButton* button = NewButton(DlgText("OK"), QStringLiteral("ok"), parent);
    button->setObjectName(QStringLiteral("btnOk"));
    button->setDefault(true);
    button->SetModalResult(mrOk);
    return button;
}

TNvButton* TInputDialogBase::NewCancelButton(QWidget* parent)
{
    TNvButton* button = NewButton(DlgText("Cancel"), QStringLiteral("cancel"), parent);
    button->setObjectName(QStringLiteral("btnCancel"));
    button->SetCancel(true);
    button->SetModalResult(mrCancel);
    return button;
}

void TInputDialogBase::ShowFocusedHint()
{
    const QList<QLabel*> labels = findChildren<QLabel*>();
    // The edit field inside a combo box has no hint of its own: its box has, or the box's label.
    for (const QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
        // The walk starts at the innermost widget, and at each level a hint wins over a label. It
        // ends before the dialog itself; with no focus or no match nothing is shown.
        if (!w->toolTip().isEmpty()) {
            ShowTypedMessage(w->toolTip(), mdtCustom);
            return;
        }
        // A labelled field without a hint is described by its label.
        for (const QLabel* label : labels)
            if (label->buddy() == w && !label->text().isEmpty()) {
                ShowTypedMessage(WithoutMnemonic(label->text()), mdtCustom);
                return;
            }
    }
}

void TInputDialogBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SetStaticTabStops(this, ScreenReaderActive);
    ScaleImages();
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TInputDialogBase::ScaleImages,
                Qt::UniqueConnection);
    AdjustFormPos(this);
}

void TInputDialogBase::ScaleImages()
{
    // Scaled from the designed size each time, not from the current one, so repeated screen
    // changes do not add up: 24 gives 36 at 144 ppi.
    FImages->SetSize(ScaleToFormPpi(FGlyphSize, this));
}

int TInputDialogBase::ExecModal()
{
    // The Execute methods of the input dialogs return false on mrCancel and leave the caller's
    // text as it was.
    if (PromptsUnattended()) {
        qInfo().noquote() << "Dialog not shown (no display):" << windowTitle();
        return mrCancel;
    }
    return exec();
}

} // namespace qv
