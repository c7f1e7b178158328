#include "base/WinUtils.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"
#include "platform/LoginService.h"
#include "platform/WinApiUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStringDecoder>
#include <QTextEdit>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qv {

namespace {

// Rounds half away from zero, as the platform's own scaling does.
int MulDivRound(int value, int numerator, int denominator)
{
    const qint64 n = qint64(value) * numerator;
    const qint64 d = denominator;
    const qint64 q = (std::llabs(n) + std::llabs(d) / 2) / std::llabs(d);
    return int((n < 0) != (d < 0) ? -q : q);
}

// Squared distance of a point from a rectangle (0 inside).
qint64 DistanceSquared(const QRect& r, QPoint p)
{
    const qint64 dx = p.x() < r.left() ? r.left() - p.x()
        : p.x() > r.right()            ? p.x() - r.right()
                                       : 0;
    const qint64 dy = p.y() < r.top() ? r.top() - p.y()
        : p.y() > r.bottom()          ? p.y() - r.bottom()
                                      : 0;
    return dx * dx + dy * dy;
}

// Every widget below Parent that is not a window of its own, depth first.
template<typename F> void ForEachChildControl(QWidget* parent, const F& action)
{
    if (!parent)
        return;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        action(w);
        ForEachChildControl(w, action);
    }
}

