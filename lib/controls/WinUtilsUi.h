// Window placement relative to controls and screens, and small control helpers.
#pragma once

#include "base/WinUtils.h"

#include <QPoint>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace qv {

// The windows-and-controls half of base/WinUtils.h: placing windows on the desktop, the corners
// of controls, scaling to the density of a window's monitor, and helpers for controls.

// --- Placement on the desktop

// Moves a window (its frame) into the work area of its monitor.
void AdjustFormPos(QWidget* form);
// Pos (-1, 0) centres the window on the monitor of the active window (else the primary one),
// (-1, -1) on its parent window (else the active window); any other Pos places it there as
// PlaceAtPoint does. Centred windows are kept inside the work area as well.
void PositionForm(QWidget* form, QPoint pos, bool above);
// Client size := the control's right and bottom edges in the form plus Margin.
void FitClientToControl(QWidget* form, const QWidget* control, int margin);
void FitClientWidthToControl(QWidget* form, const QWidget* control, int margin);

// --- Corners of controls in screen coordinates; a window gives those of its frame

QPoint TopLeftPos(const QWidget* control);
QPoint TopLeftPosOffset(const QWidget* control, QPoint offset);
// Where menus below a button open.
QPoint BottomLeftPos(const QWidget* control);
QPoint BottomLeftPosOffset(const QWidget* control, QPoint offset);
QPoint BottomLeftPosXY(const QWidget* control, int x, int y);
QPoint TopRightPos(const QWidget* control);
QPoint TopRightPosOffset(const QWidget* control, QPoint offset);
QPoint TopRightPosXY(const QWidget* control, int x, int y);
// Where dialogs opened from a button are placed.
QPoint BottomRightPos(const QWidget* control);
QPoint BottomRightPosOffset(const QWidget* control, QPoint offset);

// --- Pixel density

// Pixels per inch of the monitor a widget is on.
int FormPpi(const QWidget* form);
int ScaleToFormPpi(int value, const QWidget* form);
int ScaleToFormDpi(int value, const QWidget* form);
QPoint ScalePointToFormPpi(int x, int y, const QWidget* form);
QPoint ScalePointToFormPpi(QPoint p, const QWidget* form);

// From 120 % on (100 × ToPpi ÷ FromPpi ≥ 120), a button with an icon gets its icon size scaled
// by ToPpi ÷ FromPpi.
void ScaleButtonGlyph(QWidget* control, int fromPpi, int toPpi);
// ScaleButtonGlyph for every control below Parent (not into other windows); nothing below
// 120 %.
void ScaleButtonGlyphs(QWidget* parent, int fromPpi, int toPpi);
// The owner-drawn combo boxes of the suite keep their item height in the property
// "ItemHeight", which their delegates read.
inline constexpr const char* ItemHeightProperty = "ItemHeight";
// Every combo box below Parent that has an item height gets it scaled from FromPpi to ToPpi.
void ScaleComboItemHeights(QWidget* parent, int fromPpi, int toPpi);

// --- Control helpers

// Labels and read-only edits below Parent become tab stops (or stop being ones), so that a
// screen reader reaches them by keyboard.
// A label that shows its text as plain text (never as markup), in bold when asked.
QLabel* NewPlainLabel(QWidget* parent, bool bold = false);
// The caption of Buddy, whose mnemonic moves the focus to it.
QLabel* NewBuddyLabel(const QString& caption, QWidget* buddy, QWidget* parent);
void SetStaticTabStops(QWidget* parent, bool tabStop);
// Switches the tool tips of every control below Control on or off (Control itself unchanged).
void SetShowHints(QWidget* control, bool value);
// SetShowHints with the program's view setting for tool tips: the hints of the controls below
// Form show as tool tips only while the user wants them (F11 still shows them on request).
void ApplyToolTipSetting(QWidget* form);
// Appends S to the edit, focuses it and puts the cursor at the end with nothing selected.
void AppendToEdit(QLineEdit& edit, const QString& s);
// AddComboHistory, and the same with the combo's own text.
void AddComboEntry(QComboBox& combo, const QString& s);
void UpdateComboHistory(QComboBox& combo);

} // namespace qv
