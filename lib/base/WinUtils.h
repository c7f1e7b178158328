// Window placement and display helpers: monitors, work areas, scaling.
#pragma once

#include "base/ExtSysUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <initializer_list>

class QScreen;

namespace qv {

// --- Monitors

// Sizes are written for 96 pixels per inch and scaled to the density of a monitor.
inline constexpr int DefaultPpi = 96;

// One monitor as the placement helpers see it, in Qt's device-independent desktop coordinates.
struct TMonitorInfo
{
    QRect Bounds;
    // The bounds less panels and docks.
    QRect WorkArea;
    // Logical pixels per inch: 96 wherever Qt's own high-density scaling is at work, so no
    // size is scaled twice.
    int Ppi = DefaultPpi;
    bool Primary = false;
};
using TMonitorList = QList<TMonitorInfo>;

TMonitorInfo MonitorInfo(const QScreen& screen);
// The monitors of the desktop in Qt's order.
TMonitorList DesktopMonitors();

// Value × Ppi ÷ 96, rounded half away from zero.
int ScaleToPpi(int value, int ppi);
// Value × ToPpi ÷ FromPpi, rounded half away from zero; Value unchanged when FromPpi is not
// positive.
int ScaleBetweenPpi(int value, int fromPpi, int toPpi);

// --- Placement arithmetic: rectangles in, rectangle out (left/top with width/height, the
// right edge being left + width)

// The monitor that contains the point, else the one nearest to it; -1 for an empty list.
int MonitorFromPoint(const TMonitorList& monitors, QPoint p);
// The primary monitor, else the first; -1 for an empty list.
int PrimaryMonitor(const TMonitorList& monitors);
// Moves the window into the work area with margins of 20 (30 at the bottom) pixels scaled to
// the monitor: right edge first, then left, bottom, top, so a window wider or taller than the
// area keeps its left or top margin.
QRect FitIntoWorkArea(const QRect& window, const TMonitorInfo& monitor);
// The same on the monitor nearest to the window's top-left corner.
QRect FitIntoWorkArea(const QRect& window, const TMonitorList& monitors);
// A window of Window's size centred on Area.
QRect CenterRect(const QRect& window, const QRect& area);
// The explicit placement of PositionForm: a negative coordinate of Pos keeps the window's own;
// Above moves it up by its height; the result is fitted into the work area.
QRect PlaceAtPoint(const QRect& window, QPoint pos, bool above, const TMonitorList& monitors);

// --- Placement on the desktop

// Left and top of a window of the given size moved into the work area of the monitor nearest
// to (Left, Top).
void FitIntoWorkArea(int& left, int& top, int width, int height);

// --- The mouse pointer in screen coordinates

QPoint MousePos();
QPoint MousePosOffset(QPoint offset);

// --- Pixel density

int ScaleToMonitorPpi(int value, const QScreen* monitor);

// --- Control helpers

// Styled while the suite's dark style is active (the light one is the platform's own look),
// else Normal.
int ChooseByStyle(int normal, int styled);
// The name filters of a file dialog from «name|mask|name|mask…»: "name (masks)" with the
// masks separated by blanks and "*.*" as "*"; an empty Filter gives one empty item.
void SetFileTypes(QStringList& items, const QString& filter);
// Both texts read as date and time in the program's formats (DispDateFormat with
// DispTimeFormat, DispShortTimeFormat or alone); a text that does not convert counts as 0.
// -1, 0 or 1.
int CompareDateTimeText(const QString& s1, const QString& s2);
// The 1-based number of the first pair of «name|value|…» whose value contains Text ignoring
// case; the number of pairs when none does.
int IndexOfPairText(const QString& pairs, const QString& text);

// --- Text measuring (lines end with CR LF or LF)

int LineCount(const QString& text);
int MaxLineWidth(const QString& text, const QFontMetrics& metrics);
int MaxLineWidthInFont(const QString& text, const QFont& font);
int TextWidthInFont(const QString& text, const QFont& font);
int MaxItemWidth(const QStringList& items, const QFont& font);
// Width of the widest line; height = LineCount × the font's line height.
QSize TextExtentInFont(const QString& text, const QFont& font);
// Text cut at its end and completed by "..." to fit MaxWidth; texts of up to three characters
// stay, and the first three characters + "..." are the shortest result.
QString FitTextToWidth(const QString& text, const QFontMetrics& metrics, int maxWidth);

// --- Computer power, through the login service

// The flags of ShutdownSystem.
inline constexpr quint32 EWX_LOGOFF = 0;
inline constexpr quint32 EWX_SHUTDOWN = 0x1;
inline constexpr quint32 EWX_REBOOT = 0x2;
inline constexpr quint32 EWX_FORCE = 0x4;
inline constexpr quint32 EWX_POWEROFF = 0x8;
inline constexpr quint32 EWX_FORCEIFHUNG = 0x10;
inline constexpr quint32 EWX_HYBRID_SHUTDOWN = 0x400000;
// The reason the program gives for its own end actions.
inline constexpr quint32 SHTDN_REASON_FLAG_PLANNED = 0x80000000;

// The yes/no question before a power action: true for Yes.
using TPowerQuestion = std::function<bool(const QString& prompt)>;
// Replaces the question (tests); an empty function restores the message box, which without a
// display answers No at once.
void SetPowerQuestion(TPowerQuestion question);

// Whether rights are granted is the login service's decision at the call: always true.
bool EnableShutdownPrivilege();
// After Yes to a non-empty Prompt: restarts with EWX_REBOOT, powers off with EWX_SHUTDOWN,
// EWX_POWEROFF or EWX_HYBRID_SHUTDOWN, else ends the user's session. Reason has no meaning
// here. False when refused or when the service cannot be reached.
bool ShutdownSystem(const QString& prompt, quint32 flags, quint32 reason);
// After Yes to a non-empty Prompt: powers off, or restarts with Reboot, at once.
bool ForceShutdownSystem(const QString& prompt, bool reboot, quint32 reason);
// Suspend to RAM or hibernation; false when the service refuses or cannot be reached.
bool SuspendComputer(bool hibernate);
// Locks the screen of the user's session; false when the program runs in no session or the
// service refuses or cannot be reached.
bool LockWorkStation();

// --- Other

// The forms of these routines that place, scale and fill windows and their controls are in
// controls/WinUtilsUi.h.

// SafeFormat under the name this module's callers use.
QString SafeFormatStr(const QString& fmt, std::initializer_list<TFormatArg> args = {});

struct TCodePageItem
{
    QString Name;
    int CodePage = 0;
};

// The code pages this system decodes: Windows-1252 (our own codec), the Unicode forms and
// ISO-8859-1 (Qt's own), and the Windows, OEM, ISO and East Asian code pages that Qt's ICU
// converters provide, as "<name> - (<number>)" sorted by name; a non-empty DefaultText comes
// first as " " + DefaultText with code page 0. Always true.
bool GetCodePageList(QList<TCodePageItem>& list, const QString& defaultText);
// The converter name for QStringDecoder of a listed code page; empty for others. Windows-1252
// is better decoded by platform/CodePage.h, which keeps every byte.
QString CodePageCodecName(int codePage);

} // namespace qv
