/*
 * Manages system tray icons that callers address by an owner object and a number. AddTrayIconEx
 * creates or updates an icon and forwards its signals to the shared TrayIconEvents object; the
 * other functions find the icon through the same map. An entry goes away through RemoveTrayIcon or
 * when its icon is destroyed along with the owner. Balloons go to an installed handler if there is
 * one, otherwise to Qt.
 */
#include "controls/WinShellUi.h"

#include <QApplication>

#include <map>

namespace qv {

namespace {

struct TTrayEntry
{
    // Owned by its parent object and not by the map, so erasing an entry does not delete the icon.
    QSystemTrayIcon* Icon = nullptr;
    // With 0 the icon's signals are not passed on.
    int CallbackMsg = 0;
};
using TTrayKey = std::pair<QObject*, int>;

std::map<TTrayKey, TTrayEntry>& TrayEntries()
{
    static std::map<TTrayKey, TTrayEntry> entries;
    return entries;
}

TTrayEntry* FindTray(QObject* wnd, int id)
{
    auto& entries = TrayEntries();
    // The returned address stays valid while other entries come and go, since std::map does not
    // move its elements.
    const auto it = entries.find({wnd, id});
    return it == entries.end() ? nullptr : &it->second;
}

TTrayBalloonHandler& BalloonHandler()
{
    static TTrayBalloonHandler handler;
    return handler;
}

// How long a balloon stays on desktops that leave the choice to the program.
constexpr int BalloonTimeout = 10000;

void ShowBalloon(QSystemTrayIcon& trayIcon, const QString& title, const QString& text,
                 const QIcon& balloonIcon)
{
    // An installed handler replaces the desktop message entirely and also receives a null icon
    // unchanged.
    if (BalloonHandler())
        BalloonHandler()(trayIcon, title, text, balloonIcon);
    else if (balloonIcon.isNull())
        trayIcon.showMessage(title, text, QSystemTrayIcon::Information, BalloonTimeout);
    else
        trayIcon.showMessage(title, text, balloonIcon, BalloonTimeout);
}

// Text cut to MaxLen characters, never inside a surrogate pair.
QString CutText(const QString& text, qsizetype maxLen)
{
    if (text.size() <= maxLen)
        return text;
    // If the last unit kept would be the first half of a pair, the cut moves one forward: a limit
    // of 63 then gives 62 units. MaxLen must be at least 1.
    if (text[maxLen - 1].isHighSurrogate())
        --maxLen;
    return text.left(maxLen);
}

void SetTrayTip(QSystemTrayIcon& trayIcon, const QString& tip)
{
    trayIcon.setToolTip(CutText(tip, 127));
}

void SetTrayIcon(QSystemTrayIcon& trayIcon, const QIcon& icon)
{
    trayIcon.setIcon(icon);
    // An icon without picture cannot be shown.
    trayIcon.setVisible(!icon.isNull());
}

bool TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

TTrayIconEvents& TrayIconEvents()
{
    static TTrayIconEvents events;
    return events;
}

bool AddTrayIconEx(QObject* wnd, int id, int callbackMsg, const QIcon& icon,
                   const QIcon& balloonIcon, const QString& balloonTitle,
                   const QString& balloonText, const QString& tip, bool /*sound*/)
{
    // A second call with the same owner and number updates the existing icon and does not connect
    // the signals again.
    TTrayEntry* entry = FindTray(wnd, id);
    if (!entry) {
        // The parent deletes the icon with itself; without an owner the application object takes
        // that part.
        auto* trayIcon = new QSystemTrayIcon(wnd ? wnd : qApp);
        entry = &TrayEntries()[{wnd, id}];
        entry->Icon = trayIcon;
        // The entry is looked up at each signal, so a changed CallbackMsg takes effect at once and
        // a removed entry is ignored.
        QObject::connect(trayIcon, &QSystemTrayIcon::activated, trayIcon,
                         [wnd, id](QSystemTrayIcon::ActivationReason reason) {
                             if (const TTrayEntry* e = FindTray(wnd, id); e && e->CallbackMsg > 0)
                                 emit TrayIconEvents().Activated(wnd, id, e->CallbackMsg, reason);
                         });
        QObject::connect(trayIcon, &QSystemTrayIcon::messageClicked, trayIcon, [wnd, id] {
            if (const TTrayEntry* e = FindTray(wnd, id); e && e->CallbackMsg > 0)
                emit TrayIconEvents().BalloonClicked(wnd, id, e->CallbackMsg);
        });
        // Removes the entry when the parent deletes the icon. The pointer comparison protects a
        // newer icon registered under the same key. The owner serves only as a key here and is not
        // accessed.
        QObject::connect(trayIcon, &QObject::destroyed, [wnd, id, trayIcon] {
            const auto it = TrayEntries().find({wnd, id});
            if (it != TrayEntries().end() && it->second.Icon == trayIcon)
                TrayEntries().erase(it);
        });
    }
    entry->CallbackMsg = callbackMsg > 0 ? callbackMsg : 0;
    SetTrayTip(*entry->Icon, tip);
    SetTrayIcon(*entry->Icon, icon);
    // The title decides: text without a title shows no balloon.
    if (!balloonTitle.isEmpty())
        ShowBalloon(*entry->Icon, CutText(balloonTitle, 63), CutText(balloonText, 255),
                    balloonIcon.isNull() ? icon : balloonIcon);
    // False reports only that the desktop has no tray. The icon and its entry exist all the same
    // and can be modified or removed.
    return TrayAvailable();
}

bool AddTrayIcon(QObject* wnd, int id, int callbackMsg, const QIcon& icon,
                 const QString& balloonTitle, const QString& balloonText, const QString& tip,
                 bool sound)
{
    return AddTrayIconEx(wnd, id, callbackMsg, icon, QIcon(), balloonTitle, balloonText, tip,
                         sound);
}

bool ShowTrayBalloon(QObject* wnd, int id, const QString& title, const QString& text,
                     bool /*sound*/)
{
    const TTrayEntry* entry = FindTray(wnd, id);
    // False has two causes, an unknown icon or no tray. An empty title shows nothing but does not
    // count as a failure.
    if (!entry)
        return false;
    if (!title.isEmpty())
        ShowBalloon(*entry->Icon, CutText(title, 63), CutText(text, 255), entry->Icon->icon());
    return TrayAvailable();
}

bool ModifyTrayIcon(QObject* wnd, int id, const QIcon& icon, const QString& tip, bool /*sound*/)
{
    const TTrayEntry* entry = FindTray(wnd, id);
    if (!entry)
        return false;
    // An empty tip or a null icon means "leave as it is", so clearing either one takes a call to
    // AddTrayIconEx.
    if (!tip.isEmpty())
        SetTrayTip(*entry->Icon, tip);
    if (!icon.isNull())
        SetTrayIcon(*entry->Icon, icon);
    return TrayAvailable();
}

bool ChangeTrayIcon(QObject* wnd, int id, const QIcon& icon, bool sound)
{
    return ModifyTrayIcon(wnd, id, icon, QString(), sound);
}

bool RemoveTrayIcon(QObject* wnd, int id)
{
    const auto it = TrayEntries().find({wnd, id});
    if (it == TrayEntries().end())
        return false;
    // The pointer is saved before the erase invalidates the iterator. Erasing comes before
    // deleting, so the destroyed handler finds no entry and does not erase a second time.
    QSystemTrayIcon* trayIcon = it->second.Icon;
    TrayEntries().erase(it);
    trayIcon->hide();
    delete trayIcon;
    return true;
}

QSystemTrayIcon* TrayIconOf(QObject* wnd, int id)
{
    // The caller gets no ownership; the pointer is valid until the icon is removed or its parent
    // destroyed.
    const TTrayEntry* entry = FindTray(wnd, id);
    return entry ? entry->Icon : nullptr;
}

void SetTrayBalloonHandler(TTrayBalloonHandler handler)
{
    // An empty handler brings back Qt's own messages.
    BalloonHandler() = std::move(handler);
}

} // namespace qv
