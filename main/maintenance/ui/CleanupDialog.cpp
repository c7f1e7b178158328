/*
 * Shows a cleanup task as a window of option groups and passes what the user does on to Setup,
 * which holds the options. A click or a changed text goes through Handle into a method of Setup,
 * and Setup reaches the controls through the view registered with SetView, above all with
 * ShowOptions and ApplyControls. Two flags guard this circle: FBusy while the controls are being
 * filled, FRunning while a cleanup works. The controls must all exist before the view is
 * registered, and the view is taken back before the settings are saved. The functions at the end
 * register a factory by which other code gets such a window.
 */
#include "maintenance/ui/CleanupDialog.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "controls/ListDialogs.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/StyledCombo.h"
#include "maintenance/CleanupSettings.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "task/ui/RestBakDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The glyphs of the "dialogs" group the window shows, in the order of their indexes.
const QStringList& Glyphs()
{
    // The list is built once, on the first call. Its order matters: the constructor gives it to
    // the base class and ShowOptions turns an image name into an index in it, so both must see the
    // same sequence.
    static const QStringList glyphs {
        u"documents"_s,  u"net"_s,       u"doc-open"_s, u"doc-save-zip"_s, u"edit"_s,
        u"doc-view"_s,   u"scheduler"_s, u"mail"_s,     u"info-blue"_s,    u"close"_s,
        u"doc-delete"_s, u"security"_s,  u"computer"_s, u"folder-up"_s,    u"list-repl"_s};
    return glyphs;
}

// Setting a text in Qt also drops the selection and the undo history, which would disturb typing
// if every refresh did it.
void ShowText(QLineEdit* edit, const QString& text)
{
    // Only a different text is set: the caret of a field being typed in stays.
    if (edit->text() != text)
        edit->setText(text);
}

// A button of the window known by Name.
TNvButton* NamedButton(TInputDialogBase& dialog, const QString& name, const QString& caption,
                       const QString& icon, const QString& hint, QWidget* parent)
{
    return Named(NewHintedButton(dialog, caption, icon, hint, parent), name);
}

// A column of groups that is never smaller than its floor, but grows with its contents.
class TColumn : public QWidget
{
public:
    using QWidget::QWidget;
    // Starts as Qt's invalid size of -1 by -1, which changes nothing in expandedTo, so the column
    // has its natural size until KeepColumnSizes sets a floor.
    QSize Floor;
    // expandedTo takes the larger value of each direction: contents of 300 x 400 with a floor of
    // 280 x 450 give 300 x 450. Both hints are raised, so a layout neither prefers nor accepts
    // less than the floor.
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(Floor); }
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(Floor); }
};

} // namespace

TTaskDialogKind CleanupDialogKind()
{
    // The %s of the file filter is not filled in here; the extension travels beside it as the
    // first member.
    return {QString::fromLatin1(CleanupTaskExt), _("Cleanup tasks|*.%s"), taCleanup, lkCleanup};
}

// --- TWindowCleanupDialogs

bool TWindowCleanupDialogs::EditTypeList(QPoint pos, QStringList& types,
                                         const QStringList& defaults)
{
    // Receives the text SelectFromList hands out and is dropped on return. The caller gets the
    // bool and whatever was changed in types, which is passed on by reference.
    QString text;
    return SelectFromList(pos, _("Types to be deleted"), _("Type"), QString(),
                          SelectOption(soEdit) | SelectOption(soOrder) | SelectOption(soDelAll)
                              | SelectOption(soNoConfirm),
                          2, tcLower, ListToCommaText(defaults), types, text);
}

bool TWindowCleanupDialogs::EditCleanupBakSettings(const QString& title, TSecSettings& bakSec,
                                                   TSecSettings& syncSec, const QString& buTask)
{
    return EditRestBakSettings(taCleanup, title, bakSec, syncSec, buTask);
}

// --- TCleanupDialog

TCleanupDialog::TCleanupDialog(TRestoreHost* host, QWidget* parent)
    : TInputDialogBase(Glyphs(), parent)
    , FHost(host)
    , FDialogs(this, FHost.Host(), CleanupDialogKind())
{
    setObjectName(u"CleanUpDialog"_s);
    // A dialog without a minimise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // FDialogs was already built from FHost.Host() in the initialiser list, so FHost must be
    // declared before FDialogs in the class. Setup gets the same host.
    Setup.SetHost(&FHost.Host());
    BuildControls();
    // Each column keeps at least the size it has with all its groups shown: a group that the
    // object or the location hides leaves room below the others instead of shrinking the
    // window under the mouse.
    KeepColumnSizes();
    // Connected after building, so values the controls take on while they are created do not reach
    // Setup as if the user had entered them.
    ConnectHandlers();
    Setup.SetDialogs(&FDialogs);
    Setup.SetCleanupDialogs(&FCleanDialogs);
    // ShowOptions, ApplyControls and Corner use the control pointers without a check, so the view
    // may only be registered once BuildControls has run.
    Setup.SetView(this);
    SetCaption(Setup.Caption());
    Setup.Refresh();
}

TCleanupDialog::~TCleanupDialog()
{
    // The pointers lead to this window and its members, which are about to go. With them taken
    // back first, SaveToIni can neither touch the controls nor open a dialog through them.
    Setup.SetView(nullptr);
    Setup.SetDialogs(nullptr);
    Setup.SetCleanupDialogs(nullptr);
    // Settings are written when the window goes.
    Setup.SaveToIni();
}

