/*
 * Builds the restore dialog and connects it with the task model in Setup. User actions pass
 * through Handle to methods of Setup; the model answers through the view methods, such as
 * ShowOptions and ApplyControls, which write its state into the controls. FBusy is raised during
 * such writing, so that signals caused by it are not taken for user input. A small status class
 * passes scan progress to the shared status window, and a factory at the end lets other code open
 * the dialog without knowing its class.
 */
#include "restore/ui/RestoreWindow.h"

#include "controls/StatWind.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/RadioGroup.h"
#include "controls/StatWind.h"
#include "controls/StyledCombo.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/RestoreEntries.h"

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

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The glyphs of the "dialogs" group the window shows, in the order of their indexes.
const QStringList& Glyphs()
{
    // Built once, at the first call. An entry's place is its index, so the name at 2 and again at
    // 6 must stay twice: dropping the second would move "edit" from 7 to 6 and shift all entries
    // behind it.
    static const QStringList glyphs {
        u"documents"_s, u"net"_s,          u"doc-save-zip"_s, u"key"_s,      u"query-green"_s,
        u"doc-open"_s,  u"doc-save-zip"_s, u"edit"_s,         u"doc-view"_s, u"scheduler"_s,
        u"mail"_s,      u"info-blue"_s,    u"close"_s,        u"exec"_s,     u"security"_s,
        u"computer"_s,  u"refresh"_s,      u"folder-up"_s};
    return glyphs;
}

} // namespace

// The status window is shared, so FShown records that this object opened it. The other methods
// touch the window only while that flag is set.
void TWindowRestoreStatus::Show(const QString& title)
{
    StatusWindow().ShowStatus(CenterOnScreen, title, QString(), true, 10);
    FShown = true;
}

void TWindowRestoreStatus::Close()
{
    // The window may already have been closed by other means, hence the test for visibility. The
    // flag is cleared in either case, so a second Close does nothing.
    if (FShown && StatusWindow().isVisible())
        StatusWindow().close();
    FShown = false;
}

void TWindowRestoreStatus::SetStatus(const QString& text)
{
    // Texts that arrive before Show or after Close are dropped, so they cannot end up in a status
    // window that someone else is using.
    if (FShown)
        StatusWindow().SetStatus(text);
}

void TWindowRestoreStatus::SetInfo(const QString& text)
{
    if (FShown)
        StatusWindow().SetInfo(text);
}

bool TWindowRestoreStatus::Stopped() const
{
    // Outside Show and Close the answer is false, whatever the shared window's flag still holds
    // from another use.
    return FShown && StatusWindow().Stopped;
}

// The order of the steps matters. The controls must exist before SetView makes this object
// reachable for the model, because the view methods dereference them without a test. Only when
// host, dialogs, view and status view are all set is the model asked to update the controls and
// refresh.
TRestoreDialog::TRestoreDialog(TRestoreHost* host, QWidget* parent)
    : TInputDialogBase(Glyphs(), parent)
    , FHost(host)
    , FDialogs(this, FHost.Host())
{
    setObjectName(u"RestoreDialog"_s);
    Setup.SetHost(&FHost.Host());
    BuildControls();
    ConnectHandlers();
    Setup.SetDialogs(&FDialogs);
    Setup.SetView(this);
    Setup.Engine().SetStatusView(&FScanStatus);
    SetCaption(Setup.Caption());
    Setup.UpdateOptionControls();
    Setup.Refresh();
}

TRestoreDialog::~TRestoreDialog()
{
    // Setup is a member and outlives this body, so its pointers to this object and to its members
    // are taken back first. The saving that follows can then no longer reach the window or open a
    // dialog through them.
    Setup.SetView(nullptr);
    Setup.SetDialogs(nullptr);
    Setup.Engine().SetStatusView(nullptr);
    // Settings are written when the window goes.
    Setup.SaveToIni();
}

