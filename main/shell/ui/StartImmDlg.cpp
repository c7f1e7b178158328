/*
 * Asks with four large buttons whether to run a backup, to follow it with standby or hibernation,
 * or to cancel, and returns the answer as a modal result without carrying it out. The constructor
 * builds the buttons and pairs the glyphs in a TStartImmImages list, which draws them on demand at
 * the size and density asked for. Execute sets the captions, keeps the wanted point in FPos and
 * runs the dialog. The window is placed from FPos before it is shown and again in showEvent.
 */
#include "shell/ui/StartImmDlg.h"

#include "base/Prompts.h"
#include "controls/ImageList.h"
#include "controls/NvButtons.h"
#include "controls/SvgIconCollection.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/Gettext.h"

#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QList>
#include <QPainter>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The designed dialog and its icons at 96 pixels per inch.
constexpr int DesignWidth = 445;
constexpr int DesignHeight = 124;
constexpr int IconWidth = 48;
constexpr int IconHeight = 32;
constexpr int Margin = 8;

// The captions wrap where the translation breaks them.
QString ButtonCaption(const QString& text)
{
    QString caption = text;
    // Each "\r\n" of a text becomes a single "\n", so "a\r\nb" gives two lines.
    caption.replace(u"\r\n"_s, u"\n"_s);
    return caption;
}

// A file that cannot be opened is logged and gives an empty array, so the constructor carries on
// without that image.
QByteArray ResourceText(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Missing image:" << name;
        return {};
    }
    return file.readAll();
}

} // namespace

// The wide images of the four buttons: the backup's glyph alone, or followed by the glyph of
// what comes after it, each part an SVG image that the icon style may replace.
class TStartImmImages : public TCustomImageList
{
public:
    TStartImmImages(QSize size, QObject* parent)
        : TCustomImageList(parent)
        , FSize(size)
    {
    }

    int Count() const override { return int(FImages.size()); }
    QSize ImageSize() const override { return FSize; }
    // An unchanged or empty size is ignored, so Changed is sent only when there is something to
    // redraw.
    void SetSize(QSize size)
    {
        if (size == FSize || size.isEmpty())
            return;
        FSize = size;
        emit Changed();
    }
    // An image of one part centred, or of two parts side by side.
    void Add(const QIcon& first, const QIcon& second = QIcon())
    {
        // The place in the list is the image index; a null second icon marks an image of one part.
        FImages.append({first, second});
        emit Changed();
    }

    // Draws into the size passed in, not into FSize. The size is logical: 48 x 32 at a ratio of 2
    // gives a pixmap of 96 x 64 pixels. An index outside the list or an empty size gives a null
    // pixmap.
    QPixmap Pixmap(int index, QSize size, QIcon::Mode mode, qreal dpr = 1.0) const override
    {
        if (index < 0 || index >= Count() || size.isEmpty())
            return QPixmap();
        QPixmap pixmap(size * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const auto& [first, second] = FImages.at(index);
        if (second.isNull()) {
            // The largest centred square: in 48 x 32 it has a side of 32 and starts at x = 8, y =
            // 0.
            const int side = qMin(size.width(), size.height());
            first.paint(&painter,
                        QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side),
                        Qt::AlignCenter, mode);
        } else {
            // Each part gets a square of at most half the width: in 48 x 32 both have a side of 24
            // and start at y = 4, the first at x = 0 and the second at x = 24.
            const int side = qMin(size.width() / 2, size.height());
            const int top = (size.height() - side) / 2;
            first.paint(&painter, QRect(0, top, side, side), Qt::AlignCenter, mode);
            second.paint(&painter, QRect(size.width() - side, top, side, side), Qt::AlignCenter,
                         mode);
        }
        return pixmap;
    }

private:
    QSize FSize;
    QList<std::pair<QIcon, QIcon>> FImages;
};

// Puts the window 20 pixels to the left of and above pos. For pos (1000, 700) and a frame of 460 x
// 160 that is (520, 520). For pos (300, 100) it would be (-180, -80), which a work area starting
// at (0, 0) turns into (10, 10).
QPoint StartImmDialogPos(QPoint pos, QSize frame, const TMonitorList& monitors)
{
    QPoint p(pos.x() - frame.width() - 20, pos.y() - frame.height() - 20);
    const int i = MonitorFromPoint(monitors, pos);
    // When no monitor is found for pos, the position stays as calculated. Otherwise only the left
    // and top edges are limited, each to 10 pixels inside the work area.
    if (i >= 0) {
        const QRect& area = monitors.at(i).WorkArea;
        p.setX(qMax(p.x(), area.x() + 10));
        p.setY(qMax(p.y(), area.y() + 10));
    }
    return p;
}