// Creates the controls, group by group, and leaves the option pages and the lower groups to the
// two methods called at its end. Qt's default tab order follows the order of creation, so moving a
// block also changes how the Tab key walks through the window.
void TCleanupDialog::BuildControls()
{
    // --- "Clean up "
    gbSource = Named(new QGroupBox(_("Clean up "), this), u"gbSource"_s);
    rbDir = Named(new QRadioButton(_("Local or network directory"), gbSource), u"rbDir"_s);
    rbFtp = Named(new QRadioButton(_("FTP remote directory"), gbSource), u"rbFtp"_s);
    // The pages are addressed by number: widget(0) is the page the first NewPage adds and
    // widget(1) that of the second. ShowOptions relies on the same order, with 1 for FTP and 0 for
    // a directory.
    pcBuDir = Named(new QStackedWidget(gbSource), u"pcBuDir"_s);
    QHBoxLayout* dirRow = NewPage(pcBuDir, u"tsDir"_s);
    cbDir = Named(new TStyledComboBox(pcBuDir->widget(0)), u"cbDir"_s);
    cbDir->setEditable(true);
    cbDir->setToolTip(_("Directories"));
    cbDir->setMinimumWidth(300);
    btnTools = NamedButton(*this, u"btnTools"_s, QString(), u"computer"_s,
                           _("Replace mount point by volume name"), pcBuDir->widget(0));
    dirRow->addWidget(cbDir, 1);
    dirRow->addWidget(btnTools);
    QHBoxLayout* ftpRow = NewPage(pcBuDir, u"tsFtp"_s);
    edtFtp = Named(new QLineEdit(pcBuDir->widget(1)), u"edtFtp"_s);
    // The address is only displayed here. ShowOptions fills it in, and no handler listens to this
    // field.
    edtFtp->setReadOnly(true);
    ftpRow->addWidget(edtFtp);
    btnCleanDir = NamedButton(*this, u"btnCleanDir"_s, QString(), u"documents"_s,
                              _("Select directory to be cleaned up"), gbSource);
    // The actions are known only through this local struct, so they are connected here and not in
    // ConnectHandlers. They still go through Handle and are ignored during a run like the buttons.
    const TDriveMenu menu = NewDriveMenu(this);
    pmDest = menu.Menu;
    connect(menu.Account, &QAction::triggered, this,
            [this] { Handle([this] { Setup.BtnAccountClick(); }); });
    connect(menu.Volume, &QAction::triggered, this,
            [this] { Handle([this] { Setup.BtnVolumeClick(); }); });
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(rbDir);
    kindRow->addWidget(rbFtp);
    kindRow->addStretch();
    auto* placeRow = new QHBoxLayout;
    placeRow->addWidget(pcBuDir, 1);
    placeRow->addWidget(btnCleanDir);
    auto* sourceBox = new QVBoxLayout(gbSource);
    sourceBox->addLayout(kindRow);
    sourceBox->addLayout(placeRow);
    GroupOf(gbSource, {rbDir, rbFtp});

    // --- "Delete"
    gbObject = Named(new QGroupBox(_("Delete"), this), u"gbObject"_s);
    rbFiles = Named(new QRadioButton(_("Files"), gbObject), u"rbFiles"_s);
    rbDirs = Named(new QRadioButton(_("Root directories"), gbObject), u"rbDirs"_s);
    rbBakFiles = Named(new QRadioButton(_("Only security backups"), gbObject), u"rbBakFiles"_s);
    auto* objectRow = new QHBoxLayout(gbObject);
    objectRow->addWidget(rbFiles);
    objectRow->addWidget(rbDirs);
    objectRow->addWidget(rbBakFiles);
    objectRow->addStretch();
    GroupOf(gbObject, {rbFiles, rbDirs, rbBakFiles});

    // --- "Types selection"
    gbTypes = Named(new QGroupBox(_("Types selection"), this), u"gbTypes"_s);
    rbAllTypes = Named(new QRadioButton(_("All"), gbTypes), u"rbAllTypes"_s);
    // This and the next control are radio buttons in spite of their prefix: together with
    // rbAllTypes they form one choice of three, sent to Setup as ctAll, ctInclude or ctExclude.
    cbIncludeTypes = Named(new QRadioButton(_("Only these"), gbTypes), u"cbIncludeTypes"_s);
    cbExcludeTypes = Named(new QRadioButton(_("All except"), gbTypes), u"cbExcludeTypes"_s);
    TypenEdit = Named(new QLineEdit(gbTypes), u"TypenEdit"_s);
    TypenBtn = NamedButton(*this, u"TypenBtn"_s, QString(), u"list-repl"_s,
                           _("Edit types selection"), gbTypes);
    UnPackCB = Named(new QCheckBox(_("Examine compressed single files"), gbTypes), u"UnPackCB"_s);
    cbHasCrypt = Named(new QCheckBox(_("Consider enc files"), gbTypes), u"cbHasCrypt"_s);
    auto* typeChoice = new QHBoxLayout;
    typeChoice->addWidget(rbAllTypes);
    typeChoice->addWidget(cbIncludeTypes);
    typeChoice->addWidget(cbExcludeTypes);
    typeChoice->addStretch();
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(TypenEdit, 1);
    typeRow->addWidget(TypenBtn);
    auto* typeChecks = new QHBoxLayout;
    typeChecks->addWidget(UnPackCB);
    typeChecks->addWidget(cbHasCrypt);
    typeChecks->addStretch();
    auto* typesBox = new QVBoxLayout(gbTypes);
    typesBox->addLayout(typeChoice);
    typesBox->addLayout(typeRow);
    typesBox->addLayout(typeChecks);
    GroupOf(gbTypes, {rbAllTypes, cbIncludeTypes, cbExcludeTypes});

    // --- "File filter"
    gbFilter = Named(new QGroupBox(_("File filter"), this), u"gbFilter"_s);
    const TFilterGroup filter = FillFilterGroup(*this, gbFilter, _("Edit filename filter"));
    FilterText = filter.Text;
    FilterBtn = filter.Edit;

    // --- "Age of files"
    gbTimeSlot = Named(new QGroupBox(_("Age of files"), this), u"gbTimeSlot"_s);
    rbAll = Named(new QRadioButton(_("All"), gbTimeSlot), u"rbAll"_s);
    rbOlder = Named(new QRadioButton(_("All older than"), gbTimeSlot), u"rbOlder"_s);
    rbBefore = Named(new QRadioButton(_("All before"), gbTimeSlot), u"rbBefore"_s);
    rbSince = Named(new QRadioButton(_("All since"), gbTimeSlot), u"rbSince"_s);
    // The struct is kept as a whole because ConnectAgePages needs it later; the single pointers
    // taken from it below are for ShowOptions and ApplyControls.
    FAgePages = NewAgePages(gbTimeSlot);
    pcDate = FAgePages.Pages;
    KeepPlace(pcDate);
    reCount = FAgePages.Count;
    udCount = FAgePages.UpDown;
    cbTimeUnits = FAgePages.Units;
    dpDate = FAgePages.Date;
    auto* ageGrid = new QGridLayout(gbTimeSlot);
    ageGrid->addWidget(rbAll, 0, 0);
    ageGrid->addWidget(rbOlder, 1, 0);
    ageGrid->addWidget(rbBefore, 0, 1);
    ageGrid->addWidget(rbSince, 1, 1);
    ageGrid->addWidget(pcDate, 2, 0, 1, 2);
    GroupOf(gbTimeSlot, {rbAll, rbOlder, rbBefore, rbSince});

    BuildOptionPages();
    BuildLowerGroups();
}