// Creates the controls group by group, each followed by its layout. They are given Qt parents,
// which delete them, so the member pointers own nothing. Apart from the drive menu, no handler is
// connected here.
void TRestoreDialog::BuildControls()
{
    const auto button
        = [this](const QString& caption, const QString& icon, const QString& hint,
                 QWidget* parent) { return NewHintedButton(*this, caption, icon, hint, parent); };
    const auto check
        = [](const QString& caption, QWidget* parent) { return new QCheckBox(caption, parent); };

    // --- "Restore from"
    gbSource = new QGroupBox(_("Restore from"), this);
    rbSingle = new QRadioButton(_("Separated files"), gbSource);
    rbFolderZip = new QRadioButton(_("Zip archives per directory"), gbSource);
    rbZip = new QRadioButton(_("Single zip archive"), gbSource);
    auto* laLocation = new QLabel(_("Location:"), gbSource);
    rbLocal = new QRadioButton(_("Local or network directory"), gbSource);
    rbFtp = new QRadioButton(_("FTP server directory"), gbSource);
    // The order of the pages is fixed: 0 is the directory, 1 the FTP address. ShowOptions selects
    // them by these numbers.
    pcSource = new QStackedWidget(gbSource);
    QHBoxLayout* dirRow = NewPage(pcSource, u"tsDir"_s);
    cbSource = new TStyledComboBox(pcSource->widget(0));
    cbSource->setEditable(true);
    cbSource->setToolTip(_("Directories"));
    cbSource->setMinimumWidth(260);
    btnTools = button(QString(), u"computer"_s, _("Replace mount point by volume name"),
                      pcSource->widget(0));
    dirRow->addWidget(cbSource, 1);
    dirRow->addWidget(btnTools);
    QHBoxLayout* ftpRow = NewPage(pcSource, u"tsFtp"_s);
    edtFtp = new QLineEdit(pcSource->widget(1));
    // Read-only because the text is only a display: ShowOptions fills it from the model, and no
    // handler reads it back.
    edtFtp->setReadOnly(true);
    ftpRow->addWidget(edtFtp);
    btSource = button(QString(), u"documents"_s, _("Select backup directory"), gbSource);
    const TDriveMenu menu = NewDriveMenu(this);
    pmDest = menu.Menu;
    // The two menu actions are connected here and not in ConnectHandlers, because they are known
    // only through the local menu; just the menu itself is kept, for btnTools to pop up.
    connect(menu.Account, &QAction::triggered, this,
            [this] { Handle([this] { Setup.AccountClick(); }); });
    connect(menu.Volume, &QAction::triggered, this,
            [this] { Handle([this] { Setup.ToggleVolumeClick(); }); });

    auto* sourceGrid = new QGridLayout(gbSource);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(rbSingle);
    modeRow->addWidget(rbFolderZip);
    modeRow->addWidget(rbZip);
    modeRow->addStretch();
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(laLocation);
    kindRow->addWidget(rbLocal);
    kindRow->addWidget(rbFtp);
    kindRow->addStretch();
    auto* placeRow = new QHBoxLayout;
    placeRow->addWidget(pcSource, 1);
    placeRow->addWidget(btSource);
    sourceGrid->addLayout(modeRow, 0, 0);
    sourceGrid->addLayout(kindRow, 1, 0);
    sourceGrid->addLayout(placeRow, 2, 0);
    // The five radio buttons share one parent, and Qt makes such siblings exclude each other. Two
    // separate groups are needed, or a click on the FTP button would clear the choice of the zip
    // mode.
    GroupOf(gbSource, {rbSingle, rbFolderZip, rbZip});
    GroupOf(gbSource, {rbLocal, rbFtp});

    // --- "Restore to"
    gbDest = new QGroupBox(_("Restore to"), this);
    rbtOrigin = new QRadioButton(_("Source directory"), gbDest);
    rbtSelect = new QRadioButton(_("Selected directory"), gbDest);
    // Page 0 belongs to the source directory, page 1 to the selected one; ShowOptions relies on
    // this order.
    pcDest = new QStackedWidget(gbDest);
    QHBoxLayout* originRow = NewPage(pcDest, u"tsOrigin"_s);
    auto* laOrigin = new QLabel(
        _("Only available if the backup destination was separated by drives"), pcDest->widget(0));
    laOrigin->setWordWrap(true);
    bbtDriveId = button(_("Settings"), u"edit"_s, _("Change drive identifier"), pcDest->widget(0));
    originRow->addWidget(laOrigin, 1);
    originRow->addWidget(bbtDriveId);
    QHBoxLayout* selRow = NewPage(pcDest, u"tsSelection"_s);
    cbDest = new TStyledComboBox(pcDest->widget(1));
    cbDest->setEditable(true);
    btDest
        = button(QString(), u"folder-up"_s, _("Select destination directory"), pcDest->widget(1));
    selRow->addWidget(cbDest, 1);
    selRow->addWidget(btDest);
    // The label and both boxes sit in a widget of their own, so that ApplyControls can show or
    // hide them with one call.
    pnUncompress = new QWidget(gbDest);
    auto* laUncompress = new QLabel(_("Uncompress:"), pnUncompress);
    GzUnPackCB = check(_("gz/gze"), pnUncompress);
    ZipUnpackCB = check(_("zip files"), pnUncompress);
    auto* unpackRow = new QHBoxLayout(pnUncompress);
    unpackRow->setContentsMargins(0, 0, 0, 0);
    unpackRow->addWidget(laUncompress);
    unpackRow->addWidget(GzUnPackCB);
    unpackRow->addWidget(ZipUnpackCB);
    unpackRow->addStretch();
    cbDecrypt = check(_("No decryption of *.enc files"), gbDest);
    cbEmptyDirs = check(_("Restore empty directories"), gbDest);
    cbResArchive = check(_("Reset archive bit"), gbDest);
    cbSync = check(_("Synchronize"), gbDest);
    auto* destGrid = new QGridLayout(gbDest);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(rbtOrigin);
    targetRow->addWidget(rbtSelect);
    targetRow->addStretch();
    destGrid->addLayout(targetRow, 0, 0, 1, 2);
    destGrid->addWidget(pcDest, 1, 0, 1, 2);
    destGrid->addWidget(pnUncompress, 2, 0);
    destGrid->addWidget(cbDecrypt, 2, 1);
    destGrid->addWidget(cbEmptyDirs, 3, 0);
    destGrid->addWidget(cbResArchive, 3, 1);
    destGrid->addWidget(cbSync, 4, 0);
    GroupOf(gbDest, {rbtOrigin, rbtSelect});

    // --- "File filter"
    auto* gbFilter = new QGroupBox(_("File filter"), this);
    const TFilterGroup filter = FillFilterGroup(*this, gbFilter, _("Filter for filenames"));
    FilterText = filter.Text;
    FilterBtn = filter.Edit;

    // --- security copies
    gbBakFiles = new TCheckGroupBox(_("Take security copies into account"), this);
    const TSecCopyGroup sec = FillSecCopyGroup(
        *this, gbBakFiles,
        _("Settings to exclude security copies created at backup and/or synchronization"));
    laBakSec = sec.BakSec;
    lasyncSec = sec.SyncSec;
    btnBakCopies = sec.Settings;

    // --- "Age of files"
    auto* gbAge = new QGroupBox(_("Age of files"), this);
    // FAge is kept as a whole because ConnectAgeChoice and the lookup of a button by its age mode
    // need it. The single pointers below are copies of its entries.
    FAge = FillAgeChoice(gbAge);
    rbAll = FAge.All;
    rbNewer = FAge.Newer;
    rbSince = FAge.Since;
    rbOlder = FAge.Older;
    rbBefore = FAge.Before;
    rbDate = FAge.Date;
    pcDate = FAge.Pages.Pages;
    reCount = FAge.Pages.Count;
    udCount = FAge.Pages.UpDown;
    cbTimeUnits = FAge.Pages.Units;
    dpDate = FAge.Pages.Date;

    // --- "Restore of"
    auto* gbRestoreOf = new QGroupBox(_("Restore of"), this);
    gbRestoreOf->setObjectName(u"gbRestoreOf"_s);
    cbCreationTime = check(_("Creation time"), gbRestoreOf);
    cbCreationTime->setToolTip(_("Restore the last write time of files"));
    cbAltStreams = check(_("Alternate data streams"), gbRestoreOf);
    cbPerms = check(_("File permissions"), gbRestoreOf);
    cbSummary = check(_("Document summaries"), gbRestoreOf);
    cbJunctions = check(_("Junctions"), gbRestoreOf);
    auto* ofGrid = new QGridLayout(gbRestoreOf);
    ofGrid->addWidget(cbCreationTime, 0, 0);
    ofGrid->addWidget(cbPerms, 0, 1);
    ofGrid->addWidget(cbAltStreams, 1, 0);
    ofGrid->addWidget(cbSummary, 1, 1);
    ofGrid->addWidget(cbJunctions, 2, 0);

    // --- "Overwrite"
    OverwriteRG = new TRadioGroup(_("Overwrite"), this);
    // The position of an entry is the stored value: 0 overwrites all files, 1 only older ones, 2
    // none. OverwriteClick receives this index and ShowOptions sets it, so the entries cannot be
    // reordered freely.
    OverwriteRG->SetItems(
        {_("all existing files"), _("existing files when older"), _("no existing files")});

    // --- the buttons at the right
    auto* paButtons = new QWidget(this);
    btnTimeSettings = button(_("Time-comparison settings"), u"refresh"_s,
                             _("Settings for file comparison by timestamp"), paButtons);
    bbPassword = button(_("Password"), u"query-green"_s,
                        _("Fixed password for restoring encrypted files"), paButtons);
    auto* gbLog = new QGroupBox(_("Log"), paButtons);
    const TLogGroup log = FillLogGroup(*this, gbLog);
    lbProt = log.Text;
    btnLog = log.Settings;
    bbtShowLog = log.Show;
    LoadBtn = button(QString(), u"doc-open"_s, _("Load restore task"), paButtons);
    SaveBtn = button(QString(), u"doc-save-zip"_s, _("Save restore task"), paButtons);
    SaveAsBtn = button(QString(), u"edit"_s, _("Save restore task as new file"), paButtons);
    auto* taskRow = new QHBoxLayout;
    taskRow->addWidget(LoadBtn);
    taskRow->addWidget(SaveBtn);
    taskRow->addWidget(SaveAsBtn);
    btnSchedTask = button(_("Scheduled tasks"), u"scheduler"_s,
                          _("Start restore as scheduled task"), paButtons);
    auto* gbMail = new QGroupBox(_("Mail settings"), paButtons);
    const TMailGroup mail = FillMailGroup(
        *this, gbMail, _("Edit"), _("Settings for automatic E-Mail delivery after restore"));
    cbMail = mail.Send;
    MailBtn = mail.Settings;
    bbtStart = button(_("Show selected files\nand start restore"), u"exec"_s,
                      _("Show all selected files and confirm restore"), paButtons);
    bbtStart->setMinimumHeight(56);
    bbtInfo = button(QString(), u"info-blue"_s, _("Version info"), paButtons);
    bbtBack = button(_("Close"), u"close"_s, QString(), paButtons);
    bbtBack->SetCancel(true);
    auto* endRow = new QHBoxLayout;
    endRow->addWidget(bbtInfo);
    endRow->addWidget(bbtBack, 1);
    auto* buttons = new QVBoxLayout(paButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnTimeSettings);
    buttons->addWidget(bbPassword);
    buttons->addWidget(gbLog);
    buttons->addLayout(taskRow);
    buttons->addWidget(btnSchedTask);
    buttons->addWidget(gbMail);
    buttons->addStretch();
    buttons->addWidget(bbtStart);
    buttons->addLayout(endRow);

    auto* left = new QVBoxLayout;
    left->addWidget(gbSource);
    left->addWidget(gbDest);
    left->addWidget(gbFilter);
    left->addWidget(gbBakFiles);
    left->addStretch();
    auto* middle = new QVBoxLayout;
    middle->addWidget(gbAge);
    middle->addWidget(gbRestoreOf);
    middle->addWidget(OverwriteRG);
    middle->addStretch();
    // The first two columns share the width in the ratio 3 to 2, while the buttons have no stretch
    // factor and stay at the width they need.
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 3);
    top->addLayout(middle, 2);
    top->addWidget(paButtons);
}

