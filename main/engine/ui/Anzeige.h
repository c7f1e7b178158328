// The run-progress window: draws the run-progress display (engine/RunProgress) of every
// backup, restore, verify and cleanup run, and hands the clicks of its buttons to it.
#pragma once

#include "engine/RunProgress.h"

#include <QFontMetrics>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace qv {

class TNewProgressBar;
class TNvButton;
class TRadioGroup;
class TSvgImageList;

// A path shortened to MaxWidth by replacing its leading folders with "..." one by one
// ("/home/.../docs/file.txt", then ".../file.txt", then the name alone).
QString MinimizeName(const QString& fileName, const QFontMetrics& metrics, int maxWidth);

class TZeigFortschritt : public QWidget, public TProgressWindow
{
    Q_OBJECT

public:
    // Shows Progress (not owned), which must outlive the window.
    explicit TZeigFortschritt(TRunProgress& progress, QWidget* parent = nullptr);
    ~TZeigFortschritt() override;

    TRunProgress& Progress() const { return FProgress; }
    // Client height of the current layout.
    int LayoutHeight() const;
    // Client width := the design width, client height := the layout height.
    void ResetSize();

    // --- TProgressWindow
    bool IsVisible() const override { return isVisible(); }
    void ShowWindow() override;
    void CloseWindow() override;
    void Render() override;
    void UpdateLayout() override;
    void RaiseOnTop() override;
    bool ApplicationActive() const override;
    QString ApplicationTitle() const override;
    void SetApplicationTitle(const QString& title) override;
    int AskCancelAll(const QString& caption) override;
    QPoint ConfirmPos() const override;
    void PlaySound(TResultStatus mode) override;
    bool Attended() const override;

    QWidget* pnProgress = nullptr;
    QLabel* laDesc = nullptr;
    QLabel* ZielLabel = nullptr;
    QLabel* FileLabel = nullptr;
    QLabel* ActionLabel = nullptr;
    QLabel* SpeedLabel = nullptr;
    QLabel* HinweisLabel = nullptr;
    QLabel* FilePercentLabel = nullptr;
    TNewProgressBar* EinzelBalken = nullptr;
    QLabel* TotalLabel = nullptr;
    QLabel* StatusLabel1 = nullptr;
    QLabel* StatusLabel2 = nullptr;
    QCheckBox* cbRepeat = nullptr;
    QLabel* TotalPercentLabel = nullptr;
    TNewProgressBar* GesamtBalken = nullptr;
    TRadioGroup* rgAction = nullptr;
    QWidget* pnButton = nullptr;
    TNvButton* Button = nullptr;
    TNvButton* ViewLog = nullptr;
    TNvButton* MinimizeBtn = nullptr;
    TNvButton* PauseBtn = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* UserLabel = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormResize();
    void PlaceStatusLines();
    void RememberPosition();
    QString FitHinweis(const QString& text, int limit) const;

    TRunProgress& FProgress;
    TSvgImageList* imlGlyphs = nullptr;
    QString FTitle;
    bool FClosing = false;
    // What the last Render laid out, and in how much room.
    TProgressDisplay FShown;
    int FShownBarRight = 0;
    bool FShownValid = false;
};

} // namespace qv
