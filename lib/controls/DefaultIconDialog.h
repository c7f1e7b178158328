#pragma once

#include <QDialog>
#include <QStringList>

namespace qv {

class TNvButton;
class TSvgImageList;

// A dialog of the programs (translated in the program's own text domain) with glyphs from the
// "default" icon group of the current icon style, kept at the density of its monitor. When
// shown it moves into the work area and makes static texts tab stops while a screen reader
// runs; F11 shows the focused control's hint; closing it without a button gives mrCancel.
class TDefaultIconDialog : public QDialog
{
    Q_OBJECT

public:
    // Icons are the glyph names in the order of their image indexes.
    TDefaultIconDialog(const QStringList& icons, QWidget* parent);

    TSvgImageList* Images() const { return FImages; }
    // A button with the glyph Icon left of Caption, ending the dialog with ModalResult
    // (0: none).
    TNvButton* NewButton(const QString& caption, const QString& icon, int modalResult,
                         QWidget* parent);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowFocusedHint();
    void ScaleImages();

    TSvgImageList* FImages;
};

} // namespace qv