// The gate for user actions. While FBusy is set the action is dropped, not postponed. Handle does
// not set FBusy itself, so an action raised by a running handler is still carried out.
void TRestoreDialog::Handle(const std::function<void()>& handler)
{
    if (FBusy)
        return;
    RunShowingError(handler);
}

void TRestoreDialog::ConnectHandlers()
{
    // Qt emits clicked for user clicks but not for setChecked, so filling the boxes from the model
    // does not come back through these connections. The handler is captured by value because the
    // parameter is gone long before the first click.
    const auto onClick = [this](QAbstractButton* b, std::function<void()> handler) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { Handle(handler); });
    };
    onClick(rbSingle, [this] { Setup.RestModeClick(rmSingle); });
    onClick(rbFolderZip, [this] { Setup.RestModeClick(rmFolderZip); });
    onClick(rbZip, [this] { Setup.RestModeClick(rmZip); });
    onClick(rbLocal, [this] { Setup.LocalClick(); });
    onClick(rbFtp, [this] { Setup.FtpClick(); });
    onClick(btSource, [this] { Setup.BtSourceClick(); });
    onClick(btnTools, [this] { pmDest->popup(BottomLeftOf(btnTools)); });
    onClick(btDest, [this] { Setup.BtDestClick(); });
    onClick(rbtOrigin, [this] { Setup.TargetClick(true); });
    onClick(rbtSelect, [this] { Setup.TargetClick(false); });
    onClick(bbtDriveId, [this] { Setup.DriveIdClick(); });
    onClick(FilterBtn, [this] { Setup.FilterBtnClick(); });
    onClick(btnBakCopies, [this] { Setup.BakCopiesClick(); });
    connect(gbBakFiles, &TCheckGroupBox::CheckClick, this,
            [this] { Handle([this] { Setup.SecCopyCheckClick(gbBakFiles->Checked()); }); });
    // The index is read when the click arrives, not when the connection is made.
    connect(OverwriteRG, &TRadioGroup::Click, this,
            [this] { Handle([this] { Setup.OverwriteClick(OverwriteRG->ItemIndex()); }); });
    onClick(btnTimeSettings, [this] { Setup.TimeSettingsClick(); });
    // The age controls are connected by a shared function. It is given Handle as a callback, so
    // that they obey the same FBusy gate as the rest.
    ConnectAgeChoice(this, FAge, Setup, [this](const std::function<void()>& h) { Handle(h); });
    onClick(bbPassword, [this] { Setup.PasswordClick(); });
    onClick(btnLog, [this] { Setup.LogClick(); });
    onClick(bbtShowLog, [this] { Setup.ShowLogClick(); });
    onClick(cbMail, [this] { Setup.MailCheckClick(cbMail->isChecked()); });
    onClick(MailBtn, [this] { Setup.MailBtnClick(); });
    // Unlike clicked, this signal is also emitted when code changes the text, as ShowOptions does
    // while filling the history. Without the FBusy test in Handle the model's own text would
    // return to it as an edit by the user.
    connect(cbSource, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        Handle([this, text] { Setup.SourceTextChange(text); });
    });
    connect(cbDest, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { Handle([this, text] { Setup.DestTextChange(text); }); });
    // Pairs each box with the option it stands for. A new simple option needs an entry here and a
    // line in ShowOptions that sets the box.
    const std::pair<QCheckBox*, TRestoreCheck> checks[] {
        {GzUnPackCB, rkGzUnpack},         {ZipUnpackCB, rkZipUnpack},   {cbDecrypt, rkNoDecrypt},
        {cbEmptyDirs, rkEmptyDirs},       {cbResArchive, rkResArchive}, {cbSync, rkSync},
        {cbCreationTime, rkCreationTime}, {cbPerms, rkPerms},           {cbSummary, rkSummary},
        {cbJunctions, rkJunctions},       {cbAltStreams, rkAltStreams}};
    for (const auto& [box, kind] : checks) {
        // Plain copies for the lambda: before C++20 a structured binding cannot be captured, and
        // the array itself ends with this function.
        QCheckBox* b = box;
        const TRestoreCheck k = kind;
        onClick(b, [this, b, k] { Setup.CheckClick(k, b->isChecked()); });
    }
    onClick(LoadBtn, [this] { Setup.LoadTask(); });
    onClick(SaveBtn, [this] { Setup.SaveBtnClick(); });
    onClick(SaveAsBtn, [this] { Setup.SaveTaskAs(); });
    onClick(btnSchedTask, [this] { Setup.SchedTaskClick(); });
    onClick(bbtInfo, [this] { Setup.InfoClick(CenterOf(this)); });
    onClick(bbtStart, [this] { Setup.StartClick(); });
    // Goes through the done override below, so the Close button is subject to the same query as
    // the other ways of closing.
    onClick(bbtBack, [this] { done(QDialog::Accepted); });
}

