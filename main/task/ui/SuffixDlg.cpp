/*
 * Runs two modal dialogs that edit a TSecSettings in place: how older versions are named, placed
 * and counted during backups, and how items to be deleted by synchronization are renamed or moved.
 * Execute calls Prepare, which turns the settings into widget states, then shows the window and,
 * on mrOk, has TakeValues read the widgets back. In between, the widgets hold the choice, and
 * signal handlers keep them consistent with each other. The unnamed namespace builds the rows that
 * both dialogs share.
 */
#include "task/ui/SuffixDlg.h"

#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString FDate = u"%fdate%"_s;
const QString BDate = u"%bdate%"_s;
const QString BTime = u"%btime%"_s;

template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A button that appends its placeholder to Edit and puts the caret after it.
QPushButton* PlaceholderButton(const QString& text, const QString& hint, QLineEdit* edit,
                               const char* name, QWidget* parent)
{
    auto* b = Named(new QPushButton(text, parent), name);
    b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default, so without this Enter could insert a placeholder
    // instead of confirming the dialog.
    b->setAutoDefault(false);
    // With the edit as context object the connection ends when the edit is destroyed, so the
    // lambda cannot use a dangling pointer.
    QObject::connect(b, &QPushButton::clicked, edit, [edit, text] { AppendToEdit(*edit, text); });
    return b;
}

QLineEdit* Edit(const QString& hint, const char* name, QWidget* parent)
{
    auto* e = Named(new QLineEdit(parent), name);
    e->setPlaceholderText(hint);
    return e;
}

struct TDateButtons
{
    QPushButton* FileDate;
    QPushButton* BuDate;
    QPushButton* BuTime;
};

// The placeholder buttons of a suffix edit, in Row of Layout from the second column on.
TDateButtons AddDateButtons(QGridLayout* layout, int row, QLineEdit* edit,
                            const QString& fileDateHint, const char* fileDateName,
                            const char* buDateName, const char* buTimeName, QWidget* parent)
{
    const TDateButtons b{
        PlaceholderButton(FDate, fileDateHint, edit, fileDateName, parent),
        PlaceholderButton(BDate, _("Insert placeholder for backup date"), edit, buDateName, parent),
        PlaceholderButton(BTime, _("Insert placeholder for backup time"), edit, buTimeName, parent),
    };
    layout->addWidget(b.FileDate, row, 1);
    layout->addWidget(b.BuDate, row, 2);
    layout->addWidget(b.BuTime, row, 3);
    return b;
}

// QSpinBox pulls a value outside the range to the nearest limit: with 1 to 99 a stored count of 0
// is shown as 1, and TakeValues writes 1 back.
QSpinBox* Spin(int min, int max, const char* name, QWidget* parent)
{
    auto* s = Named(new QSpinBox(parent), name);
    s->setRange(min, max);
    return s;
}

// Letter case does not matter, so "x%BDATE%" typed by hand counts like the text a button inserts.
bool HasDatePlaceholder(const QString& s)
{
    return s.contains(FDate, Qt::CaseInsensitive) || s.contains(BDate, Qt::CaseInsensitive)
        || s.contains(BTime, Qt::CaseInsensitive);
}

QString TrimLeading(QString s, QChar c)
{
    while (s.startsWith(c))
        s.remove(0, 1);
    return s;
}

// The location choices both dialogs share, with the prefix row at PrefixRow.
struct TLocationControls
{
    QRadioButton* Org;
    QRadioButton* Dir;
    QRadioButton* SepDir;
    QRadioButton* Root;
    QCheckBox* SepDrives;
    QLabel* PrefixLabel;
    QLineEdit* Prefix;
    QLineEdit* Suffix;
    QGridLayout* Layout;
};

