// The base of dialogs that other subsystems open with their records.
#pragma once

#include "controls/InputDialogBase.h"

#include <QList>

namespace qv {

class TRangeEdit;

// Whether every shown and enabled edit with a range holds a value inside it, checked before a
// dialog takes its values. Otherwise the first such edit gets the focus back: one that still
// had it shows its range error now, one that was left has shown it then. False in that case.
bool RangeEditsInRange(const QList<TRangeEdit*>& edits);

// The windows of this library that other subsystems open with their own records: they
// translate in the program's text domain, and OK closes only while their range edits hold
// values inside their ranges.
class TProgramDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    using TInputDialogBase::TInputDialogBase;

    // OK (default) and Cancel (Esc) with their glyphs, named btnOk and btnCancel.
    TNvButton* NewProgramOkButton(QWidget* parent);
    TNvButton* NewProgramCancelButton(QWidget* parent);
    // The windows that call this show the hints of their controls as tool tips only while the
    // program's view setting for tool tips is on, applied at every show.
    void SetHintsFollowSetting(bool value) { FHintsFollowSetting = value; }

public slots:
    void done(int result) override;

protected:
    virtual QList<TRangeEdit*> RangeEdits() const { return {}; }
    void showEvent(QShowEvent* event) override;

private:
    bool FHintsFollowSetting = false;
};

} // namespace qv