// Writes the model's state into the controls: o holds the option values, d the texts and image
// names derived for display. Nothing is read back from the controls.
void TRestoreDialog::ShowOptions(const TRestoreOptions& o, const TRestoreDisplay& d)
{
    // The old value is restored at the end instead of false, so that a call from within an already
    // guarded section does not open the gate too early.
    const bool busy = FBusy;
    FBusy = true;
    (o.RestMode == rmFolderZip ? rbFolderZip
         : o.RestMode == rmZip ? rbZip
                               : rbSingle)
        ->setChecked(true);
    (o.RsFtp ? rbFtp : rbLocal)->setChecked(true);
    pcSource->setCurrentIndex(o.RsFtp ? 1 : 0);
    ShowHistory(cbSource, o.SourceHistory, o.Source);
    ShowHistory(cbDest, o.DestHistory, o.Dest);
    edtFtp->setText(d.FtpUrl);
    // The model names its images by text; the button wants the position in the glyph list. Names
    // used by the model therefore have to be present in Glyphs().
    btSource->SetImageIndex(GlyphIndex(Glyphs(), d.SourceImage));
    btSource->setToolTip(d.SourceHint);
    (o.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
    pcDest->setCurrentIndex(o.Origin ? 0 : 1);
    bbtDriveId->setToolTip(d.DriveIdHint);
    GzUnPackCB->setChecked(o.GzUnpack);
    ZipUnpackCB->setChecked(o.ZipUnpack);
    cbDecrypt->setChecked(o.NoDecrypt);
    cbEmptyDirs->setChecked(o.EmptyDirs);
    cbResArchive->setChecked(o.ResArchive);
    cbSync->setChecked(o.Sync);
    FilterText->setText(d.FilterText);
    gbBakFiles->SetChecked(o.SecurityCopies);
    laBakSec->setText(d.BakSecText);
    lasyncSec->setText(d.SyncSecText);
    // The settings of the security copies can be edited only while the group is ticked.
    btnBakCopies->setEnabled(o.SecurityCopies);

    const int age = o.AgeMode;
    FAge.Of(age)->setChecked(true);
    // Modes 3 to 10 need a count with a unit, modes 1, 2 and 11 a date, and the rest neither. Mode
    // 6 shows page 0 with the unit from AgeUnitOf(6), mode 11 shows page 1, and mode 0 hides the
    // pages altogether.
    const bool period = age >= 3 && age <= 10;
    const bool date = age == 1 || age == 2 || age == 11;
    pcDate->setVisible(period || date);
    pcDate->setCurrentIndex(date ? 1 : 0);
    // Only the period modes carry a unit. For the others the combo box keeps its last choice.
    if (period)
        cbTimeUnits->setCurrentIndex(AgeUnitOf(age));
    ShowCount(reCount, o.TimeCount);
    reCount->setToolTip(d.CountHint);
    dpDate->setDate(PickerDate(o.Date));

    cbCreationTime->setChecked(o.CreationTime);
    cbAltStreams->setChecked(o.AltStreams);
    cbPerms->setChecked(o.Perms);
    cbSummary->setChecked(o.Summary);
    cbJunctions->setChecked(o.Junctions);
    OverwriteRG->SetItemIndex(o.Overwrite);
    bbPassword->SetImageIndex(GlyphIndex(Glyphs(), d.PasswordImage));
    lbProt->setText(d.LogText);
    // The box shows just whether mail is on: any mode but mmNone ticks it, and which one it is
    // cannot be seen here.
    cbMail->setChecked(o.MailMode != mmNone);
    FBusy = busy;
}

// Applies what the model currently allows, indexed by control. Shown, Enabled and Checked are
// separate answers, and for most controls only one of them is used.
void TRestoreDialog::ApplyControls(const TRestoreControls& c)
{
    pnUncompress->setVisible(c[rwUncompress].Shown);
    rbFtp->setEnabled(c[rwRbFtp].Enabled);
    rbFolderZip->setEnabled(c[rwRbFolderZip].Enabled);
    rbZip->setEnabled(c[rwRbZip].Enabled);
    // Both buttons follow one entry, so the choice of target appears or vanishes as a pair.
    rbtOrigin->setVisible(c[rwTargetChoice].Shown);
    rbtSelect->setVisible(c[rwTargetChoice].Shown);
    cbSync->setVisible(c[rwSync].Shown);
    const std::pair<QCheckBox*, TRestoreControl> boxes[] {{cbPerms, rwPerms},
                                                          {cbAltStreams, rwAltStreams},
                                                          {cbSummary, rwSummary},
                                                          {cbCreationTime, rwCreationTime},
                                                          {cbJunctions, rwJunctions}};
    const bool busy = FBusy;
    FBusy = true;
    for (const auto& [box, control] : boxes) {
        // A box is usable only if the model allows it and no restore is running. Its tick is set
        // even when it is disabled, and replaces what ShowOptions wrote to the same box before.
        box->setEnabled(c[control].Enabled && !FRunning);
        box->setChecked(c[control].Checked);
    }
    FBusy = busy;
    cbDecrypt->setVisible(c[rwDecrypt].Shown);
    gbBakFiles->setVisible(c[rwBakFiles].Shown);
    btnTimeSettings->setEnabled(c[rwTimeSettings].Enabled);
}

void TRestoreDialog::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TRestoreDialog::SetSaveEnabled(bool enabled)
{
    SaveBtn->setEnabled(enabled);
}

bool TRestoreDialog::IsShown() const
{
    return isVisible();
}

// Translates the places the model knows by name into screen points, so that it can position its
// dialogs without access to the widgets.
QPoint TRestoreDialog::Corner(TRestoreCorner corner) const
{
    switch (corner) {
    case rpDriveIdTopRight:
        return TopRightOf(bbtDriveId);
    case rpTimeSettingsBottomLeft:
        return BottomLeftOf(btnTimeSettings);
    case rpLoadTopLeft:
        return TopLeftOf(LoadBtn);
    case rpRestoreOfTopLeft:
        // The group box is a local variable of BuildControls, so it is reached as the parent of
        // one of its boxes.
        return TopLeftOf(cbCreationTime->parentWidget());
    case rpCenter:
        break;
    }
    // Reached by rpCenter and by any value without a case of its own.
    return CenterOf(this);
}

void TRestoreDialog::SetRunning(bool running)
{
    // The flag has to be set before the model updates the controls, because ApplyControls reads
    // it; the other way round the boxes would keep the state of the previous phase.
    FRunning = running;
    bbtStart->setEnabled(!running);
    Setup.UpdateOptionControls();
}

void TRestoreDialog::ShowModal()
{
    // Returns only when the dialog has been closed.
    exec();
}

void TRestoreDialog::ResetPosition()
{
    move(50, 50);
}

void TRestoreDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    // Restore timers can be made only where the user's timers can be reached.
    btnSchedTask->setEnabled(Setup.Host().SchedulerAvailable());
    // Qt can send more than one show event in the life of a window, for instance after it was
    // minimized, so FormShow may run repeatedly.
    Handle([this] { Setup.FormShow(); });
}