void TCleanupDialog::BuildOptionPages()
{
    // Holds two pages in a fixed order: tsSync is added first and gets index 0, tcSecOptions gets
    // index 1. ShowOptions switches by these numbers, so a new page belongs at the end.
    pcOptions = Named(new QStackedWidget(this), u"pcOptions"_s);

    // --- page tsSync: "Synchronize"
    auto* tsSync = Named(new QWidget(pcOptions), u"tsSync"_s);
    auto* syncPage = new QVBoxLayout(tsSync);
    syncPage->setContentsMargins(0, 0, 0, 0);
    gbSync = Named(new QGroupBox(_("Synchronize"), tsSync), u"gbSync"_s);
    syncPage->addWidget(gbSync);
    rbSyncOrigin = Named(new QRadioButton(_("With source directory"), gbSync), u"rbSyncOrigin"_s);
    rbSyncSelect
        = Named(new QRadioButton(_("With following directory:"), gbSync), u"rbSyncSelect"_s);
    rbNoSync = Named(new QRadioButton(_("Off"), gbSync), u"rbNoSync"_s);
    // Three pages, one for each radio button above: 0 for the source directory, 1 for a chosen
    // directory, 2 for no synchronisation. ShowOptions selects them by number, and the widget(n)
    // calls below depend on the same order.
    pcDest = Named(new QStackedWidget(gbSync), u"pcDest"_s);
    QHBoxLayout* originRow = NewPage(pcDest, u"tsOrigin"_s);
    auto* laOrigin = new QLabel(
        _("Only available if the backup destination was separated by drives"), pcDest->widget(0));
    bbtDriveId = NamedButton(*this, u"bbtDriveId"_s, _("Settings"), u"edit"_s,
                             _("Change drive identifier"), pcDest->widget(0));
    originRow->addWidget(laOrigin, 1);
    originRow->addWidget(bbtDriveId);
    QHBoxLayout* selRow = NewPage(pcDest, u"tsSelection"_s);
    cbSyncDir = Named(new TStyledComboBox(pcDest->widget(1)), u"cbSyncDir"_s);
    cbSyncDir->setEditable(true);
    btSyncDir = NamedButton(*this, u"btSyncDir"_s, QString(), u"folder-up"_s,
                            _("Select directory for synchronization"), pcDest->widget(1));
    selRow->addWidget(cbSyncDir, 1);
    selRow->addWidget(btSyncDir);
    QHBoxLayout* volRow = NewPage(pcDest, u"tsNoSync"_s);
    cbDelVol
        = Named(new QCheckBox(_("Delete only the oldest files to free at least this disk space:"),
                              pcDest->widget(2)),
                u"cbDelVol"_s);
    // Takes a size with its unit as free text, such as the "2 GB" set in ForScreenshot. The window
    // does not interpret it; each change goes to Setup as it was typed.
    edVolSize = Named(new QLineEdit(pcDest->widget(2)), u"edVolSize"_s);
    edVolSize->setMaximumWidth(100);
    KeepPlace(cbDelVol);
    KeepPlace(edVolSize);
    volRow->addWidget(cbDelVol);
    volRow->addWidget(edVolSize);
    volRow->addStretch();
    auto* syncChoice = new QHBoxLayout;
    syncChoice->addWidget(rbSyncOrigin);
    syncChoice->addWidget(rbSyncSelect);
    syncChoice->addWidget(rbNoSync);
    syncChoice->addStretch();
    auto* syncBox = new QVBoxLayout(gbSync);
    syncBox->addLayout(syncChoice);
    syncBox->addWidget(pcDest);
    // The page of security copies may be the taller one: the room left goes below.
    syncBox->addStretch(1);
    GroupOf(gbSync, {rbSyncOrigin, rbSyncSelect, rbNoSync});
    pcOptions->addWidget(tsSync);

    // --- page tcSecOptions: the age of security copies
    auto* tcSecOptions = Named(new QWidget(pcOptions), u"tcSecOptions"_s);
    auto* secPage = new QVBoxLayout(tcSecOptions);
    secPage->setContentsMargins(0, 0, 0, 0);
    gbSecOptions = Named(new QGroupBox(_("Option for deleting security copies"), tcSecOptions),
                         u"gbSecOptions"_s);
    secPage->addWidget(gbSecOptions);
    auto* laSecInfo = new QLabel(_("Only applicable on backups with security copies using the "
                                   "placeholder for the backup date"),
                                 gbSecOptions);
    laSecInfo->setWordWrap(true);
    cxSecOptions = Named(new QCheckBox(_("Delete security copies older than"), gbSecOptions),
                         u"cxSecOptions"_s);
    // Keeps the number field and its arrows together in one widget, so that PlaceSecCount can move
    // both with a single call.
    FSecCount = new QWidget(gbSecOptions);
    auto* countRow = new QHBoxLayout(FSecCount);
    countRow->setContentsMargins(0, 0, 0, 0);
    reSecCount = Named(new TRangeEdit(FSecCount), u"reSecCount"_s);
    reSecCount->SetMinValue(1);
    reSecCount->SetMaxValue(999);
    reSecCount->setMaximumWidth(60);
    udSecCount = Named(new TNumUpDown(FSecCount), u"udSecCount"_s);
    udSecCount->SetAssociate(reSecCount);
    countRow->addWidget(reSecCount);
    countRow->addWidget(udSecCount);
    rbSecWeeks = Named(new QRadioButton(_("weeks"), gbSecOptions), u"rbSecWeeks"_s);
    rbSecMonths = Named(new QRadioButton(_("months"), gbSecOptions), u"rbSecMonths"_s);
    rbSecYears = Named(new QRadioButton(_("years"), gbSecOptions), u"rbSecYears"_s);
    // Column 0 holds the check box over all three rows, column 2 the three units. Column 1 is left
    // free for FSecCount, which stands in the row of the chosen unit, and the empty column 3 takes
    // up the spare width.
    FSecGrid = new QGridLayout;
    FSecGrid->addWidget(cxSecOptions, 0, 0, 3, 1, Qt::AlignVCenter);
    FSecGrid->addWidget(rbSecWeeks, 0, 2);
    FSecGrid->addWidget(rbSecMonths, 1, 2);
    FSecGrid->addWidget(rbSecYears, 2, 2);
    FSecGrid->setColumnStretch(3, 1);
    // Puts the number field into the grid for the first time. FSecCountRow must start with a value
    // other than suMonths, or the early return in PlaceSecCount would leave the field without a
    // cell.
    PlaceSecCount(suMonths);
    auto* secBox = new QVBoxLayout(gbSecOptions);
    secBox->addWidget(laSecInfo);
    secBox->addLayout(FSecGrid);
    secBox->addStretch(1);
    GroupOf(gbSecOptions, {rbSecWeeks, rbSecMonths, rbSecYears});
    pcOptions->addWidget(tcSecOptions);
}

