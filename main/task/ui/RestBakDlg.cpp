/*
 * Edits how security copies are recognized when a backup is restored, verified or cleaned up. One
 * panel covers copies made on backup and the other those made on synchronization, both with a
 * directory prefix, a file suffix and two switches. Execute fills the controls through Prepare,
 * and TakeValues writes them to the caller's records only after OK. An import changes just the
 * text fields of the open window, so Cancel discards it too.
 */
#include "task/ui/RestBakDlg.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/WinUtilsUi.h"
#include "controls/RadioGroup.h"
#include "platform/Gettext.h"
#include "task/SecCopies.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Ignore is item 0 and Include is item 1. Prepare and TakeValues rely on this order when they turn
// a set into an index and back.
TRadioGroup* IgnoreInclude(const QString& caption, const char* name, QWidget* parent)
{
    auto* g = new TRadioGroup(caption, parent);
    g->setObjectName(QLatin1String(name));
    g->SetItems({_("Ignore"), _("Include")});
    g->SetColumns(2);
    g->SetItemIndex(0);
    return g;
}

QLineEdit* NamedEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// The caption is also the exact text that is appended, which is why callers pass it untranslated.
// The edit field is the context of the connection, so the connection ends when the field is
// destroyed.
QPushButton* AppendButton(const QString& text, const QString& hint, QLineEdit* edit,
                          QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, edit, [edit, text] { AppendToEdit(*edit, text); });
    return b;
}

// Arranges controls that the caller has already created and adds the placeholder buttons, which
// all act on the suffix field and not on the prefix.
QWidget* PanelOf(QGroupBox* box, TRadioGroup* dirs, TRadioGroup* files, QLineEdit* prefix,
                 QLineEdit* suffix, bool history)
{
    auto* form = new QFormLayout;
    form->addRow(_("Directory prefix"), prefix);
    form->addRow(_("Filename suffix"), suffix);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(
        AppendButton(u"%fdate%"_s, _("Insert placeholder for file timestamp"), suffix, box));
    buttons->addWidget(
        AppendButton(u"%bdate%"_s, _("Insert placeholder for backup date"), suffix, box));
    buttons->addWidget(
        AppendButton(u"%btime%"_s, _("Insert placeholder for backup time"), suffix, box));
    // The history placeholder is offered for the backup panel only; the constructor passes false
    // for synchronization.
    if (history)
        buttons->addWidget(AppendButton(u"-#"_s, _("Insert placeholder for history"), suffix, box));
    auto* v = new QVBoxLayout(box);
    v->addWidget(dirs);
    v->addWidget(files);
    v->addLayout(form);
    v->addLayout(buttons);
    return box;
}

} // namespace

TRestBakDialog::TRestBakDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    SetHintsFollowSetting(true);
    gbBak = new QGroupBox(_("Security copies created on backup"), this);
    gbBak->setObjectName(u"gbBak"_s);
    rgBakDir = IgnoreInclude(_("Directories with matching prefix"), "rgBakDir", gbBak);
    rgBakFile = IgnoreInclude(_("Files with matching suffix"), "rgBakFile", gbBak);
    edtBakPrefix = NamedEdit("edtBakPrefix", gbBak);
    edtBakSuffix = NamedEdit("edtBakSuffix", gbBak);
    PanelOf(gbBak, rgBakDir, rgBakFile, edtBakPrefix, edtBakSuffix, true);
    gbSync = new QGroupBox(_("Security copies created on synchronization"), this);
    gbSync->setObjectName(u"gbSync"_s);
    rgSyncDir = IgnoreInclude(_("Directories with matching prefix"), "rgSyncDir", gbSync);
    rgSyncFile = IgnoreInclude(_("Files with matching suffix"), "rgSyncFile", gbSync);
    edtSyncPrefix = NamedEdit("edtSyncPrefix", gbSync);
    edtSyncSuffix = NamedEdit("edtSyncSuffix", gbSync);
    PanelOf(gbSync, rgSyncDir, rgSyncFile, edtSyncPrefix, edtSyncSuffix, false);
    laHint = new QLabel(this);
    laHint->setObjectName(u"laHint"_s);
    laHint->setWordWrap(true);
    btnImport = new QPushButton(_("Import"), this);
    btnImport->setObjectName(u"btnImport"_s);
    btnImport->setToolTip(_("Import settings from backup task"));
    // Import is not a default button, so Enter in one of the fields does not open the file dialog.
    btnImport->setAutoDefault(false);
    connect(btnImport, &QPushButton::clicked, this, &TRestBakDialog::ImportClick);
    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* panels = new QHBoxLayout;
    panels->addWidget(gbBak);
    panels->addWidget(gbSync);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(laHint, 1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnImport);
    auto* main = new QVBoxLayout(this);
    main->addLayout(panels);
    main->addLayout(bottom);
    // Ties the window to its size hint, so it shrinks when Prepare hides the switches and can't be
    // resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TRestBakDialog::Prepare(TAction aAction, const QString& aTitle, const TSecSettings& bakSec,
                             const TSecSettings& syncSec, const QString& buTask)
{
    setWindowTitle(aTitle);
    // Kept for ImportClick, which uses it to choose the starting folder and file.
    BuJobName = buTask;
    // Actions other than restore and verify get the clean-up text.
    laHint->setText(aAction == taRestore
                        ? _("Specify the same settings used for the backup to be restored.")
                        : aAction == taVerify
                        ? _("Specify the same settings used for the backup to be verified.")
                        : _("Specify the same settings used for the backup to be cleaned up."));
    // For a verify the switches are hidden but still filled below and read back by TakeValues, so
    // the directory and file flags come through unchanged.
    for (TRadioGroup* g : {rgBakDir, rgBakFile, rgSyncDir, rgSyncFile})
        g->setVisible(aAction != taVerify);
    // Example: a set holding just ssDirs puts the directory switch on Include and the file switch
    // on Ignore.
    rgBakDir->SetItemIndex(bakSec.Selection.Contains(ssDirs) ? 1 : 0);
    rgBakFile->SetItemIndex(bakSec.Selection.Contains(ssFiles) ? 1 : 0);
    rgSyncDir->SetItemIndex(syncSec.Selection.Contains(ssDirs) ? 1 : 0);
    rgSyncFile->SetItemIndex(syncSec.Selection.Contains(ssFiles) ? 1 : 0);
    edtBakPrefix->setText(bakSec.DirPrefix);
    edtBakSuffix->setText(bakSec.FileSuffix);
    edtSyncPrefix->setText(syncSec.DirPrefix);
    edtSyncSuffix->setText(syncSec.FileSuffix);
}

