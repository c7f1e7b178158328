/*
 * Asks whether a source folder is to be given up, and folds the pressed button and the check box
 * into one modal result. Execute runs Prepare, then the modal loop, then ResultOf, which reads the
 * check box after the window has ended. FSDir and FDDir keep the full paths, from which ShowDirs
 * makes the shortened label texts again after a resize.
 */
#include "task/ui/ConfirmDelDirDlg.h"

#include "base/Prompts.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int IconSize = 32;

} // namespace

TConfirmDelDirDialog::TConfirmDelDirDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"query-green"_s}, parent)
{
    setWindowTitle(_("Confirmation"));
    // Only the two buttons answer.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const int gap = ScaleToFormPpi(8, this);

    imgIcon = NewImageLabel(u"query-green"_s, IconSize, this);
    imgIcon->setObjectName(u"imgIcon"_s);
    laSDir = NewPlainLabel(this, true);
    laSDir->setObjectName(u"laSDir"_s);
    laDDir = NewPlainLabel(this, true);
    laDDir->setObjectName(u"laDDir"_s);
    for (QLabel* la : {laSDir, laDDir}) {
        // With the Ignored policy a long path does not widen the window; the minimum width alone
        // keeps room for it.
        la->setMinimumWidth(ScaleToFormPpi(360, this));
        la->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    cbConfirm = new QCheckBox(_("Delete all files backed-up from this directory"), this);
    cbConfirm->setObjectName(u"cbConfirm"_s);
    btnYes = NewButton(_("Yes"), u"ok"_s, this);
    btnYes->setObjectName(u"btnYes"_s);
    btnYes->SetModalResult(mrYes);
    btnNo = NewButton(_("No"), u"cancel"_s, this);
    btnNo->setObjectName(u"btnNo"_s);
    // "No" ends with mrCancel, because mrNo already stands for removing the folder without its
    // backup.
    btnNo->SetModalResult(mrCancel);
    btnNo->SetCancel(true);
    // Enter on the default button keeps the folder.
    btnNo->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(_("Do not backup this directory anymore:"), this));
    texts->addWidget(laSDir);
    texts->addSpacing(gap);
    texts->addWidget(new QLabel(_("Assigned backup directory:"), this));
    texts->addWidget(laDDir);
    texts->addSpacing(gap);
    texts->addWidget(cbConfirm);
    auto* top = new QHBoxLayout;
    top->setSpacing(2 * gap);
    top->addWidget(imgIcon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->setSpacing(gap);
    main->addLayout(top);
    main->addLayout(NewButtonRow(nullptr, btnYes, btnNo));
}

void TConfirmDelDirDialog::Prepare(QPoint aPos, const QString& sDir, const QString& dDir)
{
    FSDir = sDir;
    FDDir = dDir;
    // Deleting the backup has to be ticked anew for each question, even if the dialog object is
    // used again.
    cbConfirm->setChecked(false);
    resize(sizeHint());
    // A resize to the size the window already has sends no resizeEvent, so new paths are put into
    // the labels here as well.
    ShowDirs();
    PositionForm(this, aPos, false);
}

int TConfirmDelDirDialog::ResultOf(int modalResult) const
{
    // Yes with the box ticked gives mrYes, Yes without it mrNo; a tick has no effect when the
    // window ended any other way.
    if (modalResult != mrYes)
        return mrCancel;
    return cbConfirm->isChecked() ? mrYes : mrNo;
}

void TConfirmDelDirDialog::done(int result)
{
    // QDialog::reject(), which Escape calls, ends with Rejected; it is turned into mrCancel so
    // that callers see modal results only.
    TProgramDialog::done(result == QDialog::Rejected ? int(mrCancel) : result);
}

int TConfirmDelDirDialog::Execute(QPoint APos, const QString& SDir, const QString& DDir)
{
    Prepare(APos, SDir, DDir);
    return ResultOf(ExecModal());
}

void TConfirmDelDirDialog::ShowDirs()
{
    // The text is cut from the full path, not from the label's present text, so a wider window
    // brings hidden parts back. Cutting in the middle leaves the start and the last folder
    // readable, and the tool tip holds the whole path.
    laSDir->setText(laSDir->fontMetrics().elidedText(FSDir, Qt::ElideMiddle, laSDir->width()));
    laDDir->setText(laDDir->fontMetrics().elidedText(FDDir, Qt::ElideMiddle, laDDir->width()));
    laSDir->setToolTip(FSDir);
    laDDir->setToolTip(FDDir);
}

void TConfirmDelDirDialog::resizeEvent(QResizeEvent* event)
{
    TProgramDialog::resizeEvent(event);
    ShowDirs();
}

int ConfirmRemoveDir(QPoint APos, const QString& SDir, const QString& DDir)
{
    TConfirmDelDirDialog dialog;
    return dialog.Execute(APos, SDir, DDir);
}

} // namespace qv
