#include "controls/DefaultIconDialog.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/NvButtons.h"
#include "controls/SvgImageList.h"
#include "controls/ZipImages.h"

#include <QApplication>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace qv {

namespace {

constexpr int GlyphSize = 16;

} // namespace

TDefaultIconDialog::TDefaultIconDialog(const QStringList& icons, QWidget* parent)
    : QDialog(parent)
    , FImages(new TSvgImageList(GlyphSize, this))
{
    FImages->AddBuiltin(QStringLiteral("dialogs"), icons);
    ReplaceDefaultIcons({FImages->Collection()});
    auto* hint = new QShortcut(QKeySequence(Qt::Key_F11), this);
    hint->setContext(Qt::WindowShortcut);
    connect(hint, &QShortcut::activated, this, &TDefaultIconDialog::ShowFocusedHint);
}

TNvButton* TDefaultIconDialog::NewButton(const QString& caption, const QString& icon,
                                         int modalResult, QWidget* parent)
{
    auto* button = new TNvButton(caption, parent);
    button->SetLayout(blGlyphLeft);
    button->SetImages(FImages);
    button->SetImageIndex(FImages->IndexOf(icon));
    button->SetModalResult(modalResult);
    button->setAutoDefault(false);
    if (!caption.isEmpty())
        button->setMinimumWidth(ScaleToFormPpi(88, this));
    return button;
}

void TDefaultIconDialog::done(int result)
{
    QDialog::done(result == QDialog::Rejected ? int(mrCancel) : result);
}

void TDefaultIconDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SetStaticTabStops(this, ScreenReaderActive);
    ScaleImages();
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TDefaultIconDialog::ScaleImages,
                Qt::UniqueConnection);
    AdjustFormPos(this);
}

void TDefaultIconDialog::ShowFocusedHint()
{
    const QWidget* w = focusWidget();
    while (w && w != this && w->toolTip().isEmpty())
        w = w->parentWidget();
    if (w && w != this)
        ShowTypedMessage(w->toolTip(), mdtCustom);
}

void TDefaultIconDialog::ScaleImages()
{
    FImages->SetSize(ScaleToFormPpi(GlyphSize, this));
}

} // namespace qv
