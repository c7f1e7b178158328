/*
 * Supplies desktop helpers for a Qt program: window placement, text measuring and fitting, power
 * commands and code page lookup. Placement works on a list of monitors: DesktopMonitors fills one
 * from the current screens, then the arithmetic picks the monitor nearest to a point and shifts
 * the rectangle into its work area. Shutdown requests first pass Confirmed and then go to the
 * login service, while suspending and locking ask nothing. The state kept between calls is the
 * question function set by SetPowerQuestion, which must be installed before the request it is to
 * answer.
 */
#include "base/WinUtils.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "platform/LoginService.h"
#include "platform/WinApiUtils.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QScreen>
#include <QStringDecoder>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qv {

namespace {

// Rounds half away from zero, as the platform's own scaling does.
int MulDivRound(int value, int numerator, int denominator)
{
    // The product is taken in 64 bits because two large int factors would overflow an int.
    // Denominator must not be 0.
    const qint64 n = qint64(value) * numerator;
    const qint64 d = denominator;
    // Half the divisor is added to the magnitudes and the sign is put back afterwards, which makes
    // the rounding symmetric: -5 * 3 / 2 gives (15 + 2 / 2) / 2 = 8, returned as -8.
    const qint64 q = (std::llabs(n) + std::llabs(d) / 2) / std::llabs(d);
    return int((n < 0) != (d < 0) ? -q : q);
}

// Squared distance of a point from a rectangle (0 inside).
qint64 DistanceSquared(const QRect& r, QPoint p)
{
    // QRect::right() and bottom() are the last pixels inside the rectangle, so a point on them
    // still has distance 0.
    const qint64 dx = p.x() < r.left() ? r.left() - p.x()
        : p.x() > r.right()            ? p.x() - r.right()
                                       : 0;
    const qint64 dy = p.y() < r.top() ? r.top() - p.y()
        : p.y() > r.bottom()          ? p.y() - r.bottom()
                                      : 0;
    // Squares are enough for finding the nearest rectangle, so no root is taken; 64 bits keep them
    // from overflowing.
    return dx * dx + dy * dy;
}

} // namespace

// --- Monitors

TMonitorInfo MonitorInfo(const QScreen& screen)
{
    TMonitorInfo info;
    info.Bounds = screen.geometry();
    info.WorkArea = screen.availableGeometry();
    // Held at 1 or more, so that a screen reporting no density does not scale sizes to 0.
    info.Ppi = qMax(1, qRound(screen.logicalDotsPerInch()));
    info.Primary = &screen == QGuiApplication::primaryScreen();
    return info;
}

// Reads the screens anew on each call, in Qt's order. The list is empty when there is no screen,
// which the placement functions accept.
TMonitorList DesktopMonitors()
{
    TMonitorList list;
    for (const QScreen* screen : QGuiApplication::screens())
        list.append(MonitorInfo(*screen));
    return list;
}

// Takes Value as a size at DefaultPpi: at twice that density 20 becomes 40.
int ScaleToPpi(int value, int ppi)
{
    return MulDivRound(value, ppi, DefaultPpi);
}

// A FromPpi of 0 or less returns Value unchanged, which also keeps the divisor from being 0. Going
// from 96 to 120, 10 becomes 1200 / 96 = 12.5, rounded to 13.
int ScaleBetweenPpi(int value, int fromPpi, int toPpi)
{
    return fromPpi > 0 ? MulDivRound(value, toPpi, fromPpi) : value;
}

// --- Placement arithmetic

