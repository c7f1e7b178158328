// The editor window's side of the interactive start: the start button's corner, the text dialog
// for an archive name, the window that was active when a run began put back on top, the
// last-backup label and the shared text viewer read again after a run.
#pragma once

#include "editor/DirectStart.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace qv {

class TBackupForm;

class TDirectStartWindow : public QObject, public TDirectStartView
{
public:
    // A child of Form, which it serves until the form goes. Not owned: the host.
    TDirectStartWindow(TBackupForm& form, TDirectStartHost& host);
    ~TDirectStartWindow() override;

    // Made for the form, with the form's task-file operations; the form's start button and its
    // "Start backup" items call Start().StartBtnClick().
    static TDirectStartWindow* Install(TBackupForm& form, TDirectStartHost& host);

    TDirectStart& Start() { return FStart; }

    // Whether a window of the program may raise another on the desktop of PlatformName (the
    // Wayland compositors decide that themselves).
    static bool DesktopRaisesWindows(const QString& platformName);

    // --- TDirectStartView
    QPoint StartButtonCorner() const override;
    QObject* Owner() override;
    bool EnterText(QPoint aPos, const QString& titel, const QString& desc, QString& aText) override;
    void RememberActiveWindow() override;
    void RaiseRememberedWindow() override;
    void RestoreApplication() override;
    void ShowLastBackup(const QString& text) override;
    void ReloadLogViewer() override;

private:
    TBackupForm& FForm;
    TDirectStart FStart;
    // The window that was active when the run began (awHandle).
    QPointer<QWidget> FActiveWindow;
};

} // namespace qv
