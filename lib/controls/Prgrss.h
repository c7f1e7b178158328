// Progress bars (plain, segmented, marquee) with pause and error states.
#pragma once

#include "base/ProgressStyle.h"
#include "controls/StyleUtils.h"

#include <QWidget>

class QTimer;

namespace qv {

enum TProgressStatus : quint8 {
    psOn = 0, // the animation timer runs
    psOff = 1,
    psNudge = 2 // the caller drives the animation through Nudge
};

// A bar with an animation offset that a timer (or the caller) advances; painted as slanted
// stripes moving to the right.
class TCustomProgress : public QWidget
{
    Q_OBJECT

public:
    explicit TCustomProgress(QWidget* parent = nullptr);

    void Start();
    void Stop();
    // Halts a running animation and lets it go on; the status stays.
    void Pause(bool paused);
    // In psNudge, one animation step after every Interval + 1 calls.
    void Nudge();

    // The timer runs only in psOn; entering psNudge restarts the count of Nudge calls.
    void ChangeStatus(TProgressStatus status);
    TProgressStatus ProgressStatus() const { return FProgressStatus; }
    // The animation offset in pixels.
    int ProgressCurrent() const { return FProgressCurrent; }
    bool Animating() const;

    QSize sizeHint() const override;

public slots:
    // One animation step: what the timer runs on every tick.
    void Step();

signals:
    void OnIncrement();

protected:
    void SetProgressInterval(int interval);
    // Brings the offset back into its range once it has run past the end.
    virtual void WrapOffset();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    TProgressStatus FProgressStatus = psOff;
    QTimer* FProgressTimer;
    TColor FProgressForeColor = 0xFF0000;
    TColor FProgressBackColor = 0x0000FF;
    int FProgressInterval = 10;
    int FProgressCurrent = 0;
    int FIncr = 2;
    int NudgeCounter = 0;

private:
    void SetTimerEnabled(bool enabled);
    void UpdateTimer();

    bool FTimerEnabled = false;
};

// The suite's progress bar: a position between Min and Max, or a moving block while the amount
// of work is unknown.
class TNewProgressBar : public TCustomProgress
{
    Q_OBJECT

public:
    explicit TNewProgressBar(QWidget* parent = nullptr);

    // npsNormal: position 0 and stopped; a moving style starts its block from the beginning.
    void Reset();

    TColor BackColor() const { return FProgressBackColor; }
    void SetBackColor(TColor color);
    TColor BarColor() const { return FProgressForeColor; }
    void SetBarColor(TColor color);
    int BarWidth() const { return FBarWidth; }
    void SetBarWidth(int width);
    int Border() const { return FBorder; }
    void SetBorder(int border);
    bool Flat() const { return FFlat; }
    void SetFlat(bool flat);
    int Increment() const { return FIncr; }
    void SetIncrement(int increment) { FIncr = increment; }
    int Interval() const { return FProgressInterval; }
    void SetInterval(int interval) { SetProgressInterval(interval); }
    int Max() const { return FMax; }
    void SetMax(int max);
    int Min() const { return FMin; }
    void SetMin(int min);
    // Drawn as computed, not clamped to Min..Max.
    int Position() const { return FPos; }
    void SetPosition(int position);
    TNewProgressBarStyle Style() const { return FStyle; }
    void SetStyle(TNewProgressBarStyle style);
    // The background is the widget's own palette colour, which follows its parent's.
    bool Transparent() const { return FTrans; }
    void SetTransparent(bool transparent);
    // Direction of the npsReverse block.
    bool BarForward() const { return FBarFwd; }

    QSize sizeHint() const override;

protected:
    void WrapOffset() override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Sets an int or bool field and repaints when the value changes.
    template<typename T> void Change(T& field, T value);

    int FBarWidth = 50;
    int FBorder = 1;
    int FPos = 0;
    int FMin = 0;
    int FMax = 100;
    bool FBarFwd = true;
    bool FFlat = true;
    bool FTrans = true;
    TNewProgressBarStyle FStyle = npsNormal;
};

} // namespace qv