// A window gives its frame, a control its rectangle mapped to the screen.
QRect ScreenRect(const QWidget* control)
{
    if (!control)
        return QRect();
    if (control->isWindow())
        return control->frameGeometry();
    return QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

QScreen* ScreenOf(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The work area of the monitor where the user works: that of the active window, else the
// primary one.
QRect ActiveWorkArea(const QWidget* except)
{
    const QWidget* active = QApplication::activeWindow();
    QScreen* screen = active && active != except ? active->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// --- Monitors

TMonitorInfo MonitorInfo(const QScreen& screen)
{
    TMonitorInfo info;
    info.Bounds = screen.geometry();
    info.WorkArea = screen.availableGeometry();
    info.Ppi = qMax(1, qRound(screen.logicalDotsPerInch()));
    info.Primary = &screen == QGuiApplication::primaryScreen();
    return info;
}

TMonitorList DesktopMonitors()
{
    TMonitorList list;
    for (const QScreen* screen : QGuiApplication::screens())
        list.append(MonitorInfo(*screen));
    return list;
}

int ScaleToPpi(int value, int ppi)
{
    return MulDivRound(value, ppi, DefaultPpi);
}

int ScaleBetweenPpi(int value, int fromPpi, int toPpi)
{
    return fromPpi > 0 ? MulDivRound(value, toPpi, fromPpi) : value;
}

// --- Placement arithmetic

int MonitorFromPoint(const TMonitorList& monitors, QPoint p)
{
    int best = -1;
    qint64 bestDistance = 0;
    for (int i = 0; i < monitors.size(); ++i) {
        const qint64 d = DistanceSquared(monitors.at(i).Bounds, p);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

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
    const int right = wa.x() + wa.width();
    const int bottom = wa.y() + wa.height();
    const int margin = ScaleToPpi(20, monitor.Ppi);
    const int bottomMargin = ScaleToPpi(30, monitor.Ppi);
    int left = window.x();
    int top = window.y();
    if (left + window.width() > right)
        left = right - window.width() - margin;
    if (left < wa.x())
        left = wa.x() + margin;
    if (top + window.height() > bottom)
        top = bottom - window.height() - bottomMargin;
    if (top < wa.y())
        top = wa.y() + margin;
    return QRect(QPoint(left, top), window.size());
}

QRect FitIntoWorkArea(const QRect& window, const TMonitorList& monitors)
{
    const int i = MonitorFromPoint(monitors, window.topLeft());
    return i < 0 ? window : FitIntoWorkArea(window, monitors.at(i));
}

QRect CenterRect(const QRect& window, const QRect& area)
{
    return QRect(QPoint(area.x() + (area.width() - window.width()) / 2,
                        area.y() + (area.height() - window.height()) / 2),
                 window.size());
}

QRect PlaceAtPoint(const QRect& window, QPoint pos, bool above, const TMonitorList& monitors)
{
    QRect r = window;
    r.moveTo(pos.x() < 0 ? window.x() : pos.x(), pos.y() < 0 ? window.y() : pos.y());
    if (above)
        r.translate(0, -window.height());
    return FitIntoWorkArea(r, monitors);
}

// --- Placement on the desktop

void FitIntoWorkArea(int& left, int& top, int width, int height)
{
    const QRect r = FitIntoWorkArea(QRect(left, top, width, height), DesktopMonitors());
    left = r.x();
    top = r.y();
}

void AdjustFormPos(QWidget* form)
{
    if (!form)
        return;
    form->move(FitIntoWorkArea(form->frameGeometry(), DesktopMonitors()).topLeft());
}

void PositionForm(QWidget* form, QPoint pos, bool above)
{
    if (!form)
        return;
    const QRect frame = form->frameGeometry();
    const TMonitorList monitors = DesktopMonitors();
    QRect r;
    if (pos == QPoint(-1, 0)) {
        r = FitIntoWorkArea(CenterRect(frame, ActiveWorkArea(form)), monitors);
    } else if (pos == QPoint(-1, -1)) {
        const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
        if (!owner || owner == form)
            owner = QApplication::activeWindow();
        const QRect area = owner && owner != form ? owner->frameGeometry() : ActiveWorkArea(form);
        r = FitIntoWorkArea(CenterRect(frame, area), monitors);
    } else {
        r = PlaceAtPoint(frame, pos, above, monitors);
    }
    form->move(r.topLeft());
}

void FitClientToControl(QWidget* form, const QWidget* control, int margin)
{
    if (!form || !control || !form->isAncestorOf(control))
        return;
    const QPoint p = control->mapTo(form, QPoint(0, 0));
    form->resize(p.x() + control->width() + margin, p.y() + control->height() + margin);
}

void FitClientWidthToControl(QWidget* form, const QWidget* control, int margin)
{
    if (!form || !control || !form->isAncestorOf(control))
        return;
    const QPoint p = control->mapTo(form, QPoint(0, 0));
    form->resize(p.x() + control->width() + margin, form->height());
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

QPoint TopLeftPos(const QWidget* control)
{
    return ScreenRect(control).topLeft();
}

QPoint TopLeftPosOffset(const QWidget* control, QPoint offset)
{
    return TopLeftPos(control) + offset;
}

QPoint BottomLeftPos(const QWidget* control)
{
    const QRect r = ScreenRect(control);
    return QPoint(r.x(), r.y() + r.height());
}

QPoint BottomLeftPosOffset(const QWidget* control, QPoint offset)
{
    return BottomLeftPos(control) + offset;
}

QPoint BottomLeftPosXY(const QWidget* control, int x, int y)
{
    return BottomLeftPos(control) + QPoint(x, y);
}

QPoint TopRightPos(const QWidget* control)
{
    const QRect r = ScreenRect(control);
    return QPoint(r.x() + r.width(), r.y());
}

QPoint TopRightPosOffset(const QWidget* control, QPoint offset)
{
    return TopRightPos(control) + offset;
}

QPoint TopRightPosXY(const QWidget* control, int x, int y)
{
    return TopRightPos(control) + QPoint(x, y);
}

QPoint BottomRightPos(const QWidget* control)
{
    const QRect r = ScreenRect(control);
    return QPoint(r.x() + r.width(), r.y() + r.height());
}

QPoint BottomRightPosOffset(const QWidget* control, QPoint offset)
{
    return BottomRightPos(control) + offset;
}

// --- Pixel density

int FormPpi(const QWidget* form)
{
    const QScreen* screen = ScreenOf(form);
    return screen ? MonitorInfo(*screen).Ppi : DefaultPpi;
}

int ScaleToFormPpi(int value, const QWidget* form)
{
    return ScaleToPpi(value, FormPpi(form));
}

int ScaleToFormDpi(int value, const QWidget* form)
{
    return ScaleToFormPpi(value, form);
}

int ScaleToMonitorPpi(int value, const QScreen* monitor)
{
    return ScaleToPpi(value, monitor ? MonitorInfo(*monitor).Ppi : DefaultPpi);
}

QPoint ScalePointToFormPpi(int x, int y, const QWidget* form)
{
    const int ppi = FormPpi(form);
    return QPoint(ScaleToPpi(x, ppi), ScaleToPpi(y, ppi));
}

QPoint ScalePointToFormPpi(QPoint p, const QWidget* form)
{
    return ScalePointToFormPpi(p.x(), p.y(), form);
}

namespace {

bool GrowsEnough(int fromPpi, int toPpi)
{
    return fromPpi > 0 && 100 * toPpi / fromPpi >= 120;
}

} // namespace

void ScaleButtonGlyph(QWidget* control, int fromPpi, int toPpi)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button || button->icon().isNull() || !GrowsEnough(fromPpi, toPpi))
        return;
    const QSize s = button->iconSize();
    button->setIconSize(QSize(ScaleBetweenPpi(s.width(), fromPpi, toPpi),
                              ScaleBetweenPpi(s.height(), fromPpi, toPpi)));
}

void ScaleButtonGlyphs(QWidget* parent, int fromPpi, int toPpi)
{
    if (!GrowsEnough(fromPpi, toPpi))
        return;
    ForEachChildControl(parent, [&](QWidget* w) { ScaleButtonGlyph(w, fromPpi, toPpi); });
}

void ScaleComboItemHeights(QWidget* parent, int fromPpi, int toPpi)
{
    if (fromPpi == toPpi || fromPpi <= 0)
        return;
    ForEachChildControl(parent, [&](QWidget* w) {
        auto* combo = qobject_cast<QComboBox*>(w);
        if (!combo)
            return;
        bool ok = false;
        const int height = combo->property(ItemHeightProperty).toInt(&ok);
        if (ok && height > 0)
            combo->setProperty(ItemHeightProperty, ScaleBetweenPpi(height, fromPpi, toPpi));
    });
}

// --- Control helpers

void SetStaticTabStops(QWidget* parent, bool tabStop)
{
    ForEachChildControl(parent, [&](QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label whose text can be selected keeps taking the focus by a click.
            const bool selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
            label->setFocusPolicy(tabStop ? Qt::StrongFocus
                                          : (selectable ? Qt::ClickFocus : Qt::NoFocus));
            return;
        }
        bool readOnly = false;
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            readOnly = edit->isReadOnly();
        else if (auto* text = qobject_cast<QTextEdit*>(w))
            readOnly = text->isReadOnly();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            readOnly = plain->isReadOnly();
        if (readOnly)
            w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    });
}

namespace {

// Swallows the tool-tip requests of the controls whose hints are switched off.
class THintFilter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched);
        return event->type() == QEvent::ToolTip;
    }
};

