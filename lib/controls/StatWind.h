// The status window: a small window with a status line, a bar and a cancel button.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace qv {

class TNewProgressBar;
class TNvButton;
class TSvgImageList;

// A window that shows the progress of work running on the main thread: title, status line,
// information line, a bar and an optional Cancel button. One instance is shared and reused.
class TStatusWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TStatusWindow(QWidget* parent = nullptr);

    // Opens the window or updates the open one. AInterval > 0: a running bar with that timer
    // interval; < 0: a position bar at 0; 0: no bar. The bar is set up only when the window
    // opens from hidden.
    void ShowStatus(QPoint pos, const QString& title, const QString& stat, bool allowBreak,
                    int interval);
    // The status and information lines, shortened in the middle to the width of the bar.
    void SetStatus(const QString& text);
    void SetInfo(const QString& text);
    // The bar position, clamped to its range.
    void SetProgress(int position);

    // The user pressed Cancel; cleared by every ShowStatus.
    bool Stopped = false;

    QLabel* StatusLabel = nullptr;
    QLabel* ProgLabel = nullptr;
    TNewProgressBar* pbStatus = nullptr;
    TNvButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CenterCancelButton();
    QString FitToBar(const QLabel* label, const QString& text) const;

    TSvgImageList* imlGlyphs = nullptr;
};

// The program's status window, created on first use.
TStatusWindow& StatusWindow();

// A window that shows a block of text, modally with OK, or for a number of seconds.
class TfrmShow : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmShow(QWidget* parent = nullptr);

    // Nothing for an empty text. Delay 0: modal until OK, Enter or Esc; otherwise shown without
    // buttons for Delay seconds while messages are handled.
    void Execute(const QString& title, const QString& text, int delay);

    QPlainTextEdit* memShow = nullptr;
    QWidget* panButtons = nullptr;
    TNvButton* btnOK = nullptr;

private:
    TSvgImageList* imlGlyphs = nullptr;
};

void ShowTextWindow(const QString& title, const QString& text, int delay);

// Makes the text window the display of programs' console output (process start and wait).
void InstallTextDisplay();

} // namespace qv
