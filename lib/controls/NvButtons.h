// Image buttons and speed buttons.
#pragma once

#include "controls/ImageList.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QRect>

class QAction;
class QPainter;
class QShortcut;

namespace qv {

enum TButtonLayout { blGlyphLeft = 0, blGlyphRight = 1, blGlyphTop = 2, blGlyphBottom = 3 };
enum TButtonState { bsUp = 0, bsDisabled = 1, bsDown = 2, bsExclusive = 3 };

// Where glyph and caption of a button go, relative to the client's top-left corner.
struct TButtonGeometry
{
    QPoint GlyphPos;
    QRect TextRect;
};

// Places glyph and caption in a client area of size Client; Glyph and Text are their sizes
// ((0, 0) when absent). Margin -1 centres the block; Spacing -1 spreads the free room.
TButtonGeometry CalcButtonLayout(QSize client, QSize glyph, QSize text, TButtonLayout layout,
                                 int margin, int spacing, bool rightToLeft);

// What one paint of a button needs: the glyph source and how the caption is drawn.
class TButtonDraw
{
public:
    QPointer<TCustomImageList> FImages;
    int FImageIndex = -1;
    QSize FImageSize;
    bool FThemeTextColor = true;
    bool FWordWrap = false;

    // Lays out and draws glyph and caption; the caption's rectangle.
    QRect Draw(QPainter& painter, const QWidget& widget, const QRect& client, QPoint offset,
               const QString& caption, TButtonLayout layout, int margin, int spacing,
               TButtonState state, bool transparent, bool rightToLeft);

    // Size of the caption measured in a rectangle Width wide.
    QSize CaptionSize(const QFontMetrics& metrics, const QString& caption, int width) const;
};

// Settings shared by both buttons: layout, margin, spacing and the glyph.
class TNvButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TNvButton(QWidget* parent = nullptr);
    explicit TNvButton(const QString& caption, QWidget* parent = nullptr);

    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout layout);
    int Margin() const { return FMargin; }
    // Values below -1 are ignored.
    void SetMargin(int margin);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int spacing);
    TCustomImageList* Images() const { return FButtonDraw.FImages; }
    void SetImages(TCustomImageList* images);
    int ImageIndex() const { return FButtonDraw.FImageIndex; }
    void SetImageIndex(int index);
    bool WordWrap() const { return FButtonDraw.FWordWrap; }
    void SetWordWrap(bool wrap);
    // Esc anywhere in the window clicks a cancel button.
    bool Cancel() const { return FCancel; }
    void SetCancel(bool cancel);
    // A click on a button with a modal result ends its dialog with that result.
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Init();
    void Clicked();

    TButtonDraw FButtonDraw;
    TButtonLayout FLayout = blGlyphTop;
    int FMargin = -1;
    int FSpacing = 4;
    bool FCancel = false;
    int FModalResult = 0;
    QMetaObject::Connection FImageChangeLink;
    QShortcut* FCancelShortcut = nullptr;
};

// A tool button that can stay pressed, alone or as one of a group of its parent's buttons.
class TNvSpeedButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TNvSpeedButton(QWidget* parent = nullptr);

    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool allow);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int index);
    bool Down() const { return FDown; }
    // Down needs a group; a down button of a group without AllowAllUp cannot be released.
    void SetDown(bool down);
    bool Flat() const { return FFlat; }
    void SetFlat(bool flat);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout layout);
    int Margin() const { return FMargin; }
    void SetMargin(int margin);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int spacing);
    TCustomImageList* Images() const { return FButtonDraw.FImages; }
    void SetImages(TCustomImageList* images);
    int ImageIndex() const { return FButtonDraw.FImageIndex; }
    void SetImageIndex(int index);
    TButtonState State() const { return FState; }
    bool MouseInControl() const { return FMouseInControl; }
    // Binds an action: its checked state is Down, its "ImageIndex" property the glyph and its
    // "GroupIndex" property the group; a click triggers it.
    void SetAction(QAction* action);

    QSize sizeHint() const override;

signals:
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void UpdateExclusive();
    void ButtonPressed(TNvSpeedButton* sender);
    void ActionChanged();
    void TriggerAction();

    TButtonDraw FButtonDraw;
    int FGroupIndex = 0;
    bool FDown = false;
    bool FDragging = false;
    bool FAllowAllUp = false;
    TButtonLayout FLayout = blGlyphTop;
    int FSpacing = 4;
    bool FTransparent = true;
    int FMargin = -1;
    bool FFlat = false;
    bool FMouseInControl = false;
    TButtonState FState = bsUp;
    QMetaObject::Connection FImageChangeLink;
    QPointer<QAction> FAction;
    QMetaObject::Connection FActionClick;
};

} // namespace qv
