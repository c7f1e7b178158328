#include "shell/ui/TrayIconUi.h"

#include "controls/WinShellUi.h"

#include <QApplication>
#include <QCursor>
#include <QFile>

#include <algorithm>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

// A resource name: letters and digits only, so that no name reaches out of the icons' folder.
bool IsTrayIconName(const QString& iconName)
{
    return !iconName.isEmpty() && std::all_of(iconName.begin(), iconName.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    });
}

QString TrayIconPath(const QString& iconName)
{
    return u":/qarvon/tray/"_s + iconName + u".svg"_s;
}

} // namespace

TWindowTrayLayer::TWindowTrayLayer(QObject* parent)
    : QObject(parent)
{
    // No context menu of Qt's own: what a right click does is the program's decision (its
    // menu, or nothing while a window of it is modal).
    connect(&TrayIconEvents(), &TTrayIconEvents::Activated, this,
            [this](QObject* wnd, int id, int /*callbackMsg*/,
                   QSystemTrayIcon::ActivationReason reason) {
                if (wnd != this || id != TaskBarId || !Clicked)
                    return;
                if (reason == QSystemTrayIcon::Trigger)
                    Clicked(false, QCursor::pos());
                else if (reason == QSystemTrayIcon::Context)
                    Clicked(true, QCursor::pos());
            });
}

TWindowTrayLayer::~TWindowTrayLayer()
{
    (void)RemoveTrayIcon(this, TaskBarId);
}

QIcon TWindowTrayLayer::TrayIcon(const QString& iconName)
{
    if (!IsTrayIconName(iconName) || !QFile::exists(TrayIconPath(iconName)))
        return QIcon();
    return QIcon(TrayIconPath(iconName));
}

bool TWindowTrayLayer::Add(const QString& iconName, const QString& tip, const QString& title,
                           const QString& text)
{
    QIcon icon = TrayIcon(iconName);
    // Without a picture of its own the icon shows the application's, so that it can be seen.
    if (icon.isNull())
        icon = QApplication::windowIcon();
    return AddTrayIconEx(this, TaskBarId, TrayCallbackMsg, icon, QApplication::windowIcon(), title,
                         text, tip, false);
}

bool TWindowTrayLayer::Modify(const QString& iconName, const QString& tip)
{
    return ModifyTrayIcon(this, TaskBarId, TrayIcon(iconName), tip, false);
}

bool TWindowTrayLayer::Balloon(const QString& title, const QString& text)
{
    return ShowTrayBalloon(this, TaskBarId, title, text, false);
}

bool TWindowTrayLayer::Remove()
{
    return RemoveTrayIcon(this, TaskBarId);
}

bool TWindowTrayLayer::HasIcon(const QString& iconName) const
{
    return IsTrayIconName(iconName) && QFile::exists(TrayIconPath(iconName));
}

} // namespace qv
