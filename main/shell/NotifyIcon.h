// The program's icon in the notification area without its widgets: which picture it shows (the
// normal or error icon of the chosen style, the animation frames and end icons of the runs),
// whether it is there, its tip and its balloons. What draws it is a TTrayLayer: the system's
// tray icon in ui/, a recording double in tests.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>

namespace qv {

// Shows one icon in the notification area. Icons are named by their resource names ("BIC",
// "BM3", "CIC", ...); an empty name, or one the program has no picture of, adds the icon with
// the application's own icon.
class TTrayLayer
{
public:
    virtual ~TTrayLayer() = default;
    // Adds the icon, with a balloon when Title is not empty; false when there is no
    // notification area.
    virtual bool Add(const QString& iconName, const QString& tip, const QString& title,
                     const QString& text)
        = 0;
    // Changes picture and tip of the icon that is there; a missing picture keeps the one shown,
    // an empty tip the tip. False when the icon is not there.
    virtual bool Modify(const QString& iconName, const QString& tip) = 0;
    // A balloon on the icon that is there; an empty title shows nothing. False when the icon is
    // not there.
    virtual bool Balloon(const QString& title, const QString& text) = 0;
    virtual bool Remove() = 0;
    // The program has a picture of that name.
    virtual bool HasIcon(const QString& iconName) const = 0;
};

class TNotifyIcon
{
public:
    explicit TNotifyIcon(TTrayLayer& layer);

    // The icons at start: NotifyIcon by the style ("OldIcon": 0 white arrow, 1 yellow arrow,
    // 2 old style, each falling back to the white arrow, and to the application's icon, an
    // empty name, without that), ErrorIcon "BICA".
    void LoadIcons(int oldIcon);
    // The picture of a style as LoadIcons chooses it.
    QString StyleIcon(int oldIcon) const;
    // NotifyIcon while no errors were counted, else ErrorIcon.
    QString CurrentTrayIcon() const;
    // (Re)adds the icon; a balloon only with notifications on and a title. An icon that is
    // there and gets no balloon only changes its picture and tip.
    bool ShowTrayIcon(const QString& iconName, const QString& balloonTitle,
                      const QString& balloonText, const QString& tip);
    // A balloon on the icon that is there, or the icon added with it; the title is dropped with
    // notifications off.
    bool ShowTrayMessage(const QString& iconName, const QString& title, const QString& text,
                         const QString& tip);
    void RemoveIcon();
    bool InTaskBar() const { return FInTaskBar; }
    // The tip last given to the icon.
    QString Tip() const { return FTip; }

    QString NotifyIcon = QStringLiteral("BIC");
    QString ErrorIcon = QStringLiteral("BICA");
    // Rebuilds the "Start backups" menu (set by the windows' menu).
    std::function<void()> OnBuildTaskMenu;

private:
    TTrayLayer& FLayer;
    bool FInTaskBar = false;
    QString FTip;
};

} // namespace qv