THintFilter& HintFilter()
{
    static THintFilter filter;
    return filter;
}

} // namespace

void SetShowHints(QWidget* control, bool value)
{
    ForEachChildControl(control, [&](QWidget* w) {
        if (value)
            w->removeEventFilter(&HintFilter());
        else
            w->installEventFilter(&HintFilter());
    });
}

int ChooseByStyle(int normal, int styled)
{
    const QPalette palette = QGuiApplication::palette();
    const bool dark = palette.color(QPalette::Window).lightness()
        < palette.color(QPalette::WindowText).lightness();
    return dark ? styled : normal;
}

void AppendToEdit(QLineEdit& edit, const QString& s)
{
    edit.setText(edit.text() + s);
    edit.setFocus();
    edit.deselect();
    edit.setCursorPosition(int(edit.text().size()));
}

void AddComboEntry(QComboBox& combo, const QString& s)
{
    AddComboHistory(combo, s);
}

void UpdateComboHistory(QComboBox& combo)
{
    AddComboEntry(combo, combo.currentText());
}

void SetFileTypes(QStringList& items, const QString& filter)
{
    items.clear();
    const QStringList fields = filter.split(u'|');
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        const QString& name = fields.at(i);
        const QString mask = i + 1 < fields.size() ? fields.at(i + 1) : QString();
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
    if (items.isEmpty())
        items.append(QString());
}

