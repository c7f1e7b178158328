// The shared layout of the text-input dialogs.
#pragma once

#include "controls/NvButtons.h"
#include "controls/SvgImageList.h"

#include <QDialog>
#include <QStringList>

class QHBoxLayout;
class QLabel;

namespace qv {

// What the text-input and list-edit windows share: glyphs from the "dialogs" icon group of the
// current icon style at 24 pixels scaled to the monitor, a fit into the work area when shown,
// static texts as tab stops while a screen reader runs, and F11 for the focused control's hint.
class TInputDialogBase : public QDialog
{
    Q_OBJECT

public:
    // Icons are the names of the glyphs in the order of their image indexes.
    TInputDialogBase(const QStringList& icons, QWidget* parent);
    // The same with the glyphs of another icon group, drawn at GlyphSize at 96 ppi.
    TInputDialogBase(const QStringList& icons, const QString& iconGroup, int glyphSize,
                     QWidget* parent);
    // With the glyphs "ok" and "cancel".
    explicit TInputDialogBase(QWidget* parent);

    TSvgImageList* Images() const { return FImages; }
    // A button with the glyph Icon (a name given to the constructor).
    TNvButton* NewButton(const QString& caption, const QString& icon, QWidget* parent);
    // OK (default, result OK) and Cancel (Esc, result Cancel) with the glyphs "ok" and "cancel".
    TNvButton* NewOkButton(QWidget* parent);
    TNvButton* NewCancelButton(QWidget* parent);

    // A square label (Size pixels at 96 ppi) showing the glyph Icon (a name given to the
    // constructor).
    QLabel* NewImageLabel(const QString& icon, int size, QWidget* parent);
    // The static text above a field, wrapping its lines.
    QLabel* NewDescriptor(const QString& name, QWidget* parent);
    // Left (when given) at the left edge, OK and Cancel at the right.
    static QHBoxLayout* NewButtonRow(QWidget* left, TNvButton* ok, TNvButton* cancel);
    // The one-field layout: Descriptor, Field, then the button row.
    void LayoutField(QLabel* descriptor, QWidget* field, QHBoxLayout* buttons);
    // Client width := the designed width or Text's width in Font + 20 pixels, the larger.
    void FitWidthToText(int designedWidth, const QString& text, const QFont& font);

    // Shows the hint of the focused control in the self-closing custom message box; for a
    // labelled control without a hint, its label.
    void ShowFocusedHint();

    // Runs the dialog modally; without a display nobody could answer, so it is logged and
    // answered Cancel at once.
    int ExecModal();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ScaleImages();

    TSvgImageList* FImages;
    int FGlyphSize;
};

} // namespace qv