TStartImmDialog::TStartImmDialog(QWidget* parent)
    : TInputDialogBase(QStringList(), u"default"_s, 24, parent)
{
    setObjectName(u"StartImmDialog"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };

    // The parts: the suite's glyphs of starting and cancelling, the program's own of standby
    // and hibernation.
    auto* parts = new TSvgIconCollection(this);
    parts->AddBuiltin(u"dialogs"_s, {u"b-right"_s, u"cancel"_s});
    parts->Add(u"standby"_s, ResourceText(u":/qarvon/standby.svg"_s));
    parts->Add(u"hibernate"_s, ResourceText(u":/qarvon/hibernate.svg"_s));
    ReplaceGroupIcons(u"default"_s, {parts});
    FImages = new TStartImmImages(QSize(px(IconWidth), px(IconHeight)), this);
    // The order of these four calls gives the indexes 0 to 3 that the buttons below pass to
    // makeButton.
    FImages->Add(parts->Icon(u"b-right"_s));
    FImages->Add(parts->Icon(u"b-right"_s), parts->Icon(u"standby"_s));
    FImages->Add(parts->Icon(u"b-right"_s), parts->Icon(u"hibernate"_s));
    FImages->Add(parts->Icon(u"cancel"_s));

    const auto makeButton
        = [&](const QString& name, const QString& caption, int image, int result) {
              auto* button = new TNvButton(caption, this);
              button->setObjectName(name);
              button->SetLayout(blGlyphTop);
              button->SetWordWrap(true);
              button->SetImages(FImages);
              button->SetImageIndex(image);
              button->SetModalResult(result);
              // Keeps a button from becoming the default one just by getting the focus; bbBackup
              // is made the default explicitly.
              button->setAutoDefault(false);
              // All four buttons may grow both ways, so they share the fixed area of the dialog.
              button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
              return button;
          };
    bbBackup = makeButton(u"bbBackup"_s, _("Perform backup"), 0, mrOk);
    bbBackup->setDefault(true);
    // The captions of this button and of bbHibernate are set in Execute.
    bbStandby = makeButton(u"bbStandby"_s, QString(), 1, mrYes);
    bbHibernate = makeButton(u"bbHibernate"_s, QString(), 2, mrNo);
    bbCancel = makeButton(u"bbCancel"_s, _("Cancel"), 3, mrCancel);
    bbCancel->SetCancel(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(px(Margin), px(Margin), px(Margin), px(Margin));
    layout->setSpacing(px(Margin));
    for (TNvButton* button : {bbBackup, bbStandby, bbHibernate, bbCancel})
        layout->addWidget(button);
    setFixedSize(px(DesignWidth), px(DesignHeight));
}

TStartImmDialog::~TStartImmDialog() = default;

int TStartImmDialog::Execute(QPoint Pos, const QString& TaskName)
{
    setWindowTitle(_("Backup task: ") + TaskName);
    bbStandby->setText(ButtonCaption(_("Perform backup,\r\nthen standby")));
    bbHibernate->setText(ButtonCaption(_("Perform backup,\r\nthen hibernate")));
    FPos = Pos;
    // The frame may not be known before the window is shown, so showEvent places it once more.
    PlaceWindow();
    bbBackup->setFocus();
    return ExecModal();
}

void TStartImmDialog::PlaceWindow()
{
    move(StartImmDialogPos(FPos, frameGeometry().size(), DesktopMonitors()));
}

void TStartImmDialog::reject()
{
    // Esc and the close button thus give the same result as the Cancel button, where QDialog's own
    // reject would give 0.
    done(mrCancel);
}

void TStartImmDialog::ScaleIcons()
{
    // SetSize ignores an unchanged size, so this may run at every showing and screen change.
    FImages->SetSize(QSize(ScaleToFormPpi(IconWidth, this), ScaleToFormPpi(IconHeight, this)));
}

void TStartImmDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    // The frame with its title bar now counts in the size, and the distance to FPos is measured
    // from the whole window.
    PlaceWindow();
    // The icons follow the density of the monitor the dialog is on.
    ScaleIcons();
    // Connected here because the native window exists only once the dialog is shown; the unique
    // connection prevents doubles at later showings.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TStartImmDialog::ScaleIcons,
                Qt::UniqueConnection);
}

// Gives mrOk for the backup alone, mrYes for standby after it, mrNo for hibernation after it and
// mrCancel for none.
int ShowStartImmDialog(QPoint Pos, const QString& TaskName)
{
    TStartImmDialog dialog;
    return dialog.Execute(Pos, TaskName);
}

} // namespace qv
