// Light and dark looks (Fusion palettes) and the desktop's colour-scheme preference.
#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QString>
#include <QtGlobal>

namespace qv {

// A colour as the suite's windows store and compare it: 0x00BBGGRR for a plain RGB colour; a
// value with the high byte 0xFF names a system colour (its low byte is the system colour index)
// that the active style decides.
using TColor = qint32;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor SystemColorBase = TColor(0xFF000000);
inline constexpr TColor clScrollBar = SystemColorBase | 0;
inline constexpr TColor clBackground = SystemColorBase | 1;
inline constexpr TColor clActiveCaption = SystemColorBase | 2;
inline constexpr TColor clMenu = SystemColorBase | 4;
inline constexpr TColor clWindow = SystemColorBase | 5;
inline constexpr TColor clWindowFrame = SystemColorBase | 6;
inline constexpr TColor clMenuText = SystemColorBase | 7;
inline constexpr TColor clWindowText = SystemColorBase | 8;
inline constexpr TColor clCaptionText = SystemColorBase | 9;
inline constexpr TColor clHighlight = SystemColorBase | 13;
inline constexpr TColor clHighlightText = SystemColorBase | 14;
inline constexpr TColor clBtnFace = SystemColorBase | 15;
inline constexpr TColor clBtnShadow = SystemColorBase | 16;
inline constexpr TColor clGrayText = SystemColorBase | 17;
inline constexpr TColor clBtnText = SystemColorBase | 18;
inline constexpr TColor clBtnHighlight = SystemColorBase | 20;
inline constexpr TColor cl3DDkShadow = SystemColorBase | 21;
inline constexpr TColor cl3DLight = SystemColorBase | 22;
inline constexpr TColor clInfoText = SystemColorBase | 23;
inline constexpr TColor clInfoBk = SystemColorBase | 24;
inline constexpr TColor clHotLight = SystemColorBase | 26;

// Plain RGB colours and QColor; a system colour is resolved through the application palette.
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);
inline constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Elements of a style whose colours windows ask for when they paint themselves.
enum TStyleColor {
    scBorder,
    scButtonDisabled,
    scButtonFocused,
    scButtonHot,
    scButtonNormal,
    scButtonPressed,
    scComboBox,
    scComboBoxDisabled,
    scEdit,
    scEditDisabled,
    scGenericBackground,
    scGrid,
    scListBox,
    scListBoxDisabled,
    scListView,
    scPanel,
    scPanelDisabled,
    scSplitter,
    scTreeView,
    scWindow
};

// Elements of a style whose text colours windows ask for.
enum TStyleFont {
    sfButtonTextDisabled,
    sfButtonTextFocused,
    sfButtonTextHot,
    sfButtonTextNormal,
    sfButtonTextPressed,
    sfComboBoxItemDisabled,
    sfComboBoxItemNormal,
    sfComboBoxItemSelected,
    sfEditBoxTextDisabled,
    sfEditBoxTextNormal,
    sfEditBoxTextSelected,
    sfListItemTextDisabled,
    sfListItemTextHot,
    sfListItemTextNormal,
    sfListItemTextSelected,
    sfPanelTextDisabled,
    sfPanelTextNormal,
    sfWindowTextDisabled,
    sfWindowTextNormal
};

// Name of the look the program starts with: the light palette of the Fusion style.
inline constexpr const char* NativeStyleName = "Windows";

// Records the two looks: light = the one active at start, dark = AStyle.
void SetDarkStyleName(const QString& style);
// Activates the dark or the light look when it is not the active one (names compared without
// regard to case). A name that is neither the start look nor a dark look cannot be loaded: the
// look stays and a warning is logged.
void UseDarkStyle(bool dark);
// The desktop prefers dark applications: the portal setting org.freedesktop.appearance
// color-scheme is 1. False when no portal answers.
bool IsSystemDarkMode();
bool IsSystemDarkMode(const QDBusConnection& bus);
void FollowSystemDarkMode();
// Name of the active look.
QString ActiveStyleName();
// A look other than the start look is active.
bool IsCustomStyleActive();

TColor StyleColor(TStyleColor color, TColor defaultColor);
TColor StyleFontColor(TStyleFont font, TColor defaultColor);
// A system colour as the active look shows it (as plain RGB); the colour itself under the
// start look.
TColor StyleSystemColor(TColor color);
// 0 when equal; 255 when exactly one is a plain RGB colour; else the rounded root of the mean
// squared difference of the red, green and blue bytes.
int ColorDistance(TColor c1, TColor c2);

} // namespace qv