void TRestBakDialog::TakeValues(TSecSettings& bakSec, TSecSettings& syncSec) const
{
    // Builds a new set from two switches instead of changing the old one, so a flag that was
    // switched off is really gone. Any index other than 1, including no choice, counts as Ignore.
    // Example: indexes 1 and 0 give a set with just ssDirs.
    const auto selection = [](TRadioGroup* dirs, TRadioGroup* files) {
        TSecSelections s;
        if (dirs->ItemIndex() == 1)
            s.Include(ssDirs);
        if (files->ItemIndex() == 1)
            s.Include(ssFiles);
        return s;
    };
    bakSec.Selection = selection(rgBakDir, rgBakFile);
    // Prefix and suffix are taken as typed, without trimming or checking.
    bakSec.DirPrefix = edtBakPrefix->text();
    bakSec.FileSuffix = edtBakSuffix->text();
    syncSec.Selection = selection(rgSyncDir, rgSyncFile);
    syncSec.DirPrefix = edtSyncPrefix->text();
    syncSec.FileSuffix = edtSyncSuffix->text();
}

bool TRestBakDialog::Execute(TAction aAction, const QString& aTitle, TSecSettings& bakSec,
                             TSecSettings& syncSec, const QString& buTask)
{
    Prepare(aAction, aTitle, bakSec, syncSec, buTask);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(bakSec, syncSec);
    return true;
}

void TRestBakDialog::ImportFrom(const QString& taskFile)
{
    // Reads into local records and touches the fields only afterwards, so an exception while
    // reading leaves the window as it was. The switches are not taken over from the task and keep
    // the user's choice.
    TSecSettings bak, sync;
    const auto ini = TUnicodeIniFile::CreateForRead(taskFile);
    ReadTaskSecSettings(*ini, bak, sync);
    edtBakPrefix->setText(bak.DirPrefix);
    edtBakSuffix->setText(bak.FileSuffix);
    edtSyncPrefix->setText(sync.DirPrefix);
    edtSyncSuffix->setText(sync.FileSuffix);
}

void TRestBakDialog::ImportClick()
{
    QFileDialog dialog(this, _("Import settings from backup task"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(u"buj"_s);
    QStringList filters;
    // The extension is put in after translation, so a translated text must keep its %s.
    // Untranslated, the result is "Backup tasks|*.buj|all|*.*", pairs of a name and a pattern.
    SetFileTypes(filters,
                 _("Backup tasks|*.%s").replace(u"%s"_s, u"buj"_s) + u"|"_s + _("all|*.*"));
    dialog.setNameFilters(filters);
    // Without a task name the dialog starts in the active task folder. Otherwise it opens in the
    // folder of that task with its file already selected.
    if (BuJobName.isEmpty()) {
        dialog.setDirectory(ActiveTaskDir);
    } else {
        dialog.setDirectory(QFileInfo(BuJobName).absolutePath());
        dialog.selectFile(BuJobName);
    }
    // ExistingFile mode allows a single file, so the first entry is the whole selection.
    // Cancelling changes nothing.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ImportFrom(dialog.selectedFiles().first());
}

bool EditRestBakSettings(TAction aAction, const QString& aTitle, TSecSettings& bakSec,
                         TSecSettings& syncSec, const QString& buTask)
{
    // A new dialog for each call, so no import or typed text carries over to the next one.
    TRestBakDialog dialog;
    return dialog.Execute(aAction, aTitle, bakSec, syncSec, buTask);
}

} // namespace qv