int MonitorFromPoint(const TMonitorList& monitors, QPoint p)
{
    // Stays -1 for an empty list; callers must test for that before using it as an index.
    int best = -1;
    qint64 bestDistance = 0;
    for (int i = 0; i < monitors.size(); ++i) {
        const qint64 d = DistanceSquared(monitors.at(i).Bounds, p);
        // A point outside all monitors goes to the nearest one. The strict comparison leaves a tie
        // with the earlier monitor in the list.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Falls back to the first monitor when none is marked primary, and to -1 only for an empty list.
int PrimaryMonitor(const TMonitorList& monitors)
{
    for (int i = 0; i < monitors.size(); ++i)
        if (monitors.at(i).Primary)
            return i;
    return monitors.isEmpty() ? -1 : 0;
}

QRect FitIntoWorkArea(const QRect& window, const TMonitorInfo& monitor)
{
    const QRect& wa = monitor.WorkArea;
    // One past the last pixel, unlike QRect::right(), so a window that ends exactly at the edge is
    // left where it is.
    const int right = wa.x() + wa.width();
    const int bottom = wa.y() + wa.height();
    const int margin = ScaleToPpi(20, monitor.Ppi);
    const int bottomMargin = ScaleToPpi(30, monitor.Ppi);
    int left = window.x();
    int top = window.y();
    // The far edge is corrected before the near one, so a window too large for the area keeps its
    // left and top visible. With an area from 0 to 1000 and a margin of 20, a window 300 wide at
    // 800 moves to 1000 - 300 - 20 = 680; one 990 wide at 50 first gets -10 and then 20.
    if (left + window.width() > right)
        left = right - window.width() - margin;
    if (left < wa.x())
        left = wa.x() + margin;
    if (top + window.height() > bottom)
        top = bottom - window.height() - bottomMargin;
    if (top < wa.y())
        top = wa.y() + margin;
    // Only the position changes; an oversized window is not shrunk.
    return QRect(QPoint(left, top), window.size());
}

QRect FitIntoWorkArea(const QRect& window, const TMonitorList& monitors)
{
    // The top left corner decides the monitor, not the larger part of the window. Without monitors
    // the window comes back unchanged.
    const int i = MonitorFromPoint(monitors, window.topLeft());
    return i < 0 ? window : FitIntoWorkArea(window, monitors.at(i));
}

QRect CenterRect(const QRect& window, const QRect& area)
{
    // A window larger than the area gets a negative offset and sticks out on both sides; nothing
    // is clamped here. A window 300 wide in an area 1000 wide at x 100 lands at 100 + 350 = 450.
    return QRect(QPoint(area.x() + (area.width() - window.width()) / 2,
                        area.y() + (area.height() - window.height()) / 2),
                 window.size());
}

QRect PlaceAtPoint(const QRect& window, QPoint pos, bool above, const TMonitorList& monitors)
{
    QRect r = window;
    // A negative coordinate means "keep the window's own", separately for x and y.
    r.moveTo(pos.x() < 0 ? window.x() : pos.x(), pos.y() < 0 ? window.y() : pos.y());
    // Puts the bottom edge at the point: with y 500 and height 200 the top becomes 300. This comes
    // before the fitting, because the shifted corner decides which monitor is used.
    if (above)
        r.translate(0, -window.height());
    return FitIntoWorkArea(r, monitors);
}

// --- Placement on the desktop

void FitIntoWorkArea(int& left, int& top, int width, int height)
{
    // Left and Top are both input and result; Width and Height serve only for the fitting.
    const QRect r = FitIntoWorkArea(QRect(left, top, width, height), DesktopMonitors());
    left = r.x();
    top = r.y();
}

// --- Corners

QPoint MousePos()
{
    return QCursor::pos();
}

QPoint MousePosOffset(QPoint offset)
{
    return QCursor::pos() + offset;
}

// --- Pixel density

int ScaleToMonitorPpi(int value, const QScreen* monitor)
{
    // Without a monitor the density is DefaultPpi, which leaves Value as it is.
    return ScaleToPpi(value, monitor ? MonitorInfo(*monitor).Ppi : DefaultPpi);
}

int ChooseByStyle(int normal, int styled)
{
    // The style is judged from the palette: a window background darker than its text counts as
    // dark. Equal lightness gives Normal.
    const QPalette palette = QGuiApplication::palette();
    const bool dark = palette.color(QPalette::Window).lightness()
        < palette.color(QPalette::WindowText).lightness();
    return dark ? styled : normal;
}

void SetFileTypes(QStringList& items, const QString& filter)
{
    items.clear();
    // Names and masks alternate: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All
    // (*)".
    const QStringList fields = filter.split(u'|');
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        const QString& name = fields.at(i);
        // A last name without a mask field is kept and listed by its name alone.
        const QString mask = i + 1 < fields.size() ? fields.at(i + 1) : QString();
        // A pair with both parts empty, such as a closing "|" leaves, gives no item; items after a
        // skipped pair move up by one against the pair numbers.
        if (name.isEmpty() && mask.isEmpty())
            continue;
        QStringList masks;
        for (const QString& m : mask.split(u';', Qt::SkipEmptyParts)) {
            const QString t = m.trimmed();
            // "*.*" means every name, also one without a dot.
            masks.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        items.append(masks.isEmpty() ? name
                                     : name + QStringLiteral(" (") + masks.join(u' ') + u')');
    }
    // The result has at least one item, even for an empty filter.
    if (items.isEmpty())
        items.append(QString());
}

namespace {

// Tries the display formats from the fullest to the date alone. Text that fits none of them gives
// 0, so two unreadable texts compare as equal.
TDateTime ReadDateTimeText(const QString& s)
{
    const QLocale locale;
    const QString text = s.trimmed();
    for (const QString& format : {DispDateFormat + u' ' + DispTimeFormat,
                                  DispDateFormat + u' ' + DispShortTimeFormat, DispDateFormat}) {
        const QDateTime dt = locale.toDateTime(text, format);
        if (dt.isValid())
            return DateTimeFromQDateTime(dt);
    }
    return 0;
}

} // namespace

int CompareDateTimeText(const QString& s1, const QString& s2)
{
    const TDateTime t1 = ReadDateTimeText(s1);
    const TDateTime t2 = ReadDateTimeText(s2);
    return t1 < t2 ? -1 : t1 > t2 ? 1 : 0;
}

// The result counts pairs from 1 and looks only at the second field of each. No match gives the
// last pair, the same result as a match there; 0 comes back only when there is no complete pair.
int IndexOfPairText(const QString& pairs, const QString& text)
{
    const QStringList fields = pairs.split(u'|');
    const int count = int(fields.size() / 2);
    for (int i = 0; i < count; ++i)
        if (TextPos(text, fields.at(2 * i + 1)) > 0)
            return i + 1;
    return count;
}

// --- Text measuring

namespace {

// Splits at line feeds and drops a carriage return before them, so that it adds nothing to a
// measured width. Empty text is one empty line, in agreement with LineCount.
QStringList TextLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

// The first N code units of S, or one more where they would split a surrogate pair.
QString Head(const QString& s, qsizetype n)
{
    // With N = 3 and a pair in units 2 and 3, unit 2 is the high half, so 4 units are returned.
    if (n > 0 && n < s.size() && s.at(n - 1).isHighSurrogate())
        ++n;
    return s.left(n);
}

} // namespace

int LineCount(const QString& text)
{
    // A closing line feed counts as starting one more, empty line.
    return 1 + int(text.count(u'\n'));
}

int MaxLineWidth(const QString& text, const QFontMetrics& metrics)
{
    int width = 0;
    for (const QString& line : TextLines(text))
        width = qMax(width, metrics.horizontalAdvance(line));
    return width;
}

int MaxLineWidthInFont(const QString& text, const QFont& font)
{
    return MaxLineWidth(text, QFontMetrics(font));
}

// Measures the text as a single line; text with line breaks belongs in MaxLineWidthInFont.
int TextWidthInFont(const QString& text, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

int MaxItemWidth(const QStringList& items, const QFont& font)
{
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& item : items)
        width = qMax(width, metrics.horizontalAdvance(item));
    return width;
}

QSize TextExtentInFont(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    // The height is the number of lines times the font height, with no leading added between
    // lines.
    return QSize(MaxLineWidth(text, metrics), LineCount(text) * metrics.height());
}

QString FitTextToWidth(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    // Text of up to three code units is returned whole, whatever its width.
    if (text.size() <= 3)
        return text;
    const QString dots = QStringLiteral("...");
    const QString shortest = Head(text, 3) + dots;
    // Three characters and the dots are the least that is shown, so the result can be wider than
    // MaxWidth.
    if (metrics.horizontalAdvance(shortest) >= maxWidth)
        return shortest;
    if (metrics.horizontalAdvance(text) <= maxWidth)
        return text;
    // Goes from long to short, so the first cut that fits is the longest. For "abcdefgh" it tries
    // "abcdefg..." down to "abcd..."; after that only the shortest form remains.
    for (qsizetype n = text.size() - 1; n > 3; --n) {
        if (text.at(n).isLowSurrogate())
            continue; // never cut between the halves of a pair
        const QString cut = text.left(n) + dots;
        if (metrics.horizontalAdvance(cut) <= maxWidth)
            return cut;
    }
    return shortest;
}

// --- Computer power

namespace {

// Being local to the function, the variable is created on first use, independent of the start-up
// order of other globals. The reference lets SetPowerQuestion assign to it.
TPowerQuestion& PowerQuestion()
{
    static TPowerQuestion question;
    return question;
}

bool Confirmed(const QString& prompt)
{
    // An empty prompt means the caller wants no question, and the action goes ahead.
    if (prompt.isEmpty())
        return true;
    // An installed question replaces the dialog entirely.
    if (PowerQuestion())
        return PowerQuestion()(prompt);
    // The prompt service asks in a window where the program has installed one; an unattended
    // run without a display gets No at once and never powers off.
    return ConfirmDialogAt(CenterOnMainForm, prompt, mbNo);
}

} // namespace

// Passing an empty function brings the dialog back.
void SetPowerQuestion(TPowerQuestion question)
{
    PowerQuestion() = std::move(question);
}

// Always succeeds, so the checks on it in the power functions below never stop a request.
bool EnableShutdownPrivilege()
{
    return true;
}

// False means either that the user declined or that the service did not carry out the request; the
// caller cannot tell which.
bool ShutdownSystem(const QString& prompt, quint32 flags, quint32 reason)
{
    Q_UNUSED(reason);
    if (!Confirmed(prompt) || !EnableShutdownPrivilege())
        return false;
    TLoginService& service = LoginService();
    // Restart is tested first, so it wins when it is combined with a power-off flag.
    if (flags & EWX_REBOOT)
        return service.PowerOff(true);
    if (flags & (EWX_SHUTDOWN | EWX_POWEROFF | EWX_HYBRID_SHUTDOWN))
        return service.PowerOff(false);
    // With none of those flags the request is a log-off: it ends the session this process belongs
    // to, and fails when there is none.
    const QString session = service.SessionOfProcess(quint32(getpid()));
    return !session.isEmpty() && service.TerminateSession(session);
}

// Takes the same PowerOff call as ShutdownSystem, but can only restart or power off, never log
// off.
bool ForceShutdownSystem(const QString& prompt, bool reboot, quint32 reason)
{
    Q_UNUSED(reason);
    if (!Confirmed(prompt) || !EnableShutdownPrivilege())
        return false;
    return LoginService().PowerOff(reboot);
}

// Asks no question, so a caller that wants a confirmation must get it beforehand.
bool SuspendComputer(bool hibernate)
{
    if (!EnableShutdownPrivilege())
        return false;
    return SuspendSystem(hibernate, false, false);
}

bool LockWorkStation()
{
    TLoginService& service = LoginService();
    // The session is found through this process's own id; a process outside any session gets False
    // and nothing is locked.
    const QString session = service.SessionOfProcess(quint32(getpid()));
    return !session.isEmpty() && service.LockSession(session);
}

// --- Other

QString SafeFormatStr(const QString& fmt, std::initializer_list<TFormatArg> args)
{
    return SafeFormat(fmt, args);
}

namespace {

// One row of the table below. The rows stand in order of number, while GetCodePageList sorts by
// name.
struct TCodePageDef
{
    int CodePage;
    // The name handed to QStringDecoder and returned by CodePageCodecName.
    const char* Codec;
    const char* Name;
};

// The code pages a Windows user would find, with the converters that decode them here.
constexpr TCodePageDef CodePages[] = {
    {437, "IBM437", "OEM - United States"},
    {737, "cp737", "OEM - Greek 437G"},
    {775, "cp775", "OEM - Baltic"},
    {850, "IBM850", "OEM - Multilingual Latin I"},
    {852, "IBM852", "OEM - Latin II"},
    {855, "IBM855", "OEM - Cyrillic"},
    {857, "IBM857", "OEM - Turkish"},
    {858, "IBM00858", "OEM - Multilingual Latin I + Euro"},
    {860, "IBM860", "OEM - Portuguese"},
    {861, "IBM861", "OEM - Icelandic"},
    {862, "IBM862", "OEM - Hebrew"},
    {863, "IBM863", "OEM - Canadian French"},
    {865, "IBM865", "OEM - Nordic"},
    {866, "IBM866", "OEM - Russian"},
    {869, "IBM869", "OEM - Modern Greek"},
    {874, "windows-874", "ANSI/OEM - Thai"},
    {932, "windows-31j", "ANSI/OEM - Japanese Shift-JIS"},
    {936, "windows-936", "ANSI/OEM - Simplified Chinese GBK"},
    {949, "windows-949", "ANSI/OEM - Korean"},
    {950, "windows-950", "ANSI/OEM - Traditional Chinese Big5"},
    {1200, "UTF-16LE", "Unicode UTF-16"},
    {1201, "UTF-16BE", "Unicode UTF-16 Big-Endian"},
    {1250, "windows-1250", "ANSI - Central Europe"},
    {1251, "windows-1251", "ANSI - Cyrillic"},
    {1252, "windows-1252", "ANSI - Latin I"},
    {1253, "windows-1253", "ANSI - Greek"},
    {1254, "windows-1254", "ANSI - Turkish"},
    {1255, "windows-1255", "ANSI - Hebrew"},
    {1256, "windows-1256", "ANSI - Arabic"},
    {1257, "windows-1257", "ANSI - Baltic"},
    {1258, "windows-1258", "ANSI/OEM - Viet Nam"},
    {10000, "macintosh", "MAC - Roman"},
    {12000, "UTF-32LE", "Unicode UTF-32"},
    {12001, "UTF-32BE", "Unicode UTF-32 Big-Endian"},
    {20866, "KOI8-R", "Russian - KOI8-R"},
    {21866, "KOI8-U", "Ukrainian - KOI8-U"},
    {28591, "ISO-8859-1", "ISO 8859-1 Latin I"},
    {28592, "ISO-8859-2", "ISO 8859-2 Central Europe"},
    {28593, "ISO-8859-3", "ISO 8859-3 Latin 3"},
    {28594, "ISO-8859-4", "ISO 8859-4 Baltic"},
    {28595, "ISO-8859-5", "ISO 8859-5 Cyrillic"},
    {28596, "ISO-8859-6", "ISO 8859-6 Arabic"},
    {28597, "ISO-8859-7", "ISO 8859-7 Greek"},
    {28598, "ISO-8859-8", "ISO 8859-8 Hebrew"},
    {28599, "ISO-8859-9", "ISO 8859-9 Latin 5"},
    {28603, "ISO-8859-13", "ISO 8859-13 Latin 7"},
    {28605, "ISO-8859-15", "ISO 8859-15 Latin 9"},
    {51932, "EUC-JP", "EUC - Japanese"},
    {51949, "EUC-KR", "EUC - Korean"},
    {54936, "GB18030", "GB18030 Simplified Chinese"},
    {65001, "UTF-8", "Unicode UTF-8"},
};

// Windows-1252 has a codec of our own; the others are there when a converter is.
bool Decodable(const TCodePageDef& def)
{
    // Creating a decoder by name is the test, so the pages offered depend on the converters
    // present at run time. Page 1252 skips the test, so its codec name is returned even where
    // QStringDecoder does not know it.
    return def.CodePage == 1252 || QStringDecoder(def.Codec).isValid();
}

} // namespace

bool GetCodePageList(QList<TCodePageItem>& list, const QString& defaultText)
{
    // Collected separately and assigned at the end, so that earlier contents of List are replaced,
    // not extended.
    QList<TCodePageItem> items;
    // The leading blank sorts this item before the table's names, which start with letters. Its
    // code page is 0, for which CodePageCodecName gives an empty name.
    if (!defaultText.isEmpty())
        items.append({u' ' + defaultText, 0});
    // Each name carries its number, for example "Unicode UTF-8 - (65001)".
    for (const TCodePageDef& def : CodePages)
        if (Decodable(def))
            items.append({SafeFormat(QStringLiteral("%s - (%u)"),
                                     {QString::fromLatin1(def.Name), unsigned(def.CodePage)}),
                          def.CodePage});
    std::stable_sort(items.begin(), items.end(),
                     [](const TCodePageItem& a, const TCodePageItem& b) {
                         // Digits compare as text, so "ISO 8859-13" comes before "ISO 8859-2".
                         return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
                     });
    list = items;
    return true;
}

// Empty for a number outside the table and also for a listed page that has no converter here.
QString CodePageCodecName(int codePage)
{
    for (const TCodePageDef& def : CodePages)
        if (def.CodePage == codePage && Decodable(def))
            return QString::fromLatin1(def.Codec);
    return QString();
}

} // namespace qv
