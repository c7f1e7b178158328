// The notification-area icon and its balloons (QSystemTrayIcon).
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

namespace qv {

// The notification-area icons of the shell routines (base/WinShell.h holds the rest): one
// QSystemTrayIcon per window and number.

// Signals of the notification icons added with a callback message. Wnd and ID name the icon,
// CallbackMsg is the number given when it was added.
class TTrayIconEvents : public QObject
{
    Q_OBJECT
signals:
    void Activated(QObject* wnd, int id, int callbackMsg, QSystemTrayIcon::ActivationReason reason);
    void BalloonClicked(QObject* wnd, int id, int callbackMsg);
};
TTrayIconEvents& TrayIconEvents();

// Every routine returns whether a notification area is there to show the icon. The icon object
// is kept, with its picture and tip, until it is removed or Wnd is destroyed.
// Texts are cut to 127 (tip), 63 (balloon title) and 255 (balloon text) characters. The
// desktop decides about sounds; Sound is not used.
bool AddTrayIconEx(QObject* wnd, int id, int callbackMsg, const QIcon& icon,
                   const QIcon& balloonIcon, const QString& balloonTitle,
                   const QString& balloonText, const QString& tip, bool sound);
bool AddTrayIcon(QObject* wnd, int id, int callbackMsg, const QIcon& icon,
                 const QString& balloonTitle, const QString& balloonText, const QString& tip,
                 bool sound);
// False for an icon that was not added.
bool ShowTrayBalloon(QObject* wnd, int id, const QString& title, const QString& text, bool sound);
bool ModifyTrayIcon(QObject* wnd, int id, const QIcon& icon, const QString& tip, bool sound);
bool ChangeTrayIcon(QObject* wnd, int id, const QIcon& icon, bool sound);
// False for an icon that was not added.
bool RemoveTrayIcon(QObject* wnd, int id);

// The icon object of Wnd and ID, nullptr when there is none.
QSystemTrayIcon* TrayIconOf(QObject* wnd, int id);

// Shows a balloon; replaceable so that tests record balloons instead of showing them. An empty
// BalloonIcon means the standard information symbol.
using TTrayBalloonHandler = std::function<void(QSystemTrayIcon& trayIcon, const QString& title,
                                               const QString& text, const QIcon& balloonIcon)>;
// An empty handler restores the one that shows the balloon.
void SetTrayBalloonHandler(TTrayBalloonHandler handler);

} // namespace qv