void TRestoreDialog::keyPressEvent(QKeyEvent* event)
{
    // A key that HelpKey has dealt with is not passed on to the base class.
    if (!HelpKey(event, u"qv-restore.html"_s))
        TInputDialogBase::keyPressEvent(event);
}

// Accepting and rejecting a QDialog both end in this virtual method, so the query placed here
// covers them together. If QueryClose returns false, the dialog simply stays open; otherwise
// CloseResult decides the code that exec() returns.
void TRestoreDialog::done(int result)
{
    if (QueryClose(Setup))
        QDialog::done(CloseResult(result));
}

// Makes a dialog with sample options and no host of its own. The values are written straight into
// the model's options, past the handlers, and the caller owns the result.
std::unique_ptr<TRestoreDialog> TRestoreDialog::ForScreenshot()
{
    auto dialog = std::make_unique<TRestoreDialog>();
    TRestoreSetup& s = dialog->Setup;
    TRestoreOptions& o = s.Options();
    o.SourceHistory = {u"/media/backup/Daily/"_s, u"/media/backup/Weekly/"_s};
    // Taken from the history list, so that the field shows a text that is also among its entries.
    o.Source = o.SourceHistory.first();
    o.DestHistory = {u"/home/anna/Restored/"_s};
    o.Dest = o.DestHistory.first();
    o.SecurityCopies = true;
    o.BakSec.DirPrefix = u"$Bak_"_s;
    o.BakSec.FileSuffix = u"_%fdate%"_s;
    // Mode 6 lies in the range 3 to 10, so the picture shows the count page, here with the count
    // 2.
    o.AgeMode = 6;
    o.TimeCount = 2;
    o.ProtMode = 2;
    o.SyncSec.DirPrefix = u"$Sync_"_s;
    o.SyncSec.FileSuffix = u"_%bdate%"_s;
    // The sample backup lies on a native file system, whatever the machine has mounted.
    s.FileSystem = [](const QString&) { return fsExt4; };
    // Writing to the options changes no control by itself; these two calls bring the sample to the
    // screen. They come after FileSystem is replaced, so that the replacement is already in place
    // when they run.
    s.UpdateOptionControls();
    s.Refresh();
    return dialog;
}

namespace {

class TDialogFactory : public TRestoreWindowFactory
{
public:
    std::unique_ptr<TRestoreWindow> MakeRestoreWindow(TRestoreHost& host) override
    {
        // TEntryWindow joins the abstract window interface with the dialog class. The caller
        // receives ownership, and the host is handed on by reference and must outlive the window.
        return std::make_unique<TEntryWindow<TRestoreWindow, TRestoreDialog>>(host);
    }
};

// Has static lifetime because only its address is registered.
TDialogFactory DialogFactory;

} // namespace

void InstallRestoreWindow()
{
    SetRestoreWindowFactory(&DialogFactory);
}

void UninstallRestoreWindow()
{
    // Takes back only its own registration. If another factory has been set in the meantime, that
    // one stays in force.
    if (RestoreWindowFactory() == &DialogFactory)
        SetRestoreWindowFactory(nullptr);
}

} // namespace qv
