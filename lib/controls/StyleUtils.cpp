/*
 * Switches the application between its start look and a dark one, and translates colours between
 * TColor, QColor and the current palette. The style names are shared state behind Names():
 * SetDarkStyleName records which look counts as dark, UseDarkStyle picks a name, and ActivateStyle
 * installs style and palette and notes the name as active. The colour functions consult that
 * active name and hand the caller's colour back unchanged under the start look. Under another look
 * they read the application palette at the time of the call, so colours kept by a caller go stale
 * after a switch.
 */
#include "controls/StyleUtils.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace qv {

namespace {

// Start has to stay the first member, since the others are initialised from it in declaration
// order. Until SetDarkStyleName is called, Dark equals Start and asking for the dark look changes
// nothing.
struct TStyleNames
{
    QString Start = QString::fromLatin1(NativeStyleName);
    QString Light = Start;
    QString Dark = Start;
    QString Active = Start;
};

TStyleNames& Names()
{
    // Built on first use, so code that runs during static initialisation can ask for the names
    // too.
    static TStyleNames names;
    return names;
}

// A top byte of FF marks a system colour, whose low byte is the index for SystemQColor: 0xFF000005
// is index 5, the palette's Base.
bool IsSystemColor(TColor color)
{
    return (quint32(color) & 0xFF000000u) == 0xFF000000u;
}

// A plain colour has a zero top byte. Values with a top byte from 01 to FE are neither plain nor
// system colours.
bool IsPlainColor(TColor color)
{
    return quint32(color) < 0x1000000u;
}

QPalette DarkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230);
    const QColor button(60, 60, 64), highlight(38, 110, 190), disabledText(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 80, 80));
    p.setColor(QPalette::Light, QColor(85, 85, 90));
    p.setColor(QPalette::Midlight, QColor(72, 72, 76));
    p.setColor(QPalette::Mid, QColor(50, 50, 53));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(100, 160, 230));
    p.setColor(QPalette::LinkVisited, QColor(160, 120, 220));
    // setColor without a group writes all groups, so the disabled shades must come after the
    // general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    // Disabled fields take the window colour and so blend into their surroundings.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(50, 50, 53));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    return p;
}

// Fusion outlines check boxes and radio buttons in a shade of the window colour, which all but
// disappears on a dark palette; the dark look draws them a visible ring.
class TQvStyle : public QProxyStyle
{
public:
    TQvStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Fusion paints the indicator first and the ring goes on top of it; in the reverse order
        // the ring would be covered.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The test reads the palette of the option, not the active style name, so it follows the
        // widget being drawn. The dark window colour 45, 45, 48 has a lightness of about 46 and
        // gets the ring.
        if ((element != PE_IndicatorRadioButton && element != PE_IndicatorCheckBox)
            || option->palette.color(QPalette::Window).lightness() >= 128)
            return;
        QColor ring = option->palette.color(QPalette::Text);
        ring.setAlpha(option->state & State_Enabled ? 150 : 70);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ring, 1));
        painter->setBrush(Qt::NoBrush);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel makes a
        // 14 pixel box run from 0.5 to 13.5, so the line fills whole pixels and stays inside the
        // rectangle.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton)
            painter->drawEllipse(r);
        else
            painter->drawRoundedRect(r, 1.5, 1.5);
        painter->restore();
    }
};

bool IsDarkName(const QString& name)
{
    // The name alone makes a look dark; all names containing "dark" in any case share the one dark
    // palette.
    return name.contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

// Applies a look; false when there is no such look.
bool ActivateStyle(const QString& name)
{
    const bool dark = IsDarkName(name);
    if (!dark && name.compare(Names().Start, Qt::CaseInsensitive) != 0)
        return false;
    // Without a widget application only the name is recorded, as there is no style or palette to
    // set.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The style is installed once and then serves both looks; later switches change only the
        // palette. QApplication takes ownership of it.
        if (!dynamic_cast<TQvStyle*>(QApplication::style()))
            QApplication::setStyle(new TQvStyle);
        // The light palette is asked from the style in use, so this has to follow setStyle.
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
    }
    Names().Active = name;
    return true;
}

QColor PaletteColor(QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return QGuiApplication::palette().color(group, role);
}