// SepDrives is created here but not placed; the caller must add it to Layout. The radio buttons
// fill rows 0 to 3 of column 0, and prefixRow must lie below the check boxes in column 1: the
// backup dialog has them in rows 3 and 4 and passes 5, the synchronization dialog has one in row 3
// and passes 4.
TLocationControls NewLocationControls(QGroupBox* box, const char* labelName, int prefixRow)
{
    TLocationControls c {};
    c.Org = Named(new QRadioButton(_("Leave in original directory"), box), "rbOrg");
    c.Dir = Named(new QRadioButton(_("Move to subdirectory"), box), "rbDir");
    c.SepDir = Named(new QRadioButton(_("Move to separate directory"), box), "rbSepDir");
    c.Root = Named(new QRadioButton(_("Move to subdirectory in root"), box), "rbRoot");
    c.Org->setChecked(true);
    c.SepDrives = Named(new QCheckBox(_("Separated by drive"), box), "cbSepDrives");
    c.PrefixLabel = Named(new QLabel(_("Directory prefix:"), box), labelName);
    c.Prefix = Edit(_("Prefix"), "edPrefix", box);
    c.Suffix = Named(new QLineEdit(box), "edtDir");
    c.Suffix->setReadOnly(true);
    c.Layout = new QGridLayout(box);
    int row = 0;
    for (QRadioButton* rb : {c.Org, c.Dir, c.SepDir, c.Root})
        c.Layout->addWidget(rb, row++, 0);
    c.Layout->addWidget(c.PrefixLabel, prefixRow, 0);
    auto* prefix = new QHBoxLayout;
    prefix->addWidget(c.Prefix);
    prefix->addWidget(c.Suffix);
    c.Layout->addLayout(prefix, prefixRow, 1);
    return c;
}

} // namespace

TSuffixDialog::TSuffixDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Security copies during backups"));
    SetHintsFollowSetting(true);
    gbFiles = Named(new QGroupBox(_("Rename older file versions"), this), "gbFiles");
    edtSuffix = Edit(_("Suffix"), "edtSuffix", gbFiles);
    auto* fl = new QGridLayout(gbFiles);
    const TDateButtons fileButtons
        = AddDateButtons(fl, 1, edtSuffix, _("Insert placeholder for file timestamp"),
                         "btnFileDate", "btnBuDate", "btnBuTime", gbFiles);
    btnFileDate = fileButtons.FileDate;
    btnBuDate = fileButtons.BuDate;
    btnBuTime = fileButtons.BuTime;
    fl->addWidget(new QLabel(_("Filename suffix:"), gbFiles), 0, 0);
    fl->addWidget(edtSuffix, 0, 1, 1, 3);

    gbLocation = Named(new QGroupBox(_("Location for older file versions"), this), "gbLocation");
    const TLocationControls loc = NewLocationControls(gbLocation, "laDir", 5);
    rbOrg = loc.Org;
    rbDir = loc.Dir;
    rbSepDir = loc.SepDir;
    rbRoot = loc.Root;
    cbSepDrives = loc.SepDrives;
    laDir = loc.PrefixLabel;
    edPrefix = loc.Prefix;
    edtDir = loc.Suffix;
    cbUseBuDate = Named(new QCheckBox(_("Separated by backup date"), gbLocation), "cbUseBuDate");
    loc.Layout->addWidget(cbUseBuDate, 3, 1);
    loc.Layout->addWidget(cbSepDrives, 4, 1);
    // clicked is not sent by setChecked, so Prepare can select a location without starting
    // LocationClick, but must then set the dependent widgets itself.
    for (QRadioButton* rb : {rbOrg, rbDir, rbSepDir, rbRoot})
        connect(rb, &QRadioButton::clicked, this, &TSuffixDialog::LocationClick);
    // toggled is also sent when code changes the box, which is why UseBuDateClick tests FPreparing
    // and why LocationClick can leave the date mode just by unticking it.
    connect(cbUseBuDate, &QCheckBox::toggled, this, &TSuffixDialog::UseBuDateClick);

    gbAge = Named(new QGroupBox(_("Maximum age of older versions"), this), "gbAge");
    udAge = Spin(0, 999, "udAge", gbAge);
    auto* al = new QGridLayout(gbAge);
    al->addWidget(udAge, 0, 0);
    al->addWidget(new QLabel(_("weeks"), gbAge), 0, 1);
    al->addWidget(new QLabel(_("Set to 0 to retain all older versions"), gbAge), 1, 0, 1, 2);

    gbHistory = Named(new QGroupBox(_("History copies"), this), "gbHistory");
    udMaxCounter = Spin(1, 99, "udMaxCounter", gbHistory);
    udMinCounter = Spin(1, 99, "udMinCounter", gbHistory);
    udMaxCounter->setToolTip(_("Number of legacy copies to be kept"));
    udMinCounter->setToolTip(_("Number of legacy copies to be kept"));
    laMaxCounter = new QLabel(_("Maximum number:"), gbHistory);
    laMinCounter = new QLabel(_("Minimum number:"), gbHistory);
    auto* hl = new QGridLayout(gbHistory);
    hl->addWidget(laMaxCounter, 0, 0);
    hl->addWidget(udMaxCounter, 0, 1);
    hl->addWidget(laMinCounter, 1, 0);
    hl->addWidget(udMinCounter, 1, 1);
    auto* note = new QLabel(
        _("For automatic history copies no placeholders are allowed, use a fixed suffix."),
        gbHistory);
    note->setWordWrap(true);
    hl->addWidget(note, 2, 0, 1, 2);
    connect(udAge, &QSpinBox::valueChanged, this, &TSuffixDialog::UpdateCounters);
    connect(udMaxCounter, &QSpinBox::valueChanged, this, &TSuffixDialog::UpdateCounters);
    connect(udMinCounter, &QSpinBox::valueChanged, this, &TSuffixDialog::UpdateCounters);
    connect(edtSuffix, &QLineEdit::textChanged, this, &TSuffixDialog::SuffixChange);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(gbFiles);
    main->addWidget(gbLocation);
    main->addWidget(gbAge);
    main->addWidget(gbHistory);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    // The window follows the size its layout asks for, so it shrinks and grows as the handlers
    // hide and show groups.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Works in two stages: while FPreparing is set the change handlers return at once, so none acts on
