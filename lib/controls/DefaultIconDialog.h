// The base of the programs' own dialogs: icons of the "default" group, placement, screen-reader tab
// stops.
#pragma once

#include "controls/InputDialogBase.h"

namespace qv {

// A dialog of the programs (translated in the program's own text domain) with glyphs from the
// "default" icon group of the current icon style; otherwise like the shared dialogs (work area,
// screen-reader tab stops, F11 hints). Closing it without a button gives mrCancel.
class TDefaultIconDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    // Icons are the glyph names in the order of their image indexes.
    TDefaultIconDialog(const QStringList& icons, QWidget* parent);

    using TInputDialogBase::NewButton;
    // A button with the glyph Icon left of Caption, ending the dialog with ModalResult
    // (0: none).
    TNvButton* NewButton(const QString& caption, const QString& icon, int modalResult,
                         QWidget* parent);

public slots:
    void done(int result) override;
};

} // namespace qv