// Maps the index in the low byte of a system colour to a palette role. Several indexes share a
// role, 17 reads the disabled group, and an index without a case, such as 3 or 25, gets the window
// colour.
QColor SystemQColor(int index)
{
    const auto a = QPalette::Active;
    switch (index) {
    case 0:
        return PaletteColor(a, QPalette::Button);
    case 1:
    case 4:
        return PaletteColor(a, QPalette::Window);
    case 2:
    case 13:
        return PaletteColor(a, QPalette::Highlight);
    case 5:
        return PaletteColor(a, QPalette::Base);
    case 6:
    case 21:
        return PaletteColor(a, QPalette::Shadow);
    case 7:
        return PaletteColor(a, QPalette::WindowText);
    case 8:
        return PaletteColor(a, QPalette::Text);
    case 9:
    case 14:
        return PaletteColor(a, QPalette::HighlightedText);
    case 15:
        return PaletteColor(a, QPalette::Button);
    case 16:
        return PaletteColor(a, QPalette::Dark);
    case 17:
        return PaletteColor(QPalette::Disabled, QPalette::Text);
    case 18:
        return PaletteColor(a, QPalette::ButtonText);
    case 20:
        return PaletteColor(a, QPalette::Light);
    case 22:
        return PaletteColor(a, QPalette::Midlight);
    case 23:
        return PaletteColor(a, QPalette::ToolTipText);
    case 24:
        return PaletteColor(a, QPalette::ToolTipBase);
    case 26:
        return PaletteColor(a, QPalette::Link);
    default:
        return PaletteColor(a, QPalette::Window);
    }
}

} // namespace