namespace {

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
    if (n > 0 && n < s.size() && s.at(n - 1).isHighSurrogate())
        ++n;
    return s.left(n);
}

} // namespace

int LineCount(const QString& text)
{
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
    return QSize(MaxLineWidth(text, metrics), LineCount(text) * metrics.height());
}

QString FitTextToWidth(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    if (text.size() <= 3)
        return text;
    const QString dots = QStringLiteral("...");
    const QString shortest = Head(text, 3) + dots;
    if (metrics.horizontalAdvance(shortest) >= maxWidth)
        return shortest;
    if (metrics.horizontalAdvance(text) <= maxWidth)
        return text;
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

TPowerQuestion& PowerQuestion()
{
    static TPowerQuestion question;
    return question;
}

bool Confirmed(const QString& prompt)
{
    if (prompt.isEmpty())
        return true;
    if (PowerQuestion())
        return PowerQuestion()(prompt);
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        // Nobody could answer: an unattended run must not wait, and must not power off.
        qWarning("%s", qUtf8Printable(prompt + QStringLiteral(" -> No (no display)")));
        return false;
    }
    return QMessageBox::question(nullptr, _("Confirm"), prompt, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

void SetPowerQuestion(TPowerQuestion question)
{
    PowerQuestion() = std::move(question);
}

bool EnableShutdownPrivilege()
{
    return true;
}

bool ShutdownSystem(const QString& prompt, quint32 flags, quint32 reason)
{
    Q_UNUSED(reason);
    if (!Confirmed(prompt) || !EnableShutdownPrivilege())
        return false;
    TLoginService& service = LoginService();
    if (flags & EWX_REBOOT)
        return service.PowerOff(true);
    if (flags & (EWX_SHUTDOWN | EWX_POWEROFF | EWX_HYBRID_SHUTDOWN))
        return service.PowerOff(false);
    const QString session = service.SessionOfProcess(quint32(getpid()));
    return !session.isEmpty() && service.TerminateSession(session);
}

bool ForceShutdownSystem(const QString& prompt, bool reboot, quint32 reason)
{
    Q_UNUSED(reason);
    if (!Confirmed(prompt) || !EnableShutdownPrivilege())
        return false;
    return LoginService().PowerOff(reboot);
}

bool SuspendComputer(bool hibernate)
{
    if (!EnableShutdownPrivilege())
        return false;
    return SuspendSystem(hibernate, false, false);
}

// --- Other

QString SafeFormatStr(const QString& fmt, std::initializer_list<TFormatArg> args)
{
    return SafeFormat(fmt, args);
}

namespace {

struct TCodePageDef
{
    int CodePage;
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
    return def.CodePage == 1252 || QStringDecoder(def.Codec).isValid();
}

} // namespace

bool GetCodePageList(QList<TCodePageItem>& list, const QString& defaultText)
{
    QList<TCodePageItem> items;
    if (!defaultText.isEmpty())
        items.append({u' ' + defaultText, 0});
    for (const TCodePageDef& def : CodePages)
        if (Decodable(def))
            items.append({SafeFormat(QStringLiteral("%s - (%u)"),
                                     {QString::fromLatin1(def.Name), unsigned(def.CodePage)}),
                          def.CodePage});
    std::stable_sort(items.begin(), items.end(),
                     [](const TCodePageItem& a, const TCodePageItem& b) {
                         return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
                     });
    list = items;
    return true;
}

QString CodePageCodecName(int codePage)
{
    for (const TCodePageDef& def : CodePages)
        if (def.CodePage == codePage && Decodable(def))
            return QString::fromLatin1(def.Codec);
    return QString();
}

} // namespace qv
