#include "task/ui/SelectFilesDlg.h"

#include "base/Prompts.h"
#include "base/TextFilter.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "task/SingleFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

QListWidget* NewFileList(const char* name, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setMinimumSize(ScaleToFormPpi(180, parent), ScaleToFormPpi(220, parent));
    return list;
}

} // namespace

TSelectFilesDialog::TSelectFilesDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"list-add"_s, u"list-rem"_s}, parent)
{
    setWindowTitle(_("Files to be backed up"));
    const int gap = ScaleToFormPpi(8, this);

    lePath = new QLineEdit(this);
    lePath->setObjectName(u"lePath"_s);
    lePath->setReadOnly(true);
    FileListBox = NewFileList("FileListBox", this);
    lbFiles = NewFileList("lbFiles", this);
    btnAdd = NewButton(QString(), u"list-add"_s, this);
    btnAdd->setObjectName(u"btnAdd"_s);
    btnAdd->setToolTip(_("Add selected files"));
    btnRemove = NewButton(QString(), u"list-rem"_s, this);
    btnRemove->setObjectName(u"btnRemove"_s);
    btnRemove->setToolTip(_("Remove selected files"));
    connect(btnAdd, &QPushButton::clicked, this, &TSelectFilesDialog::AddClick);
    connect(FileListBox, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::AddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TSelectFilesDialog::RemoveClick);
    connect(lbFiles, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::RemoveClick);
    cbInvert = new QCheckBox(_("Backup all files except the selected"), this);
    cbInvert->setObjectName(u"cbInvert"_s);

    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    // The chosen names on the left, the folder's files on the right; the two lists share the
    // width equally and the buttons stay centred between them.
    auto* lists = new QGridLayout;
    lists->setHorizontalSpacing(gap);
    lists->addWidget(NewBuddyLabel(_("Selected files:"), lbFiles, this), 0, 0);
    lists->addWidget(NewBuddyLabel(_("Existing files:"), FileListBox, this), 0, 2);
    lists->addWidget(lbFiles, 1, 0);
    lists->addLayout(buttons, 1, 1);
    lists->addWidget(FileListBox, 1, 2);
    lists->setColumnStretch(0, 1);
    lists->setColumnStretch(2, 1);
    lists->setRowStretch(1, 1);

    auto* path = new QHBoxLayout;
    path->addWidget(NewBuddyLabel(_("Directory:"), lePath, this));
    path->addWidget(lePath, 1);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->setSpacing(gap);
    main->addLayout(path);
    main->addLayout(lists, 1);
    main->addWidget(cbInvert);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
}

void TSelectFilesDialog::Prepare(QPoint aPos, const QString& dir, const TTextFilter& aFilter)
{
    FFilter = &aFilter;
    lePath->setText(dir);
    FileListBox->clear();
    // Every file of the folder, also the hidden ones: the backup takes them as well.
    FileListBox->addItems(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System,
                                              QDir::Name | QDir::IgnoreCase));
    cbInvert->setChecked(aFilter.Mode() == fmExclude);
    lbFiles->clear();
    // The text that lets everything pass is what an empty choice becomes: no file is chosen.
    // Each mask is shown as the name it selects and goes back as it was.
    const QString text = aFilter.Filter();
    if (!text.isEmpty() && text != aFilter.MatchAll()) {
        for (const QString& mask : text.split(u'|')) {
            auto* item = new QListWidgetItem(
                aFilter.Regular() ? mask : SingleFileName(mask, FWidens), lbFiles);
            item->setData(Qt::UserRole, mask);
        }
    }
    resize(sizeHint());
    if (aPos.x() < 0 || aPos.y() < 0)
        PositionForm(this, CenterOnMainForm, false);
    else
        PositionForm(this, aPos, false);
}

QString TSelectFilesDialog::SelectedText() const
{
    QStringList names;
    for (int i = 0; i < lbFiles->count(); ++i)
        names << lbFiles->item(i)->data(Qt::UserRole).toString();
    return names.join(u'|');
}

void TSelectFilesDialog::done(int result)
{
    if (result == mrOk) {
        // The names become masks: one the filter refuses keeps the window open, so that the
        // choice is not lost to a filter that lets everything pass. A regular filter takes them
        // as one expression.
        TTextFilter check(true, true);
        if (FFilter)
            check.Assign(*FFilter);
        try {
            check.SetFilter(SelectedText());
        } catch (const EFilterError& e) {
            ErrorDialog(e.Message());
            return;
        }
    }
    TProgramDialog::done(result);
}

bool TSelectFilesDialog::Execute(QPoint APos, const QString& Dir, TTextFilter& AFilter)
{
    FWidens = WidensMasks(AFilter);
    Prepare(APos, Dir, AFilter);
    const int result = ExecModal();
    FFilter = nullptr;
    if (result != mrOk)
        return false;
    try {
        AFilter.SetFilter(SelectedText());
    } catch (const EFilterError& e) {
        ErrorDialog(e.Message());
    }
    AFilter.SetMode(cbInvert->isChecked() ? fmExclude : fmInclude);
    return true;
}

void TSelectFilesDialog::AddClick()
{
    // A mask filter gets each name as the mask that selects that file alone; a regular filter
    // takes the names as they are, as parts of one expression.
    const bool regular = FFilter && FFilter->Regular();
    QStringList refused;
    for (int i = 0; i < FileListBox->count(); ++i) {
        const QListWidgetItem* item = FileListBox->item(i);
        if (!item->isSelected())
            continue;
        const QString name = item->text();
        bool known = false;
        for (int j = 0; j < lbFiles->count() && !known; ++j)
            known = lbFiles->item(j)->text().compare(name, Qt::CaseInsensitive) == 0;
        if (known)
            continue;
        const QString mask = regular ? name : SingleFileMask(name, FWidens);
        if (mask.isEmpty()) {
            refused << name;
            continue;
        }
        auto* chosen = new QListWidgetItem(name, lbFiles);
        chosen->setData(Qt::UserRole, mask);
    }
    if (!refused.isEmpty())
        ErrorDialog(RefusedFileNamesText(refused));
}

void TSelectFilesDialog::RemoveClick()
{
    for (int i = lbFiles->count() - 1; i >= 0; --i)
        if (lbFiles->item(i)->isSelected())
            delete lbFiles->takeItem(i);
}

bool SelectFilesOfDir(const QString& Dir, TTextFilter& AFilter)
{
    return SelectFilesOfDirAt(CenterOnMainForm, Dir, AFilter);
}

bool SelectFilesOfDirAt(QPoint APos, const QString& Dir, TTextFilter& AFilter)
{
    TSelectFilesDialog dialog;
    return dialog.Execute(APos, Dir, AFilter);
}

} // namespace qv
