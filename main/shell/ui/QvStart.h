// The splash screen of the main program: the logo, then, a moment later, the version, a notice
// line and what the program is starting.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace qv {

class TStartScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TStartScreen(QWidget* parent = nullptr);

    // Puts the texts into the labels and shows the window (not modal).
    void ShowMsg(const QString& version, const QString& notice, const QString& hint);

    QLabel* Image;
    QLabel* laVersion;
    QLabel* laNotice;
    QLabel* laHint;
    QTimer Timer;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TimerTimer();
};

} // namespace qv