// half-filled widgets; afterwards they are called by hand on the complete state.
void TSuffixDialog::Prepare(TBakOptions options, bool sepDrives, TSecSettings& bakSec)
{
    FPreparing = true;
    edtDir->setText(bakSec.DirSuffix);
    gbAge->setVisible(options != boFTP);
    rbSepDir->setVisible(options == boDefault);
    rbRoot->setVisible(options == boDefault);
    // Relies on the order of the enum: a mode after sdSubDir is replaced by it, in line with the
    // two radio buttons hidden for boFTP.
    if (options == boFTP && bakSec.DirMode > sdSubDir)
        bakSec.DirMode = sdSubDir;
    edPrefix->setText(bakSec.DirPrefix);
    btnFileDate->setVisible(options != boZip);
    btnBuDate->setVisible(options != boZip);
    btnBuTime->setVisible(options != boZip);
    if (!sepDrives && bakSec.DirMode == sdRootDrive)
        bakSec.DirMode = sdRootDir;
    FSepDrives = sepDrives;
    // Both modes appear as rbRoot plus check boxes. For sdRootDate the drive box is ticked but
    // locked, the state UseBuDateClick also produces; for sdRootDrive the user may untick it.
    if (bakSec.DirMode == sdRootDate || bakSec.DirMode == sdRootDrive) {
        rbRoot->setChecked(true);
        cbUseBuDate->setVisible(true);
        cbUseBuDate->setChecked(bakSec.DirMode == sdRootDate);
        cbSepDrives->setVisible(sepDrives);
        cbSepDrives->setEnabled(bakSec.DirMode == sdRootDrive);
        cbSepDrives->setChecked(true);
    } else {
        cbUseBuDate->setVisible(false);
        cbSepDrives->setVisible(false);
        cbSepDrives->setEnabled(true);
        cbSepDrives->setChecked(false);
        QRadioButton* rb = bakSec.DirMode == sdSubDir ? rbDir
            : bakSec.DirMode == sdSepDir              ? rbSepDir
            : bakSec.DirMode == sdRootDir             ? rbRoot
                                                      : rbOrg;
        rb->setChecked(true);
    }
    const bool org = rbOrg->isChecked();
    edPrefix->setVisible(!org);
    edtDir->setVisible(!org);
    laDir->setVisible(!org);
    QString suffix = bakSec.FileSuffix;
    // Takes off the ending that TakeValues adds for numbered copies, so "bak-#" is shown as "bak".
    // The # signs must go first, as the hyphen stands before them.
    if (bakSec.MaxHist >= 2) {
        while (suffix.endsWith(u'#'))
            suffix.chop(1);
        while (suffix.endsWith(u'-'))
            suffix.chop(1);
    }
    edtSuffix->setText(suffix);
    udMaxCounter->setValue(bakSec.MaxHist);
    udMinCounter->setValue(bakSec.MinHist);
    udAge->setValue(bakSec.AgeInWeeks);
    FPreparing = false;
    // Called only for sdRootDate, because the other branch of UseBuDateClick unticks cbSepDrives
    // and would turn a stored sdRootDrive into sdRootDir.
    if (bakSec.DirMode == sdRootDate)
        UseBuDateClick();
    UpdateCounters();
    SuffixChange();
}

