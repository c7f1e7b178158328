/*
 * Asks for a source folder that can be typed, put together with placeholders or picked by
 * browsing. Execute fills the window through Prepare and writes the caller's string back only on
 * OK. Placeholders are kept as text in the field and are expanded just to find where browsing
 * starts.
 */
#include "task/ui/PhDirDlg.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "controls/PlaceholderDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

TPhDirDialog::TPhDirDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"clip-paste-l"_s, u"doc-open"_s}, parent)
{
    setWindowTitle(_("Select directory to be backed up"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);

    laHint = NewDescriptor(u"laHint"_s, this);
    // One line, so that the height taken off without a caption is known.
    laHint->setWordWrap(false);
    edFolder = new QLineEdit(this);
    edFolder->setObjectName(u"edFolder"_s);
    edFolder->setToolTip(_("Directory to be backed up"));
    edFolder->setMinimumWidth(ScaleToFormPpi(360, this));
    laHint->setBuddy(edFolder);
    // Both buttons become squares as high as the edit field, so the row lines up.
    const int side = edFolder->sizeHint().height();
    bbPlaceholder = NewButton(QString(), u"clip-paste-l"_s, this);
    bbPlaceholder->setObjectName(u"bbPlaceholder"_s);
    bbPlaceholder->setToolTip(_("Insert placeholder"));
    bbPlaceholder->setFixedSize(side, side);
    connect(bbPlaceholder, &QPushButton::clicked, this, &TPhDirDialog::PlaceholderClick);
    bbDirMode = NewButton(QString(), u"doc-open"_s, this);
    bbDirMode->setObjectName(u"bbDirMode"_s);
    bbDirMode->setToolTip(_("Select directory"));
    bbDirMode->setFixedSize(side, side);
    connect(bbDirMode, &QPushButton::clicked, this, &TPhDirDialog::DirModeClick);

    auto* row = new QHBoxLayout;
    row->setSpacing(ScaleToFormPpi(4, this));
    row->addWidget(edFolder, 1);
    row->addWidget(bbPlaceholder);
    row->addWidget(bbDirMode);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->setSpacing(gap);
    main->addWidget(laHint);
    main->addLayout(row);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    // The sample letter gives the caption line its height while the window is measured. Prepare
    // replaces it with the real caption and works from the stored height.
    laHint->setText(u"X"_s);
    FFullHeight = sizeHint().height();
}

void TPhDirDialog::Prepare(QPoint aPos, const QString& aCaption, const QString& dir)
{
    edFolder->setText(dir);
    laHint->setText(aCaption);
    laHint->setVisible(!aCaption.isEmpty());
    int height = FFullHeight;
    // A hidden caption frees its own height and one layout gap. Example: a full height of 130, a
    // caption of 16 and a spacing of 8 leave 106.
    if (aCaption.isEmpty())
        height -= laHint->sizeHint().height() + layout()->spacing();
    // Applies the changed visibility of the caption at once, so that the width taken from the size
    // hint below is current.
    layout()->activate();
    setFixedHeight(height);
    resize(sizeHint().width(), height);
    PositionForm(this, aPos, false);
}

bool TPhDirDialog::Execute(QPoint APos, const QString& ACaption, QString& Dir)
{
    Prepare(APos, ACaption, Dir);
    if (ExecModal() != mrOk)
        return false;
    Dir = edFolder->text();
    return true;
}

void TPhDirDialog::PlaceholderClick()
{
    // An empty result means nothing was chosen and leaves the field alone. Otherwise the
    // placeholder goes in at the cursor and replaces any selected text.
    const QString ph = SelectPlaceholder(BottomRightPos(bbPlaceholder), ptPath, QString());
    if (!ph.isEmpty())
        edFolder->insert(ph);
}

void TPhDirDialog::DirModeClick()
{
    // Expansion works on a copy of the text, so cancelling leaves the placeholders in the field. A
    // picked folder replaces the whole text, including any placeholders in it.
    QString dir = GetExistingParentDir(ExpandPathPlaceholders(edFolder->text()), DefaultSourceDir);
    if (BrowseDirectory(_("Select directory to be backed up"), true, true, DefaultSourceDir, dir))
        edFolder->setText(WithoutTrailingDelimiter(dir));
}

bool SelectPlaceholderDir(QPoint APos, const QString& ACaption, QString& Dir)
{
    TPhDirDialog dialog;
    return dialog.Execute(APos, ACaption, Dir);
}

} // namespace qv
