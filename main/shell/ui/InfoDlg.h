// The information window: a titled text with an icon, sized to its text and placed near a point,
// with a close button, an optional command button, and optionally two status lines and a button
// that pops up a list of files. The schedule summary of the notification icon uses it.
#pragma once

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/InputDialogBase.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;

namespace qv {

class TListSelectDialog;
class TNvButton;
class TSvgImageList;

// Fills a list (of files); may be empty.
using TGetStrings = std::function<void(QStringList& aList)>;

// The result of "Start immediate backup": the caller goes on with a backup.
inline constexpr int mrContinue = 11;

// --- The size and place of the window, worked out from the font, the density and the work
// areas alone, so that the rules hold whatever screen the window opens on.

struct TInfoWindowLayout
{
    // The margin m and the line height h.
    int Margin = 0;
    int LineHeight = 0;
    // The text's place and height; the height of the button panel.
    QPoint InfoPos;
    int InfoHeight = 0;
    int BottomHeight = 0;
    QSize ClientSize;
};

// The layout for a text of LineCount lines whose widest line is MaxLineWidth pixels, in a font
// FontHeight pixels high with the given line spacing, at Ppi, in a window designed DefaultWidth
// wide; ShowStat leaves room for the two status lines. A line is 1.2 font heights high, or the
// font's line spacing where that is more, so that no line of a long text is cut.
TInfoWindowLayout InfoWindowLayout(int ppi, int fontHeight, int lineSpacing, int lineCount,
                                   int maxLineWidth, int defaultWidth, bool showStat);

// Where a window with the frame Frame goes. When both coordinates of Pos are negative it is
// centred on MainWindow (on the primary work area when that is empty); otherwise Pos is its
// top-left corner, or with BottomRight its bottom-right corner. Either way it is kept in the
// work area of the monitor of that point, 20 pixels (scaled) from the left, top and right edges
// and 30 from the bottom one when it would overlap them.
QRect InfoWindowRect(const QRect& frame, QPoint pos, bool bottomRight, const QRect& mainWindow,
                     const TMonitorList& monitors);

// The point the schedule summary's bottom-right corner is anchored to: near the corner of the
// work area where the panel of the notification area lies (Edge as TTaskbarPos gives it; an
// unknown edge counts as the bottom).
QPoint ScheduleInfoAnchor(const QRect& workArea, int taskbarEdge);

class TShowInfoDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TShowInfoDialog(QWidget* parent = nullptr);
    ~TShowInfoDialog() override;

    // Shows InfoText captioned Titel modally at APos (see InfoWindowRect) and returns mrCancel
    // (Close), mrYes (the button ButtonText, shown with AShowDesktopBtn) or mrContinue ("Start
    // immediate backup", shown with "Show files" when GetFileList is given). AShowStat leaves
    // room for the status lines. Without a display: mrCancel at once.
    int Execute(const QString& Titel, const QString& InfoText, const QString& ButtonText,
                QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                TGetStrings GetFileList);
    // Shows both status lines while the window is open.
    void ShowStatus(const QString& TimeStatus, const QString& FileStatus);

    QWidget* pnTop;
    QLabel* imInfo;
    QLabel* laInfo;
    QLabel* laStatus;
    QLabel* laFiles;
    QWidget* pnBottom;
    TNvButton* btClose;
    TNvButton* btOpen;
    TNvButton* btShowList;
    TNvButton* btStart;
    TSvgImageList* imlIcons;
    // The client width of the designed window at the density the window was made for.
    int DefaultWidth = 0;
    TGetStrings FGetFileList;
    TListSelectDialog* FileListDlg;

public slots:
    // Esc and the window's close button answer as Close does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void btShowListClick();
    void ShowIcon();
    void ArrangeControls();
    // The window the (-1, -1) placement centres on.
    QRect MainWindowFrame() const;
    // Places the window's frame as Execute was asked; once more when shown, as the frame's
    // size is known only then.
    void PlaceWindow();

    TInfoWindowLayout FLayout;
    QPoint FPlacePos = CenterOnMainForm;
    bool FPlaceBottomRight = false;
};

// Creates the window, runs Execute, frees it; the modal result. While a window made here is
// open, a further call only brings it to the front and gives mrCancel.
int ShowInfoDialog(const QString& Title, const QString& InfoText, const QString& ButtonText,
                   QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                   TGetStrings GetFileList);

// The window ShowInfoDialog has open; nullptr while none is.
TShowInfoDialog* OpenInfoDialog();

// The schedule summary: the information window near the corner of the work area under the
// mouse where the notification area lies, with the button "Control Panel"; mrYes for that
// button. Nothing, and mrCancel, while an information window is open.
int ShowScheduleInfoWindow(const QString& title, const QString& text);

} // namespace qv