// An empty suffix is refused only with rbOrg, where the copy stays beside the file and needs a
// different name. A suffix that is not empty has to pass IsValidFileName for every location.
bool TSuffixDialog::Validate()
{
    const QString s = edtSuffix->text();
    if ((s.isEmpty() && rbOrg->isChecked()) || (!s.isEmpty() && !IsValidFileName(s))) {
        ErrorDialog(_("Invalid suffix for backup copies!"));
        edtSuffix->setFocus();
        return false;
    }
    return true;
}

void TSuffixDialog::TakeValues(TSecSettings& bakSec) const
{
    bakSec.MaxHist = udMaxCounter->value();
    bakSec.MinHist = udMinCounter->value();
    const QString s = edtSuffix->text();
    // Below two copies the suffix is stored as typed. From two on, leading dots are dropped and
    // "-#" is added: ".bak" with a maximum of 3 gives "bak-#", and an empty edit gives "#".
    if (bakSec.MaxHist < 2) {
        bakSec.FileSuffix = s;
    } else {
        const QString t = TrimLeading(s, u'.');
        bakSec.FileSuffix = t.isEmpty() ? u"#"_s : t + u"-#"_s;
    }
    bakSec.AgeInWeeks = udAge->value();
    if (rbDir->isChecked()) {
        bakSec.DirMode = sdSubDir;
    } else if (rbSepDir->isChecked()) {
        bakSec.DirMode = sdSepDir;
    } else if (rbRoot->isChecked()) {
        // The date box is tested first because it keeps cbSepDrives ticked, which would otherwise
        // give sdRootDrive. The suffix is cleared because a hidden maximum of 2 or more has just
        // made it "#".
        if (cbUseBuDate->isChecked()) {
            bakSec.DirMode = sdRootDate;
            bakSec.FileSuffix.clear();
        } else {
            bakSec.DirMode = cbSepDrives->isChecked() ? sdRootDrive : sdRootDir;
        }
    } else {
        bakSec.DirMode = sdNone;
    }
    // With a directory in use the prefix is taken even when empty. With sdNone its edit is hidden,
    // so the stored prefix stays and only an empty one gets the default.
    if (bakSec.DirMode != sdNone)
        bakSec.DirPrefix = edPrefix->text();
    else if (bakSec.DirPrefix.isEmpty())
        bakSec.DirPrefix = ProgramSettings.SecCopySettings.BakPrefix;
}