// Red sits in the lowest byte, the reverse of the usual RRGGBB notation: 0xFF8000 becomes red 0,
// green 128, blue 255. A value that is neither plain nor a system colour gives an invalid QColor,
// which QColorToColor turns into clNone.
QColor ColorToQColor(TColor color)
{
    if (IsSystemColor(color))
        return SystemQColor(color & 0xFF);
    if (!IsPlainColor(color))
        return QColor();
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Alpha is dropped. A system colour sent through both conversions comes back as a plain one and no
// longer follows the palette.
TColor QColorToColor(const QColor& color)
{
    return color.isValid() ? RGBColor(color.red(), color.green(), color.blue()) : clNone;
}

// Only records the names. The look on screen stays as it is until the next UseDarkStyle.
void SetDarkStyleName(const QString& style)
{
    Names().Light = Names().Start;
    Names().Dark = style;
}

void UseDarkStyle(bool dark)
{
    const QString name = dark ? Names().Dark : Names().Light;
    // Nothing is set when the wanted look is already active. A program that starts light therefore
    // keeps its own style until the first switch to dark.
    if (name.compare(Names().Active, Qt::CaseInsensitive) == 0)
        return;
    // ActivateStyle refuses an unknown name before it changes anything, so the previous look stays
    // in place.
    if (!ActivateStyle(name))
        qWarning("Style not found: %s", qPrintable(name));
}

bool IsSystemDarkMode(const QDBusConnection& bus)
{
    // Asked at start-up: a missing or stuck portal must not hold the program.
    constexpr int Timeout = 500;
    if (!bus.isConnected())
        return false;
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read.setArguments(
        {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")});
    const QDBusMessage reply = bus.call(read, QDBus::Block, Timeout);
    // An error reply, which a timeout also produces, counts as not dark.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // The value comes as a variant, some portals wrap it twice.
    QVariant value = reply.arguments().at(0);
    // Unwraps as many layers as there are: a variant holding a variant holding 1 takes two rounds
    // and ends with the number 1.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // Only the value 1 means dark; other numbers and values that are no number leave the light
    // look.
    return ok && scheme == 1;
}

bool IsSystemDarkMode()
{
    return IsSystemDarkMode(QDBusConnection::sessionBus());
}

void FollowSystemDarkMode()
{
    // The setting is read once per call and not watched, so a later change in the system needs
    // another call.
    UseDarkStyle(IsSystemDarkMode());
}

QString ActiveStyleName()
{
    return Names().Active;
}

bool IsCustomStyleActive()
{
    return Names().Active.compare(Names().Start, Qt::CaseInsensitive) != 0;
}

// With the start look the caller's default comes back untouched. Otherwise an element without a
// case leaves c invalid and the result is clNone, not the default.
TColor StyleColor(TStyleColor color, TColor defaultColor)
{
    if (!IsCustomStyleActive())
        return defaultColor;
    const auto a = QPalette::Active;
    const auto d = QPalette::Disabled;
    QColor c;
    switch (color) {
    case scBorder:
    case scGrid:
        c = PaletteColor(a, QPalette::Mid);
        break;
    case scButtonDisabled:
        c = PaletteColor(d, QPalette::Button);
        break;
    case scButtonFocused:
    case scButtonNormal:
        c = PaletteColor(a, QPalette::Button);
        break;
    case scButtonHot:
        // The palette has no hot or pressed shade, so both are derived. The dark button 60, 60, 64
        // becomes about 72, 72, 77 when hot, and a pressed button is a darkened highlight.
        c = PaletteColor(a, QPalette::Button).lighter(120);
        break;
    case scButtonPressed:
        c = PaletteColor(a, QPalette::Highlight).darker(130);
        break;
    case scComboBox:
    case scEdit:
    case scListBox:
    case scListView:
    case scTreeView:
        c = PaletteColor(a, QPalette::Base);
        break;
    case scComboBoxDisabled:
    case scEditDisabled:
    case scListBoxDisabled:
        c = PaletteColor(d, QPalette::Base);
        break;
    case scPanelDisabled:
        c = PaletteColor(d, QPalette::Window);
        break;
    case scGenericBackground:
    case scPanel:
    case scSplitter:
    case scWindow:
        c = PaletteColor(a, QPalette::Window);
        break;
    }
    return QColorToColor(c);
}

// Follows the same rules as StyleColor for text. Focused, hot and pressed buttons share the normal
// text colour, so those states differ only in their background.
TColor StyleFontColor(TStyleFont font, TColor defaultColor)
{
    if (!IsCustomStyleActive())
        return defaultColor;
    const auto a = QPalette::Active;
    const auto d = QPalette::Disabled;
    QColor c;
    switch (font) {
    case sfButtonTextDisabled:
        c = PaletteColor(d, QPalette::ButtonText);
        break;
    case sfButtonTextFocused:
    case sfButtonTextHot:
    case sfButtonTextNormal:
    case sfButtonTextPressed:
        c = PaletteColor(a, QPalette::ButtonText);
        break;
    case sfComboBoxItemDisabled:
    case sfEditBoxTextDisabled:
    case sfListItemTextDisabled:
        c = PaletteColor(d, QPalette::Text);
        break;
    case sfComboBoxItemNormal:
    case sfEditBoxTextNormal:
    case sfListItemTextHot:
    case sfListItemTextNormal:
        c = PaletteColor(a, QPalette::Text);
        break;
    case sfComboBoxItemSelected:
    case sfEditBoxTextSelected:
    case sfListItemTextSelected:
        c = PaletteColor(a, QPalette::HighlightedText);
        break;
    case sfPanelTextDisabled:
    case sfWindowTextDisabled:
        c = PaletteColor(d, QPalette::WindowText);
        break;
    case sfPanelTextNormal:
    case sfWindowTextNormal:
        c = PaletteColor(a, QPalette::WindowText);
        break;
    }
    return QColorToColor(c);
}

// Turns a system colour into the plain colour it has under the active look; other values pass
// through, as does everything under the start look.
TColor StyleSystemColor(TColor color)
{
    if (!IsCustomStyleActive() || !IsSystemColor(color))
        return color;
    return QColorToColor(SystemQColor(color & 0xFF));
}

int ColorDistance(TColor c1, TColor c2)
{
    if (c1 == c2)
        return 0;
    // A plain colour and one that is not plain have no comparable channels and count as furthest
    // apart.
    if (IsPlainColor(c1) != IsPlainColor(c2))
        return 255;
    double sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int diff = ((c1 >> shift) & 0xFF) - ((c2 >> shift) & 0xFF);
        sum += double(diff) * diff;
    }
    // The root of the mean squared channel difference stays within 0 to 255: black against white
    // gives 255, black against pure red gives sqrt(65025 / 3), rounded to 147.
    return int(std::lround(std::sqrt(sum / 3)));
}

} // namespace qv
