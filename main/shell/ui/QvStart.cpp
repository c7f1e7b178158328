/*
 * Shows a frameless splash window of the logo's size and reveals its three lines of text a tenth
 * of a second later. ShowMsg fills the labels and shows the window; showEvent then sets the
 * background, centres the window and starts the timer, whose first tick makes the labels visible.
 */
#include "shell/ui/QvStart.h"

#include "controls/StyleUtils.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int LogoWidth = 414;
constexpr int LogoHeight = 301;

QLabel* NewText(QWidget* parent, const QString& name, int pixelSize, bool bold, bool italic)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font(u"Arial"_s);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    // Hidden until TimerTimer shows it, so the logo appears first.
    label->hide();
    return label;
}

// The pixmap has device pixels while the painter works in logical ones: at a ratio of 2 it holds
// 828 x 602 pixels, and the logo is still drawn into 414 x 301.
QPixmap Logo(qreal dpr)
{
    QPixmap pixmap(QSize(LogoWidth, LogoHeight) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(u":/qarvon/logo.svg"_s);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, LogoWidth, LogoHeight));
    return pixmap;
}

} // namespace

TStartScreen::TStartScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"StartScreen"_s);
    // Sized in pixels of the logo, not scaled with the monitor's density.
    setFixedSize(LogoWidth, LogoHeight);
    setAutoFillBackground(true);
    Image = new QLabel(this);
    Image->setObjectName(u"Image"_s);
    Image->setGeometry(0, 0, LogoWidth, LogoHeight);
    Image->setPixmap(Logo(devicePixelRatioF()));
    laVersion = NewText(this, u"laVersion"_s, 16, true, true);
    laVersion->setGeometry(0, 196, LogoWidth, 26);
    laNotice = NewText(this, u"laNotice"_s, 12, true, false);
    laNotice->setGeometry(0, 232, LogoWidth, 20);
    QPalette red = laNotice->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    laNotice->setPalette(red);
    laHint = NewText(this, u"laHint"_s, 11, false, false);
    laHint->setGeometry(0, 262, LogoWidth, 20);
    // A repeating timer: TimerTimer has to stop it, or it would go on ticking every 100 ms.
    Timer.setInterval(100);
    Timer.setSingleShot(false);
    connect(&Timer, &QTimer::timeout, this, &TStartScreen::TimerTimer);
}

void TStartScreen::ShowMsg(const QString& version, const QString& notice, const QString& hint)
{
    laVersion->setText(version);
    laNotice->setText(notice);
    laHint->setText(hint);
    show();
}

void TStartScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // White behind the logo, or the ground of the style in use.
    QPalette p = palette();
    // Read at each showing rather than in the constructor, so a style loaded in between is
    // followed.
    p.setColor(QPalette::Window, ColorToQColor(StyleColor(scGenericBackground, clWhite)));
    setPalette(p);
    if (const QScreen* screen
        = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        // The available area leaves out the taskbar, so the centre is that of the usable part of
        // the screen.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    Timer.start();
}

void TStartScreen::TimerTimer()
{
    laVersion->show();
    laNotice->show();
    laHint->show();
    Timer.stop();
}

} // namespace qv