bool TSuffixDialog::Execute(TBakOptions options, bool sepDrives, TSecSettings& bakSec)
{
    Prepare(options, sepDrives, bakSec);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(bakSec);
    return true;
}

// Only mrOk is checked, so the dialog can be cancelled whatever the suffix is, and Execute reaches
// TakeValues only after Validate has passed.
void TSuffixDialog::done(int result)
{
    // The window stays open on an unusable suffix.
    if (result == mrOk && !Validate())
        return;
    TProgramDialog::done(result);
}

// If cbUseBuDate was ticked, unticking it runs UseBuDateClick, which shows the hidden groups again
// and enables the drive box. The drive box is therefore set last, so that the state chosen here
// wins.
void TSuffixDialog::LocationClick()
{
    const bool org = rbOrg->isChecked();
    const bool root = rbRoot->isChecked();
    edPrefix->setVisible(!org);
    edtDir->setVisible(!org);
    laDir->setVisible(!org);
    cbUseBuDate->setVisible(root);
    cbUseBuDate->setChecked(false);
    if (edtSuffix->text().isEmpty())
        edtSuffix->setText(ProgramSettings.SecCopySettings.BakSuffix);
    cbSepDrives->setVisible(root && FSepDrives);
    cbSepDrives->setEnabled(root);
    cbSepDrives->setChecked(false);
}

// In date mode TakeValues stores an empty suffix, so the edit is emptied and its group hidden, and
// the drive box is ticked and locked. Leaving the mode unlocks and unticks the box and fills an
// empty suffix with the default.
void TSuffixDialog::UseBuDateClick()
{
    if (FPreparing)
        return;
    const bool byDate = cbUseBuDate->isChecked();
    gbFiles->setVisible(!byDate);
    gbHistory->setVisible(!byDate);
    if (byDate) {
        cbSepDrives->setChecked(true);
        cbSepDrives->setEnabled(false);
        edtSuffix->clear();
        gbAge->setTitle(_("Maximum age of backup"));
    } else {
        cbSepDrives->setEnabled(true);
        cbSepDrives->setChecked(false);
        if (edtSuffix->text().isEmpty())
            edtSuffix->setText(ProgramSettings.SecCopySettings.BakSuffix);
        gbAge->setTitle(_("Maximum age of older versions"));
    }
}

// Keeps numbering and placeholders apart: from a maximum of 2 on, the placeholder buttons are
// locked. The minimum can be edited only when the maximum is above 1 and an age is set, since age
// 0 retains all older versions.
void TSuffixDialog::UpdateCounters()
{
    if (FPreparing)
        return;
    const bool age = udAge->value() > 0;
    if (udMaxCounter->value() <= 1) {
        btnBuDate->setEnabled(true);
        btnBuTime->setEnabled(true);
        btnFileDate->setEnabled(rbSepDir->isVisible());
        udMinCounter->setEnabled(false);
        laMinCounter->setEnabled(false);
    } else {
        btnFileDate->setEnabled(false);
        btnBuDate->setEnabled(false);
        btnBuTime->setEnabled(false);
        // In date mode the edit is empty on purpose and must not be refilled.
        if (edtSuffix->text().isEmpty() && !cbUseBuDate->isChecked())
            edtSuffix->setText(ProgramSettings.SecCopySettings.BakSuffix);
        udMinCounter->setEnabled(age);
        laMinCounter->setEnabled(age);
    }
    // Lowering the limit pulls the minimum along: with maximum 5 and minimum 4, setting the
    // maximum to 2 makes both 2. The resulting valueChanged runs this method again, which then
    // finds nothing to change and ends.
    udMinCounter->setMaximum(udMaxCounter->value());
}

