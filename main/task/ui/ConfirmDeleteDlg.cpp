/*
 * Asks for consent before source files are deleted and lets the user choose whether emptied
 * folders go too. The folder choices travel as bits: Prepare spreads them over two check boxes and
 * Choice collects them again. Execute ties both to the modal loop and writes the caller's value
 * after "Yes" only.
 */
#include "task/ui/ConfirmDeleteDlg.h"

#include "base/Prompts.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int IconSize = 32;

} // namespace

TConfirmDeleteDialog::TConfirmDeleteDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"query-green"_s}, parent)
{
    setWindowTitle(_("Confirmation"));
    const int gap = ScaleToFormPpi(8, this);

    imgIcon = NewImageLabel(u"query-green"_s, IconSize, this);
    imgIcon->setObjectName(u"imgIcon"_s);
    laWarning = NewPlainLabel(this, true);
    laWarning->setObjectName(u"laWarning"_s);
    laWarning->setText(_("Files will be deleted at source after backup!"));
    laQuestion = NewPlainLabel(this);
    laQuestion->setObjectName(u"laQuestion"_s);
    laQuestion->setText(_("Are you sure you wish to do this?"));
    cbDeleteDirs = new QCheckBox(_("Delete also empty subdirectories at source"), this);
    cbDeleteDirs->setObjectName(u"cbDeleteDirs"_s);
    cbDelRootDir = new QCheckBox(_("Delete also empty root directories at source"), this);
    cbDelRootDir->setObjectName(u"cbDelRootDir"_s);
    btnYes = NewButton(_("Yes"), u"ok"_s, this);
    btnYes->setObjectName(u"btnYes"_s);
    btnYes->SetModalResult(mrYes);
    btnNo = NewButton(_("No"), u"cancel"_s, this);
    btnNo->setObjectName(u"btnNo"_s);
    // Here mrNo is a plain refusal; Execute treats whatever is not mrYes alike.
    btnNo->SetModalResult(mrNo);
    btnNo->SetCancel(true);
    // Enter on the default button refuses the deletion.
    btnNo->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(laWarning);
    texts->addWidget(laQuestion);
    texts->addSpacing(gap);
    texts->addWidget(cbDeleteDirs);
    texts->addWidget(cbDelRootDir);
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

void TConfirmDeleteDialog::Prepare(const QString& titel, qint32 delDirs)
{
    setWindowTitle(titel);
    // A value of 3 ticks both boxes, 2 only the one for root directories, and 0 neither.
    cbDeleteDirs->setChecked((delDirs & DelSourceSubDirs) != 0);
    cbDelRootDir->setChecked((delDirs & DelSourceRootDirs) != 0);
    resize(sizeHint());
}

qint32 TConfirmDeleteDialog::Choice() const
{
    // The value is built from the boxes alone, so other bits passed to Prepare do not come back.
    return (cbDeleteDirs->isChecked() ? DelSourceSubDirs : 0)
        | (cbDelRootDir->isChecked() ? DelSourceRootDirs : 0);
}

void TConfirmDeleteDialog::done(int result)
{
    // Leaving through QDialog::reject() counts as "No".
    TProgramDialog::done(result == QDialog::Rejected ? int(mrNo) : result);
}

bool TConfirmDeleteDialog::Execute(const QString& Titel, qint32& DelDirs)
{
    Prepare(Titel, DelDirs);
    // Returning before the assignment leaves the caller's bits as they were, even if boxes were
    // changed in the window.
    if (ExecModal() != mrYes)
        return false;
    DelDirs = Choice();
    return true;
}

bool ConfirmSourceDelete(const QString& Titel, qint32& DelDirs)
{
    // The dialog lives for one question; the choice outlasts it only through DelDirs.
    TConfirmDeleteDialog dialog;
    return dialog.Execute(Titel, DelDirs);
}

} // namespace qv
