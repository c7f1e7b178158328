/*
 * Decides whether the tray layer gets a new icon, a changed one or just a balloon, with FInTaskBar
 * remembering whether the last add succeeded. Both show methods branch on that flag and RemoveIcon
 * clears it, so after a failed add the next show call tries again. The notification setting is
 * read afresh on each call.
 */
#include "shell/NotifyIcon.h"

#include "base/BuConsts.h"

namespace qv {

using namespace Qt::StringLiterals;

namespace {

bool NotificationsOn()
{
    return ProgramSettings.ViewSettings.ShowNotifications;
}

} // namespace

TNotifyIcon::TNotifyIcon(TTrayLayer& layer)
    : FLayer(layer)
{
}

QString TNotifyIcon::StyleIcon(int oldIcon) const
{
    const QString white = u"BIC"_s;
    // Values other than 1 and 2 count as 0; style 2 without a "BICB" picture goes on to "BIC"
    // below.
    const QString chosen = oldIcon == 2 ? u"BICB"_s : oldIcon == 1 ? u"BICC"_s : white;
    if (FLayer.HasIcon(chosen))
        return chosen;
    return FLayer.HasIcon(white) ? white : QString();
}

void TNotifyIcon::LoadIcons(int oldIcon)
{
    NotifyIcon = StyleIcon(oldIcon);
    ErrorIcon = u"BICA"_s;
}

QString TNotifyIcon::CurrentTrayIcon() const
{
    return ErrorCount > 0 ? ErrorIcon : NotifyIcon;
}

bool TNotifyIcon::ShowTrayIcon(const QString& iconName, const QString& balloonTitle,
                               const QString& balloonText, const QString& tip)
{
    FTip = tip;
    const bool balloon = NotificationsOn() && !balloonTitle.isEmpty();
    // The animation changes the picture five times a second: an icon that is there is changed,
    // not added anew, unless it is to carry a balloon.
    if (FInTaskBar && !balloon && FLayer.Modify(iconName, tip))
        return true;
    // Also reached when Modify returned false; the old icon is removed before the new one is
    // added.
    if (FInTaskBar)
        (void)FLayer.Remove();
    FInTaskBar = balloon ? FLayer.Add(iconName, tip, balloonTitle, balloonText)
                         : FLayer.Add(iconName, tip, QString(), QString());
    return FInTaskBar;
}

bool TNotifyIcon::ShowTrayMessage(const QString& iconName, const QString& title,
                                  const QString& text, const QString& tip)
{
    const QString shownTitle = NotificationsOn() ? title : QString();
    // On this path iconName and tip go unused, so FTip keeps its earlier text.
    if (FInTaskBar)
        return FLayer.Balloon(shownTitle, text);
    FTip = tip;
    FInTaskBar = FLayer.Add(iconName, tip, shownTitle, shownTitle.isEmpty() ? QString() : text);
    return FInTaskBar;
}

void TNotifyIcon::RemoveIcon()
{
    // A repeated call skips the layer, since the flag is already false.
    if (FInTaskBar)
        (void)FLayer.Remove();
    FInTaskBar = false;
}

} // namespace qv