void TCleanupDialog::BuildLowerGroups()
{
    // --- security copies kept or deleted (the caption follows the object)
    gbBakFiles = Named(new QGroupBox(_("Preserve security copies"), this), u"gbBakFiles"_s);
    // The hint of the settings follows the object too.
    const TSecCopyGroup sec = FillSecCopyGroup(*this, gbBakFiles, QString());
    laBakSec = sec.BakSec;
    lasyncSec = sec.SyncSec;
    btnBakCopies = sec.Settings;

    // --- "Options"
    gbOptions = Named(new QGroupBox(_("Options"), this), u"gbOptions"_s);
    cbEmptyDirs = Named(new QCheckBox(_("Retain empty directories"), gbOptions), u"cbEmptyDirs"_s);
    RecycleCB = Named(new QCheckBox(_("Use Recycle Bin"), gbOptions), u"RecycleCB"_s);
    cbEmptyRoot
        = Named(new QCheckBox(_("Retain empty root directories"), gbOptions), u"cbEmptyRoot"_s);
    auto* optionsBox = new QVBoxLayout(gbOptions);
    optionsBox->addWidget(cbEmptyDirs);
    optionsBox->addWidget(cbEmptyRoot);
    optionsBox->addWidget(RecycleCB);

    // --- "Mail settings"
    gbMail = Named(new QGroupBox(_("Mail settings"), this), u"gbMail"_s);
    const TMailGroup mail = FillMailGroup(
        *this, gbMail, QString(), _("Settings for automatic E-Mail delivery after cleanup"));
    cbMail = mail.Send;
    MailBtn = mail.Settings;

    // --- "Log"
    gbLog = Named(new QGroupBox(_("Log"), this), u"gbLog"_s);
    const TLogGroup log = FillLogGroup(*this, gbLog);
    lbProt = log.Text;
    lbProt->setWordWrap(true);
    btnLog = log.Settings;
    bbtShowlog = Named(log.Show, u"bbtShowlog"_s);

    // --- the button panel
    pnButtons = Named(new QWidget(this), u"pnButtons"_s);
    LoadBtn = NamedButton(*this, u"LoadBtn"_s, QString(), u"doc-open"_s, _("Load cleanup task"),
                          pnButtons);
    SaveBtn = NamedButton(*this, u"SaveBtn"_s, QString(), u"doc-save-zip"_s, _("Save cleanup task"),
                          pnButtons);
    SaveAsBtn = NamedButton(*this, u"SaveAsBtn"_s, QString(), u"edit"_s,
                            _("Save cleanup task as new file"), pnButtons);
    btnSchedTask = NamedButton(*this, u"btnSchedTask"_s, _("Scheduled tasks"), u"scheduler"_s,
                               _("Start cleanup as scheduled task"), pnButtons);
    StartBtn
        = NamedButton(*this, u"StartBtn"_s, QString(), u"doc-delete"_s,
                      _("Show all selected files or directories to confirm deleting"), pnButtons);
    // The caption has two lines.
    StartBtn->SetWordWrap(true);
    bbtInfo
        = NamedButton(*this, u"bbtInfo"_s, QString(), u"info-blue"_s, _("Version info"), pnButtons);
    btnBack = NamedButton(*this, u"btnBack"_s, _("Close"), u"close"_s, QString(), pnButtons);
    btnBack->SetCancel(true);
    auto* buttonRow = new QHBoxLayout(pnButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(LoadBtn);
    buttonRow->addWidget(SaveBtn);
    buttonRow->addWidget(SaveAsBtn);
    buttonRow->addSpacing(8);
    buttonRow->addWidget(btnSchedTask);
    buttonRow->addStretch(1);
    buttonRow->addWidget(StartBtn);
    buttonRow->addWidget(bbtInfo);
    buttonRow->addWidget(btnBack);

    // Both columns have to be created as TColumn, because KeepColumnSizes casts them to that type
    // without a check.
    FLeftColumn = new TColumn(this);
    auto* left = new QVBoxLayout(FLeftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(gbSource);
    left->addWidget(gbObject);
    left->addWidget(gbTypes);
    left->addWidget(gbFilter);
    left->addWidget(pcOptions);
    // What a hidden group leaves goes below the groups, not into them.
    left->addStretch(1);
    FRightColumn = new TColumn(this);
    auto* right = new QVBoxLayout(FRightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(gbTimeSlot);
    right->addWidget(gbBakFiles);
    right->addWidget(gbOptions);
    right->addWidget(gbMail);
    right->addWidget(gbLog);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    // Spare width is shared out 3 to 2 between the left and the right column.
    columns->addWidget(FLeftColumn, 3);
    columns->addWidget(FRightColumn, 2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(columns);
    top->addWidget(pnButtons);
    // The window keeps the size of its contents; the user cannot change it.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

// Raises the floor of each column to its present size and never lowers it. With a floor of 400 x
// 600 and contents that now need 420 x 500 the floor becomes 420 x 600. The constructor calls it
// before any group is hidden, ShowOptions after new texts have been set, since a longer text may
// need more room. The window has a fixed size taken from these hints, so it can grow but does not
// shrink.
void TCleanupDialog::KeepColumnSizes()
{
    for (QWidget* column : {FLeftColumn, FRightColumn}) {
        auto* c = static_cast<TColumn*>(column);
        c->Floor = c->Floor.expandedTo(c->sizeHint());
    }
}

void TCleanupDialog::PlaceSecCount(int unit)
{
    // The value of the unit is used directly as the grid row. suWeeks, suMonths and suYears must
    // therefore match the rows 0, 1 and 2 in which BuildOptionPages puts their radio buttons.
    const int row = std::clamp(unit, int(suWeeks), int(suYears));
    // ShowOptions calls this on every refresh; without a change of row the layout is left alone.
    if (row == FSecCountRow)
        return;
    FSecGrid->removeWidget(FSecCount);
    FSecGrid->addWidget(FSecCount, row, 1, Qt::AlignVCenter);
    FSecCountRow = row;
}

// The gate for what the user does in the window. FBusy is set while ShowOptions fills the
// controls, and the change signals this sets off must not come back to Setup as input. A call that
// arrives while either flag is set is dropped, not kept for later.
void TCleanupDialog::Handle(const std::function<void()>& handler)
{
    // While a run works its wait loops deliver the window's clicks: the run reads the task
    // the controls edit, so nothing may change it until the run has ended.
    if (FBusy || FRunning)
        return;
    RunShowingError(handler);
}

void TCleanupDialog::ConnectHandlers()
{
    // Uses clicked and not toggled: Qt does not emit clicked when setChecked is called, so filling
    // the controls does not run these handlers. The inner lambda keeps its own copy of the
    // handler, because the parameter is gone when the click comes.
    const auto onClick = [this](QAbstractButton* b, std::function<void()> handler) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { Handle(handler); });
    };
    // textChanged is also emitted when the program sets the text, so here the FBusy test in Handle
    // is what tells a refresh from typing. The same holds for currentTextChanged of the combo
    // boxes below.
    const auto onText = [this](QLineEdit* e, std::function<void(const QString&)> handler) {
        connect(e, &QLineEdit::textChanged, this,
                [this, handler](const QString& text) { Handle([&] { handler(text); }); });
    };
    const auto onCombo = [this](QComboBox* c, std::function<void(const QString&)> handler) {
        connect(c, &QComboBox::currentTextChanged, this,
                [this, handler](const QString& text) { Handle([&] { handler(text); }); });
    };

    // The location
    onClick(rbDir, [this] { Setup.DirClick(); });
    onClick(rbFtp, [this] { Setup.FtpClick(); });
    onCombo(cbDir, [this](const QString& text) { Setup.DirTextChange(text); });
    // popup returns at once. A choice in the menu arrives later as a separate event, through the
    // actions connected in BuildControls.
    onClick(btnTools, [this] { pmDest->popup(BottomLeftOf(btnTools)); });
    onClick(btnCleanDir, [this] { Setup.CleanDirClick(); });

    // What is deleted and how it is chosen
    onClick(rbFiles, [this] { Setup.ObjectClick(coFiles); });
    onClick(rbDirs, [this] { Setup.ObjectClick(coDirs); });
    onClick(rbBakFiles, [this] { Setup.ObjectClick(coBakFiles); });
    onClick(rbAllTypes, [this] { Setup.TypesClick(ctAll); });
    onClick(cbIncludeTypes, [this] { Setup.TypesClick(ctInclude); });
    onClick(cbExcludeTypes, [this] { Setup.TypesClick(ctExclude); });
    onClick(TypenBtn, [this] { Setup.TypesBtnClick(); });
    onText(TypenEdit, [this](const QString& text) { Setup.TypesTextChange(text); });
    // Qt has already switched the box when clicked is emitted, so isChecked gives the new state.
    // The other check boxes rely on this too.
    onClick(UnPackCB, [this] { Setup.CheckClick(ckUnpack, UnPackCB->isChecked()); });
    onClick(cbHasCrypt, [this] { Setup.CheckClick(ckHasCrypt, cbHasCrypt->isChecked()); });
    onClick(FilterBtn, [this] { Setup.FilterBtnClick(); });
    // ShowOptions reads the same numbers the other way round: 0, 5 and 6 belong to one button
    // each, while 1 to 4 all belong to rbOlder and differ only in the time unit. A change here
    // needs the same change there.
    onClick(rbAll, [this] { Setup.AgeRadioClick(0); });
    onClick(rbOlder, [this] { Setup.AgeRadioClick(1); });
    onClick(rbBefore, [this] { Setup.AgeRadioClick(5); });
    onClick(rbSince, [this] { Setup.AgeRadioClick(6); });
    // The age pages are connected by a shared helper. It is given Handle as a wrapper, so that
    // their changes pass the same gate as those of the other controls.
    ConnectAgePages(this, FAgePages, Setup, [this](const std::function<void()>& h) { Handle(h); });

    // Synchronisation and free space
    onClick(rbNoSync, [this] { Setup.SyncClick(csNoSync); });
    onClick(rbSyncOrigin, [this] { Setup.SyncClick(csOrigin); });
    onClick(rbSyncSelect, [this] { Setup.SyncClick(csSelect); });
    onCombo(cbSyncDir, [this](const QString& text) { Setup.SyncDirTextChange(text); });
    onClick(btSyncDir, [this] { Setup.SyncDirClick(); });
    onClick(bbtDriveId, [this] { Setup.DriveIdClick(); });
    onClick(cbDelVol, [this] { Setup.CheckClick(ckDelVol, cbDelVol->isChecked()); });
    onText(edVolSize, [this](const QString& text) { Setup.SizeTextChange(text); });

    // Security copies
    onClick(cxSecOptions, [this] { Setup.SecAgeClick(cxSecOptions->isChecked()); });
    onClick(rbSecWeeks, [this] { Setup.SecUnitClick(suWeeks); });
    onClick(rbSecMonths, [this] { Setup.SecUnitClick(suMonths); });
    onClick(rbSecYears, [this] { Setup.SecUnitClick(suYears); });
    // Connected without onText because Setup takes the number of the range field here and not its
    // text.
    connect(reSecCount, &QLineEdit::textChanged, this,
            [this] { Handle([this] { Setup.SecCountChange(int(reSecCount->Value())); }); });
    onClick(btnBakCopies, [this] { Setup.BakCopiesClick(); });

    // Options of deletion
    onClick(cbEmptyDirs, [this] { Setup.EmptyDirsClick(cbEmptyDirs->isChecked()); });
    onClick(RecycleCB, [this] { Setup.CheckClick(ckRecycle, RecycleCB->isChecked()); });
    onClick(cbEmptyRoot, [this] { Setup.CheckClick(ckEmptyRoot, cbEmptyRoot->isChecked()); });

    // Reports
    onClick(cbMail, [this] { Setup.MailCheckClick(cbMail->isChecked()); });
    onClick(MailBtn, [this] { Setup.MailBtnClick(); });
    onClick(btnLog, [this] { Setup.LogClick(); });
    onClick(bbtShowlog, [this] { Setup.ShowLogClick(); });

    // The button panel
    onClick(LoadBtn, [this] { Setup.LoadBtnClick(); });
    onClick(SaveBtn, [this] { Setup.SaveBtnClick(); });
    onClick(SaveAsBtn, [this] { Setup.SaveAsBtnClick(); });
    onClick(btnSchedTask, [this] { Setup.SchedTaskClick(CenterOf(this)); });
    onClick(bbtInfo, [this] { Setup.InfoClick(CenterOf(this)); });
    // The returned value is not needed here; the window learns about the start and end of a run
    // through SetRunning.
    onClick(StartBtn, [this] { (void)Setup.StartClick(); });
    onClick(btnBack, [this] { done(QDialog::Accepted); });
}

void TCleanupDialog::ShowOptions(const TCleanupOptions& o, const TCleanupDisplay& d)
{
    // The old value is put back at the end instead of false, so a call made while the flag is
    // already set does not open the gate too early for the outer one.
    const bool busy = FBusy;
    FBusy = true;

    // The location
    (o.CuFtp ? rbFtp : rbDir)->setChecked(true);
    pcBuDir->setCurrentIndex(d.SourcePage == cpFtp ? 1 : 0);
    ShowHistory(cbDir, o.DirHistory, o.Dir);
    edtFtp->setText(d.FtpUrl);
    // The display data name the image; the button wants its position in the list of Glyphs.
    btnCleanDir->SetImageIndex(GlyphIndex(Glyphs(), d.CleanDirImage));
    btnCleanDir->setToolTip(d.CleanDirHint);

    // What is deleted
    (o.Subject == coDirs           ? rbDirs
         : o.Subject == coBakFiles ? rbBakFiles
                                   : rbFiles)
        ->setChecked(true);
    (o.Types == ctInclude       ? cbIncludeTypes
         : o.Types == ctExclude ? cbExcludeTypes
                                : rbAllTypes)
        ->setChecked(true);
    // Goes through ShowText because a refresh may come while the user types in this field. The FTP
    // address above is read-only and can be set directly.
    ShowText(TypenEdit, o.TypeList);
    UnPackCB->setChecked(o.Unpack);
    cbHasCrypt->setChecked(o.HasCrypt);
    gbFilter->setTitle(d.FilterCaption);
    FilterText->setText(d.FilterText);

    // The age
    gbTimeSlot->setTitle(d.TimeSlotCaption);
    // One number holds both the kind of age and the unit. 1 to 4 select rbOlder and the unit with
    // index age - 1, so 3 shows the third unit. 5 is rbBefore, 6 is rbSince, and 0 or any other
    // value ends at rbAll. Outside 1 to 4 the unit box keeps its last choice.
    const int age = o.AgeMode;
    QRadioButton* ageButton = rbAll;
    if (age >= 1 && age <= 4)
        ageButton = rbOlder;
    else if (age == 5)
        ageButton = rbBefore;
    else if (age == 6)
        ageButton = rbSince;
    ageButton->setChecked(true);
    pcDate->setCurrentIndex(d.DatePage == cpDate ? 1 : 0);
    if (age >= 1 && age <= 4)
        cbTimeUnits->setCurrentIndex(age - 1);
    ShowCount(reCount, o.TimeCount);
    reCount->setToolTip(d.CountHint);
    dpDate->setDate(PickerDate(o.Date));

    // The option pages
    pcOptions->setCurrentIndex(d.OptionsPage == cpSecOptions ? 1 : 0);
    (o.Sync == csOrigin       ? rbSyncOrigin
         : o.Sync == csSelect ? rbSyncSelect
                              : rbNoSync)
        ->setChecked(true);
    pcDest->setCurrentIndex(d.SyncPage == cpOrigin ? 0 : d.SyncPage == cpSelection ? 1 : 2);
    // An empty hint falls back to the text the button was created with, so the button is never
    // left without one.
    bbtDriveId->setToolTip(d.DriveIdHint.isEmpty() ? _("Change drive identifier") : d.DriveIdHint);
    ShowHistory(cbSyncDir, o.SyncDirHistory, o.SyncDir);
    cbDelVol->setChecked(o.DelVol);
    ShowText(edVolSize, o.VolSize);
    cxSecOptions->setChecked(o.SecAge);
    ShowCount(reSecCount, o.SecCount);
    (o.SecUnit == suWeeks       ? rbSecWeeks
         : o.SecUnit == suYears ? rbSecYears
                                : rbSecMonths)
        ->setChecked(true);
    // A unit that is neither weeks nor years counts as months, just as for the radio buttons
    // above, so the number field stands beside the checked button.
    PlaceSecCount(o.SecUnit == suWeeks || o.SecUnit == suYears ? o.SecUnit : int(suMonths));

    // Security copies and options
    gbBakFiles->setTitle(d.BakFilesCaption);
    laBakSec->setText(d.BakSecText);
    lasyncSec->setText(d.SyncSecText);
    btnBakCopies->setToolTip(d.BakCopiesHint);
    cbEmptyDirs->setChecked(o.EmptyDirs);
    RecycleCB->setChecked(o.Recycle);
    cbEmptyRoot->setChecked(o.EmptyRoot);

    // Reports and the start
    cbMail->setChecked(o.MailMode != mmNone);
    lbProt->setText(d.LogText);
    QString start = d.StartCaption;
    // Qt breaks lines at a plain line feed; a caption with Windows line ends would otherwise keep
    // its carriage return.
    start.replace(u"\r\n"_s, u"\n"_s);
    StartBtn->setText(start);
    // The captions and labels set above may have become longer, so the floors are taken again.
    KeepColumnSizes();
    FBusy = busy;
}

// Each entry has an Enabled and a Shown flag, but only ccEmptyRoot uses both. For the others one
// flag is read, and setting the other has no effect here. ccTypesEdit and ccDelVol each steer two
// controls that belong together.
void TCleanupDialog::ApplyControls(const TCleanupControls& c)
{
    TypenEdit->setEnabled(c[ccTypesEdit].Enabled);
    TypenBtn->setEnabled(c[ccTypesEdit].Enabled);
    gbTypes->setVisible(c[ccTypesGroup].Shown);
    pcOptions->setVisible(c[ccOptionsPages].Shown);
    gbBakFiles->setVisible(c[ccBakFiles].Shown);
    gbTimeSlot->setVisible(c[ccTimeSlot].Shown);
    pcDate->setVisible(c[ccDatePages].Shown);
    cbEmptyDirs->setVisible(c[ccEmptyDirs].Shown);
    cbEmptyRoot->setEnabled(c[ccEmptyRoot].Enabled);
    cbEmptyRoot->setVisible(c[ccEmptyRoot].Shown);
    RecycleCB->setVisible(c[ccRecycle].Shown);
    cbDelVol->setVisible(c[ccDelVol].Shown);
    edVolSize->setVisible(c[ccDelVol].Shown);
    btnSchedTask->setEnabled(c[ccSchedTask].Enabled);
}

void TCleanupDialog::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

// Concerns only the button that saves to the current task; saving as a new file stays possible.
void TCleanupDialog::SetSaveEnabled(bool enabled)
{
    SaveBtn->setEnabled(enabled);
}

bool TCleanupDialog::IsShown() const
{
    return isVisible();
}

QPoint TCleanupDialog::Corner(TCleanupCorner corner) const
{
    // There is no default branch, so a compiler can warn when a new corner is not handled.
    // cpCenter leaves the switch and gets the centre of the window below.
    switch (corner) {
    case cpTimeSlotTopLeft:
        return TopLeftOf(gbTimeSlot);
    case cpDriveIdTopRight:
        return TopRightOf(bbtDriveId);
    case cpLogTopLeft:
        return TopLeftOf(LoadBtn);
    case cpTypesBottomRight:
        return BottomRightOf(TypenEdit);
    case cpTypesBtnTopRight:
        return TopRightOf(TypenBtn);
    case cpCenter:
        break;
    }
    return CenterOf(this);
}

void TCleanupDialog::SetRunning(bool running)
{
    // From here on Handle ignores input and done refuses to close. Only the start button is greyed
    // out; the other controls keep their look although their handlers do not run.
    FRunning = running;
    StartBtn->setEnabled(!running);
}

void TCleanupDialog::FocusSizeField()
{
    edVolSize->setFocus();
    // With the whole text selected, the next key typed replaces the old size.
    edVolSize->selectAll();
}

void TCleanupDialog::ShowModal()
{
    // Returns only after the window has been closed through done; the dialog result is not passed
    // on.
    exec();
}

void TCleanupDialog::ResetPosition()
{
    move(50, 50);
}

void TCleanupDialog::BringToFront()
{
    // raise only changes the stacking order; activateWindow asks for the keyboard focus as well.
    raise();
    activateWindow();
}

void TCleanupDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    // Qt sends this event each time the window is shown, so FormShow may run more than once for
    // one window. It goes through Handle and is skipped while a flag is set.
    Handle([this] { Setup.FormShow(); });
}

void TCleanupDialog::keyPressEvent(QKeyEvent* event)
{
    // Keys that are not taken as a help request must reach the base class, or Escape would no
    // longer close the dialog.
    if (!HelpKey(event, u"qv-clean.html"_s))
        TInputDialogBase::keyPressEvent(event);
}

// The close button, Escape and the window frame all end here, the latter two through
// QDialog::reject. They do not pass through Handle, which is why the running state is tested
// again.
void TCleanupDialog::done(int result)
{
    // The window stays open until a run it started has ended (it is cancelled in its progress
    // window): closing puts back the options the run reads.
    if (FRunning)
        return;
    // When QueryClose refuses, nothing happens and the window stays open with its contents.
    if (QueryClose(Setup))
        QDialog::done(CloseResult(result));
}

// Returns a window filled with sample data, owned by the caller and not yet shown. The options are
// written straight into Setup without any handler, so the two calls at the end are needed to bring
// the window in line with them.
std::unique_ptr<TCleanupDialog> TCleanupDialog::ForScreenshot()
{
    auto dialog = std::make_unique<TCleanupDialog>();
    TCleanupSetup& s = dialog->Setup;
    TCleanupOptions& o = s.Options();
    o.DirHistory = {u"/media/backup/Daily/"_s, u"/media/backup/Weekly/"_s};
    o.Dir = o.DirHistory.first();
    o.SyncDirHistory = {u"/home/anna/Documents/"_s};
    o.SyncDir = o.SyncDirHistory.first();
    o.Subject = coFiles;
    o.Types = ctExclude;
    o.TypeList = u"doc,odt,pdf"_s;
    // Shown as "All older than" with the count 6 and the unit at index 2, since ShowOptions takes
    // 3 - 1 as the index.
    o.AgeMode = 3;
    o.TimeCount = 6;
    o.Sync = csNoSync;
    o.DelVol = true;
    o.VolSize = u"2 GB"_s;
    o.BakSec.DirPrefix = u"$Bak_"_s;
    o.BakSec.FileSuffix = u"_%fdate%"_s;
    o.SyncSec.DirPrefix = u"$Sync_"_s;
    o.SyncSec.FileSuffix = u"_%bdate%"_s;
    o.BakSec.Selection = {ssDirs, ssFiles};
    o.SyncSec.Selection = {ssDirs};
    o.Recycle = true;
    o.ProtMode = 2;
    o.MailMode = mmAlways;
    s.ShowObjectOptions();
    s.Refresh();
    return dialog;
}

namespace {

// Makes a new window for each call and hands it to the caller. TEntryWindow wraps the dialog so
// that it can be returned as a TCleanupWindow.
class TDialogFactory : public TCleanupWindowFactory
{
public:
    std::unique_ptr<TCleanupWindow> MakeCleanupWindow(TRestoreHost& host) override
    {
        return std::make_unique<TEntryWindow<TCleanupWindow, TCleanupDialog>>(host);
    }
};

// Only the address of this object is registered, so it must outlive its use as the factory; as a
// variable of the namespace it lives until the program ends.
TDialogFactory DialogFactory;

} // namespace

void InstallCleanupWindow()
{
    SetCleanupWindowFactory(&DialogFactory);
}

void UninstallCleanupWindow()
{
    // Removes the factory only if it is still the one from this window. One that was set by other
    // code in the meantime stays in place, and a second call does nothing.
    if (CleanupWindowFactory() == &DialogFactory)
        SetCleanupWindowFactory(nullptr);
}

} // namespace qv