// The counterpart of UpdateCounters: a placeholder in the suffix locks the maximum, so numbering
// cannot be switched on beside it.
void TSuffixDialog::SuffixChange()
{
    if (FPreparing)
        return;
    const bool plain = !HasDatePlaceholder(edtSuffix->text());
    udMaxCounter->setEnabled(plain);
    laMaxCounter->setEnabled(plain);
}

TSyncSuffixDialog::TSyncSuffixDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Security copies during synchronization"));
    SetHintsFollowSetting(true);
    gbDirs = Named(new QGroupBox(_("Rename directories to be deleted"), this), "gbDirs");
    laPrefix = Named(new QLabel(_("Prefix"), gbDirs), "laPrefix");
    edPrefix1 = Edit(_("Prefix"), "edPrefix1", gbDirs);
    edDirSuffix = Edit(_("Suffix"), "edDirSuffix", gbDirs);
    auto* dl = new QGridLayout(gbDirs);
    const TDateButtons dirButtons
        = AddDateButtons(dl, 2, edDirSuffix, _("Insert placeholder for directory timestamp"),
                         "btnDirDate", "btnBuDirDate", "btnBuDirTime", gbDirs);
    btnDirDate = dirButtons.FileDate;
    btnBuDirDate = dirButtons.BuDate;
    btnBuDirTime = dirButtons.BuTime;
    dl->addWidget(laPrefix, 0, 0);
    dl->addWidget(edPrefix1, 0, 1, 1, 3);
    dl->addWidget(Named(new QLabel(_("Suffix"), gbDirs), "laDirSuffix"), 1, 0);
    dl->addWidget(edDirSuffix, 1, 1, 1, 3);

    gbFiles = Named(new QGroupBox(_("Rename files to be deleted"), this), "gbFiles");
    edtSuffix = Edit(_("Suffix"), "edtSuffix", gbFiles);
    auto* fl = new QGridLayout(gbFiles);
    const TDateButtons fileButtons
        = AddDateButtons(fl, 1, edtSuffix, _("Insert placeholder for file timestamp"),
                         "btnFileDate", "btnBuDate", "btnBuTime", gbFiles);
    btnFileDate = fileButtons.FileDate;
    btnBuDate = fileButtons.BuDate;
    btnBuTime = fileButtons.BuTime;
    fl->addWidget(Named(new QLabel(_("Suffix"), gbFiles), "laSuffix"), 0, 0);
    fl->addWidget(edtSuffix, 0, 1, 1, 3);

    gbLocation = Named(new QGroupBox(_("Location for files and directories to be deleted"), this),
                       "gbLocation");
    const TLocationControls loc = NewLocationControls(gbLocation, "laDirPrefix", 4);
    rbOrg = loc.Org;
    rbDir = loc.Dir;
    rbSepDir = loc.SepDir;
    rbRoot = loc.Root;
    cbSepDrives = loc.SepDrives;
    laDirPrefix = loc.PrefixLabel;
    edPrefix = loc.Prefix;
    edtDir = loc.Suffix;
    loc.Layout->addWidget(cbSepDrives, 3, 1);
    // The drive box is unticked on each click, so a tick hidden by leaving rbRoot does not come
    // back with it.
    for (QRadioButton* rb : {rbOrg, rbDir, rbSepDir, rbRoot})
        connect(rb, &QRadioButton::clicked, this, [this] {
            UpdateView();
            cbSepDrives->setChecked(false);
        });
    // One value shown in two places.
    connect(edPrefix, &QLineEdit::textEdited, edPrefix1, &QLineEdit::setText);
    // textEdited is sent for the user's edits but not for setText, so the two connections cannot
    // set each other off in a circle. Prepare therefore has to fill both edits.
    connect(edPrefix1, &QLineEdit::textEdited, edPrefix, &QLineEdit::setText);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(gbDirs);
    main->addWidget(gbFiles);
    main->addWidget(gbLocation);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Shows the prefix in one place only: in the directory group when items stay where they are,
