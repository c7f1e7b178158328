// The notification icon on the desktop: the tray layer over the system's tray icon with the
// program's own pictures, and its clicks handed to the program control.
#pragma once

#include "shell/NotifyIcon.h"

#include <QIcon>
#include <QObject>

#include <functional>

namespace qv {

class TWindowTrayLayer : public QObject, public TTrayLayer
{
    Q_OBJECT

public:
    // The icon's number and the message its clicks carry.
    static constexpr int TaskBarId = 1;
    static constexpr int TrayCallbackMsg = 1025;

    explicit TWindowTrayLayer(QObject* parent = nullptr);
    ~TWindowTrayLayer() override;

    bool Add(const QString& iconName, const QString& tip, const QString& title,
             const QString& text) override;
    bool Modify(const QString& iconName, const QString& tip) override;
    bool Balloon(const QString& title, const QString& text) override;
    bool Remove() override;
    bool HasIcon(const QString& iconName) const override;

    // The picture of that name (resource ":/qarvon/tray/<name>.svg"), a null icon without one.
    static QIcon TrayIcon(const QString& iconName);

    // A click on the icon: the right button or not, and where.
    std::function<void(bool rightButton, QPoint pos)> Clicked;
};

} // namespace qv