// otherwise beside the directory suffix. It reads FSepDrives, so Prepare must set that before
// calling it.
void TSyncSuffixDialog::UpdateView()
{
    const bool org = rbOrg->isChecked();
    edPrefix->setVisible(!org);
    edtDir->setVisible(!org);
    laDirPrefix->setVisible(!org);
    edPrefix1->setVisible(org);
    laPrefix->setVisible(org);
    if (org && edtSuffix->text().isEmpty())
        edtSuffix->setText(ProgramSettings.SecCopySettings.SyncSuffix);
    cbSepDrives->setVisible(rbRoot->isChecked() && FSepDrives);
}

// Needs no guard like FPreparing, because the handlers here react to clicks and typing, not to
// values set by code. A change made to syncSec.DirMode here remains after Cancel.
void TSyncSuffixDialog::Prepare(bool isFtp, bool sepDrives, TSecSettings& syncSec)
{
    edtDir->setText(ProgramSettings.SecCopySettings.SyncSuffix);
    if (isFtp) {
        rbSepDir->setVisible(false);
        rbRoot->setVisible(false);
        btnDirDate->setEnabled(false);
        btnFileDate->setEnabled(false);
        if (syncSec.DirMode == sdSepDir)
            syncSec.DirMode = sdSubDir;
    }
    if (!sepDrives && syncSec.DirMode == sdRootDrive)
        syncSec.DirMode = sdRootDir;
    FSepDrives = sepDrives;
    if (syncSec.DirMode == sdRootDrive) {
        rbRoot->setChecked(true);
        cbSepDrives->setVisible(true);
        cbSepDrives->setChecked(true);
    } else {
        cbSepDrives->setChecked(false);
        QRadioButton* rb = syncSec.DirMode == sdSubDir ? rbDir
            : syncSec.DirMode == sdSepDir              ? rbSepDir
            : syncSec.DirMode == sdRootDir             ? rbRoot
                                                       : rbOrg;
        rb->setChecked(true);
    }
    edPrefix1->setText(syncSec.DirPrefix);
    edPrefix->setText(syncSec.DirPrefix);
    edDirSuffix->setText(syncSec.DirSuffix);
    edtSuffix->setText(syncSec.FileSuffix);
    UpdateView();
}

void TSyncSuffixDialog::TakeValues(TSecSettings& syncSec) const
{
    if (rbDir->isChecked())
        syncSec.DirMode = sdSubDir;
    else if (rbSepDir->isChecked())
        syncSec.DirMode = sdSepDir;
    else if (rbRoot->isChecked())
        syncSec.DirMode = cbSepDrives->isChecked() ? sdRootDrive : sdRootDir;
    else
        syncSec.DirMode = sdNone;
    // ".del" is stored as "del", and "." alone becomes empty. UpdateView fills an empty suffix
    // only when it runs, so for sdNone the default is needed again here in case the user cleared
    // the edit later.
    syncSec.FileSuffix = TrimLeading(edtSuffix->text(), u'.');
    if (syncSec.DirMode == sdNone && syncSec.FileSuffix.isEmpty())
        syncSec.FileSuffix = ProgramSettings.SecCopySettings.SyncSuffix;
    syncSec.DirPrefix = edPrefix->text().isEmpty() ? ProgramSettings.SecCopySettings.SyncPrefix
                                                   : edPrefix->text();
    syncSec.DirSuffix = edDirSuffix->text();
}

bool TSyncSuffixDialog::Execute(bool isFtp, bool sepDrives, TSecSettings& syncSec)
{
    Prepare(isFtp, sepDrives, syncSec);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(syncSec);
    return true;
}

bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings& bakSec)
{
    // Each call needs a new dialog: Prepare does not show gbFiles and gbHistory again once the
    // date mode has hidden them.
    TSuffixDialog dialog;
    return dialog.Execute(options, sepDrives, bakSec);
}

bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings& syncSec)
{
    TSyncSuffixDialog dialog;
    return dialog.Execute(isFtp, sepDrives, syncSec);
}

} // namespace qv
