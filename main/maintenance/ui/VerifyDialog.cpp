/*
 * Builds the verification window from Qt widgets and ties it to Setup, which holds the task and
 * makes the decisions. A click or text change goes through Handle to a method of Setup; the answer
 * comes back through the view methods, mainly ShowOptions for values and ApplyControls for what is
 * visible or enabled. Two flags guard this circle: FBusy while ShowOptions fills the controls, and
 * FRunning while a verification works. The widgets must exist before handlers are connected or
 * Setup gets its view, so the constructor keeps that order. Programs reach the window through the
 * factory at the end, once InstallVerifyWindow has registered it.
 */
#include "maintenance/ui/VerifyDialog.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/StyledCombo.h"
#include "maintenance/VerifyEntries.h"
#include "maintenance/VerifySettings.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/RestoreOptions.h"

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
    // The base class receives this same list in the constructor, and ShowOptions looks up names in
    // it to get an index for SetImageIndex. Both must use one list, or a button would show another
    // glyph. Counting starts at 0, so "documents" is 0 and "folder-up" is 16.
    static const QStringList glyphs {
        u"documents"_s, u"net"_s,          u"compress"_s, u"key"_s,      u"query-green"_s,
        u"doc-open"_s,  u"doc-save-zip"_s, u"edit"_s,     u"doc-view"_s, u"scheduler"_s,
        u"mail"_s,      u"info-blue"_s,    u"close"_s,    u"exec"_s,     u"security"_s,
        u"computer"_s,  u"folder-up"_s};
    return glyphs;
}

} // namespace

TTaskDialogKind VerifyDialogKind()
{
    // The "%s" in the filter text is left unfilled here; the extension travels beside it as the
    // first value.
    return {QString::fromLatin1(VerifyTaskExt), _("Verify tasks|*.%s"), taVerify, lkVerify};
}

// FDialogs is built from FHost, so FHost has to be declared before it in the class: C++
// initialises members in declaration order, whatever the order of this list.
TVerifyDialog::TVerifyDialog(TRestoreHost* host, QWidget* parent)
    : TInputDialogBase(Glyphs(), parent)
    , FHost(host)
    , FDialogs(this, FHost.Host(), VerifyDialogKind())
{
    setObjectName(u"VerifyDialog"_s);
    // A dialog without a minimise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    Setup.SetHost(&FHost.Host());
    // Setup reaches the widgets through the view, and their pointers are set only in
    // BuildControls. SetView must therefore stay below this call, and Refresh comes last, when
    // dialogs and view are both in place.
    BuildControls();
    ConnectHandlers();
    Setup.SetDialogs(&FDialogs);
    Setup.SetView(this);
    SetCaption(Setup.Caption());
    Setup.Refresh();
}

// View and dialogs are detached first, so that SaveToIni runs without a window to call back into.
// The body of the destructor is the last place for this, because the widgets and members go right
// after it.
TVerifyDialog::~TVerifyDialog()
{
    Setup.SetView(nullptr);
    Setup.SetDialogs(nullptr);
    // Settings are written when the window goes.
    Setup.SaveToIni();
}

void TVerifyDialog::BuildControls()
{
    const auto button
        = [this](const QString& caption, const QString& icon, const QString& hint,
                 QWidget* parent) { return NewHintedButton(*this, caption, icon, hint, parent); };

    // --- "Verification of"
    gbSource = new QGroupBox(_("Verification of"), this);
    rbSingle = new QRadioButton(_("Separated files"), gbSource);
    rbFolderZip = new QRadioButton(_("Zip archives per directory"), gbSource);
    rbZip = new QRadioButton(_("Single zip archive"), gbSource);
    auto* laLocation = new QLabel(_("Backup location:"), gbSource);
    rbLocal = new QRadioButton(_("Local or network directory"), gbSource);
    rbFtp = new QRadioButton(_("FTP server directory"), gbSource);
    pcSource = new QStackedWidget(gbSource);
    // The order of the NewPage calls fixes the page numbers: tsDir is 0 and tsFtp is 1. The
    // widget(0) and widget(1) calls here and the page choice in ShowOptions rely on it.
    QHBoxLayout* dirRow = NewPage(pcSource, u"tsDir"_s);
    cbSource = new TStyledComboBox(pcSource->widget(0));
    cbSource->setEditable(true);
    cbSource->setToolTip(_("Directories"));
    cbSource->setMinimumWidth(300);
    laLocation->setBuddy(cbSource);
    btnTools = button(QString(), u"computer"_s, _("Replace mount point by volume name"),
                      pcSource->widget(0));
    dirRow->addWidget(cbSource, 1);
    dirRow->addWidget(btnTools);
    QHBoxLayout* ftpRow = NewPage(pcSource, u"tsFtp"_s);
    edtFtp = new QLineEdit(pcSource->widget(1));
    // The FTP address is for display only: ShowOptions fills it from FtpUrl, and no handler is
    // connected to this field.
    edtFtp->setReadOnly(true);
    ftpRow->addWidget(edtFtp);
    btSource = button(QString(), u"documents"_s, _("Select backup directory"), gbSource);
    // The two menu actions are not kept as members, so they are connected here and not in
    // ConnectHandlers. They still pass through Handle and are ignored during a run like the
    // buttons. The menu itself opens from btnTools.
    const TDriveMenu menu = NewDriveMenu(this);
    pmDest = menu.Menu;
    connect(menu.Account, &QAction::triggered, this,
            [this] { Handle([this] { Setup.BtnAccountClick(); }); });
    connect(menu.Volume, &QAction::triggered, this,
            [this] { Handle([this] { Setup.BtnVolumeClick(); }); });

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
    auto* sourceBox = new QVBoxLayout(gbSource);
    sourceBox->addLayout(modeRow);
    sourceBox->addLayout(kindRow);
    sourceBox->addLayout(placeRow);
    // Qt makes radio buttons with the same parent exclude one another, and these five share
    // gbSource. Without separate groups, choosing the FTP location would clear the chosen archive
    // mode. With them, one mode and one location can be checked together.
    GroupOf(gbSource, {rbSingle, rbFolderZip, rbZip});
    GroupOf(gbSource, {rbLocal, rbFtp});

    // --- "Compare to"
    gbxDest = new QGroupBox(_("Compare to"), this);
    rbtOrigin = new QRadioButton(_("Source directory"), gbxDest);
    rbtSelect = new QRadioButton(_("Selected directory"), gbxDest);
    pcDest = new QStackedWidget(gbxDest);
    // As with pcSource, the creation order counts: tsOrigin is page 0 and tsSelection is page 1,
    // and ShowOptions switches by these numbers.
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
    UnpackCB = new QCheckBox(_("Examine compressed single files"), gbxDest);
    cbDecrypt = new QCheckBox(_("No decryption of *.enc files"), gbxDest);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(rbtOrigin);
    targetRow->addWidget(rbtSelect);
    targetRow->addStretch();
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(UnpackCB);
    checkRow->addWidget(cbDecrypt);
    checkRow->addStretch();
    auto* destBox = new QVBoxLayout(gbxDest);
    destBox->addLayout(targetRow);
    destBox->addWidget(pcDest);
    destBox->addLayout(checkRow);
    GroupOf(gbxDest, {rbtOrigin, rbtSelect});

    // --- "Exclude security copies from verification"
    gbBakFiles = new QGroupBox(_("Exclude security copies from verification"), this);
    const TSecCopyGroup sec = FillSecCopyGroup(
        *this, gbBakFiles,
        _("Settings to exclude security copies created at backup and/or synchronization"));
    laBakSec = sec.BakSec;
    lasyncSec = sec.SyncSec;
    btnBakCopies = sec.Settings;

    // --- "Age of files"
    gbTimeSlot = new QGroupBox(_("Age of files"), this);
    // FAge stays as a member because ShowOptions finds the radio button of a mode through it and
    // ConnectAgeChoice wires it as a whole. The separate members below point to the same widgets,
    // not to copies.
    FAge = FillAgeChoice(gbTimeSlot);
    rbAll = FAge.All;
    rbNewer = FAge.Newer;
    rbSince = FAge.Since;
    rbOlder = FAge.Older;
    rbBefore = FAge.Before;
    rbDate = FAge.Date;
    pcDate = FAge.Pages.Pages;
    KeepPlace(pcDate);
    reCount = FAge.Pages.Count;
    udCount = FAge.Pages.UpDown;
    cbTimeUnits = FAge.Pages.Units;
    dpDate = FAge.Pages.Date;

    // --- "File filter"
    auto* gbxFilter = new QGroupBox(_("File filter"), this);
    const TFilterGroup filter = FillFilterGroup(*this, gbxFilter, _("Filter for filenames"));
    FilterText = filter.Text;
    FilterBtn = filter.Edit;

    // --- "Mail settings"
    gbMail = new QGroupBox(_("Mail settings"), this);
    const TMailGroup mail = FillMailGroup(
        *this, gbMail, _("Edit"), _("Settings for automatic E-Mail delivery after verification"));
    cbMail = mail.Send;
    MailBtn = mail.Settings;

    // --- "Log"
    auto* gbLog = new QGroupBox(_("Log"), this);
    const TLogGroup log = FillLogGroup(*this, gbLog);
    lbProt = log.Text;
    lbProt->setWordWrap(true);
    btnLog = log.Settings;
    bbtShowLog = log.Show;

    // --- the button row
    bbPassword = button(_("Password"), u"query-green"_s,
                        _("Fixed password for verifying encrypted files"), this);
    LoadBtn = button(QString(), u"doc-open"_s, _("Load verify task"), this);
    SaveBtn = button(QString(), u"doc-save-zip"_s, _("Save verify task"), this);
    SaveAsBtn = button(QString(), u"edit"_s, _("Save verify task as new file"), this);
    btnSchedTask = button(_("Scheduled tasks"), u"scheduler"_s,
                          _("Start verification as scheduled task"), this);
    bbtStart
        = button(_("Verify files"), u"exec"_s, _("Compare all selected files to source"), this);
    bbtInfo = button(QString(), u"info-blue"_s, _("Version info"), this);
    bbtBack = button(_("Close"), u"close"_s, QString(), this);
    bbtBack->SetCancel(true);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(bbPassword);
    buttonRow->addSpacing(8);
    buttonRow->addWidget(LoadBtn);
    buttonRow->addWidget(SaveBtn);
    buttonRow->addWidget(SaveAsBtn);
    buttonRow->addSpacing(8);
    buttonRow->addWidget(btnSchedTask);
    buttonRow->addStretch(1);
    buttonRow->addWidget(bbtStart);
    buttonRow->addWidget(bbtInfo);
    buttonRow->addWidget(bbtBack);

    auto* left = new QVBoxLayout;
    left->addWidget(gbSource);
    left->addWidget(gbxDest);
    left->addWidget(gbBakFiles);
    // What a hidden group leaves goes below the groups, not into them.
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(gbTimeSlot);
    right->addWidget(gbxFilter);
    right->addWidget(gbMail);
    right->addWidget(gbLog);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(columns);
    top->addLayout(buttonRow);
    // The window keeps the size of its contents; the user cannot change it.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

// A handler that arrives at the wrong moment is dropped, not queued. FBusy matters for the text
// fields: filling a combo box emits currentTextChanged, which would otherwise send half-shown
// values back to Setup as if the user had typed them.
void TVerifyDialog::Handle(const std::function<void()>& handler)
{
    // While a run works its wait loops deliver the window's clicks: the run reads the task
    // the controls edit, so nothing may change it until the run has ended.
    if (FBusy || FRunning)
        return;
    // An exception must not escape from a slot into Qt's event loop, so errors of the handler are
    // dealt with at this one point.
    RunShowingError(handler);
}

void TVerifyDialog::ConnectHandlers()
{
    // The signal is clicked and not toggled, because clicked is not emitted when ShowOptions calls
    // setChecked. The lambda keeps its own copy of the handler, which outlives this function.
    const auto onClick = [this](QAbstractButton* b, std::function<void()> handler) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { Handle(handler); });
    };
    onClick(rbSingle, [this] { Setup.VerifyModeClick(vmSingle); });
    onClick(rbFolderZip, [this] { Setup.VerifyModeClick(vmFolderZip); });
    onClick(rbZip, [this] { Setup.VerifyModeClick(vmZip); });
    onClick(rbLocal, [this] { Setup.LocalClick(); });
    onClick(rbFtp, [this] { Setup.FtpClick(); });
    onClick(btSource, [this] { Setup.BtSourceClick(); });
    onClick(btnTools, [this] { pmDest->popup(BottomLeftOf(btnTools)); });
    onClick(rbtOrigin, [this] { Setup.TargetClick(true); });
    onClick(rbtSelect, [this] { Setup.TargetClick(false); });
    onClick(btDest, [this] { Setup.BtDestClick(); });
    onClick(bbtDriveId, [this] { Setup.DriveIdClick(); });
    // Qt changes the state of a check box before it emits clicked, so isChecked already gives the
    // new state.
    onClick(UnpackCB, [this] { Setup.CheckClick(vkUnpack, UnpackCB->isChecked()); });
    onClick(cbDecrypt, [this] { Setup.CheckClick(vkNoDecrypt, cbDecrypt->isChecked()); });
    onClick(btnBakCopies, [this] { Setup.BakCopiesClick(); });
    // The age controls get Handle passed in as a function, so their changes obey the same two
    // flags as the other controls.
    ConnectAgeChoice(this, FAge, Setup, [this](const std::function<void()>& h) { Handle(h); });
    onClick(FilterBtn, [this] { Setup.FilterBtnClick(); });
    onClick(cbMail, [this] { Setup.MailCheckClick(cbMail->isChecked()); });
    onClick(MailBtn, [this] { Setup.MailBtnClick(); });
    onClick(btnLog, [this] { Setup.LogClick(); });
    onClick(bbtShowLog, [this] { Setup.ShowLogClick(); });
    onClick(bbPassword, [this] { Setup.PasswordClick(); });
    // Unlike clicked, currentTextChanged also fires when the program changes the text. Here only
    // the FBusy test in Handle tells typing or picking by the user from filling by ShowOptions.
    connect(cbSource, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        Handle([this, text] { Setup.SourceTextChange(text); });
    });
    connect(cbDest, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { Handle([this, text] { Setup.DestTextChange(text); }); });
    onClick(LoadBtn, [this] { Setup.LoadBtnClick(); });
    onClick(SaveBtn, [this] { Setup.SaveBtnClick(); });
    onClick(SaveAsBtn, [this] { Setup.SaveAsBtnClick(); });
    onClick(btnSchedTask, [this] { Setup.SchedTaskClick(CenterOf(this)); });
    onClick(bbtInfo, [this] { Setup.InfoClick(CenterOf(this)); });
    onClick(bbtStart, [this] { (void)Setup.StartClick(); });
    // During a run Handle already drops this click. Escape and the close button of the title bar
    // do not come this way, which is why done tests FRunning itself.
    onClick(bbtBack, [this] { done(QDialog::Accepted); });
}

// Copies the options and the texts derived from them into the widgets. It reads nothing back, so
// Setup stays the owner of the task.
void TVerifyDialog::ShowOptions(const TVerifyOptions& o, const TVerifyDisplay& d)
{
    // The earlier value is remembered and put back at the end, instead of simply clearing the
    // flag. If the flag was already set on entry, it stays set afterwards, and an outer filling
    // remains protected.
    const bool busy = FBusy;
    FBusy = true;
    (o.VerifyMode == vmFolderZip ? rbFolderZip
         : o.VerifyMode == vmZip ? rbZip
                                 : rbSingle)
        ->setChecked(true);
    (o.VfFtp ? rbFtp : rbLocal)->setChecked(true);
    pcSource->setCurrentIndex(d.SourcePage == vpFtp ? 1 : 0);
    // Changing list or text makes the combo boxes emit currentTextChanged; with FBusy set, Handle
    // ignores it.
    ShowHistory(cbSource, o.SourceHistory, o.Source);
    ShowHistory(cbDest, o.DestHistory, o.Dest);
    edtFtp->setText(d.FtpUrl);
    btSource->SetImageIndex(GlyphIndex(Glyphs(), d.SourceImage));
    btSource->setToolTip(d.SourceHint);
    (o.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
    pcDest->setCurrentIndex(d.DestPage == vpSelection ? 1 : 0);
    // An empty hint falls back to the text the button was built with, so the tooltip never goes
    // blank.
    bbtDriveId->setToolTip(d.DriveIdHint.isEmpty() ? _("Change drive identifier") : d.DriveIdHint);
    UnpackCB->setChecked(o.UnpackCB);
    cbDecrypt->setChecked(o.NoDecrypt);
    laBakSec->setText(d.BakSecText);
    lasyncSec->setText(d.SyncSecText);

    const int age = o.AgeMode;
    FAge.Of(age)->setChecked(true);
    pcDate->setCurrentIndex(d.DatePage == vpDate ? 1 : 0);
    // Only modes 3 to 10 have a time unit. The sample task's mode 6 sets the unit list; mode 2 or
    // 11 would leave it at the unit shown before.
    if (age >= 3 && age <= 10)
        cbTimeUnits->setCurrentIndex(AgeUnitOf(age));
    ShowCount(reCount, o.TimeCount);
    reCount->setToolTip(d.CountHint);
    dpDate->setDate(PickerDate(o.Date));

    FilterText->setText(d.FilterText);
    // The box shows only whether mail is sent at all: each mode except mmNone checks it. The exact
    // mode stays in the options.
    cbMail->setChecked(o.MailMode != mmNone);
    lbProt->setText(d.LogText);
    bbPassword->SetImageIndex(GlyphIndex(Glyphs(), d.PasswordImage));
    FBusy = busy;
}

// Setup decides what is enabled or shown, and this method only carries it out. The layout holds
// the window at the size its contents ask for, so hiding a group here can also change the size of
// the window.
void TVerifyDialog::ApplyControls(const TVerifyControls& c)
{
    rbFolderZip->setEnabled(c[vcRbFolderZip].Enabled);
    rbZip->setEnabled(c[vcRbZip].Enabled);
    rbFtp->setEnabled(c[vcRbFtp].Enabled);
    // One entry, vcTargetChoice, governs both radio buttons, so the choice appears or disappears
    // as a whole.
    rbtOrigin->setVisible(c[vcTargetChoice].Shown);
    rbtSelect->setVisible(c[vcTargetChoice].Shown);
    UnpackCB->setVisible(c[vcUnpack].Shown);
    cbDecrypt->setVisible(c[vcDecrypt].Shown);
    gbBakFiles->setVisible(c[vcBakFiles].Shown);
    pcDate->setVisible(c[vcDateGroup].Shown);
    btnSchedTask->setEnabled(c[vcSchedTask].Enabled);
}

void TVerifyDialog::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TVerifyDialog::SetSaveEnabled(bool enabled)
{
    SaveBtn->setEnabled(enabled);
}

bool TVerifyDialog::IsShown() const
{
    return isVisible();
}

// The centre of the window is the answer for vpCenter and also for a value that has no case of its
// own.
QPoint TVerifyDialog::Corner(TVerifyCorner corner) const
{
    switch (corner) {
    case vpDestTopRight:
        return TopRightOf(gbxDest);
    case vpDriveIdTopRight:
        return TopRightOf(bbtDriveId);
    case vpLoadTopLeft:
        return TopLeftOf(LoadBtn);
    case vpCenter:
        break;
    }
    return CenterOf(this);
}

// Only the start button is greyed. The other controls keep their look during a run, but Handle
// drops their events and done refuses to close, both because of FRunning.
void TVerifyDialog::SetRunning(bool running)
{
    FRunning = running;
    bbtStart->setEnabled(!running);
}

// exec returns only after the dialog has been closed, and its result is not used.
void TVerifyDialog::ShowModal()
{
    exec();
}

void TVerifyDialog::ResetPosition()
{
    move(50, 50);
}

void TVerifyDialog::BringToFront()
{
    raise();
    activateWindow();
}

// Goes through Handle, so FormShow is skipped if the window is shown while a run works, and its
// errors are treated like those of a click.
void TVerifyDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    Handle([this] { Setup.FormShow(); });
}

// A key that HelpKey has taken goes no further; the rest reach the base class, which keeps the
// usual dialog keys such as Escape working.
void TVerifyDialog::keyPressEvent(QKeyEvent* event)
{
    if (!HelpKey(event, u"qv-verify.html"_s))
        TInputDialogBase::keyPressEvent(event);
}

// The common exit of the dialog: Qt's accept and reject both end in done, and so do Escape and the
// title bar through reject. The tests therefore belong here and not in the handler of the close
// button.
void TVerifyDialog::done(int result)
{
    // Closing puts back the options and forgets the passwords the run is using: the window
    // stays open until the run has ended (it is cancelled in its progress window).
    if (FRunning)
        return;
    // QueryClose can refuse, and then the window simply stays open. Otherwise the dialog ends with
    // the code that CloseResult makes from the given one.
    if (QueryClose(Setup))
        QDialog::done(CloseResult(result));
}

// Makes a dialog without a host or parent; the caller owns it and has to show it.
std::unique_ptr<TVerifyDialog> TVerifyDialog::ForScreenshot()
{
    auto dialog = std::make_unique<TVerifyDialog>();
    TVerifySetup& s = dialog->Setup;
    // This is a reference into Setup, so the assignments below change the task itself but not yet
    // the widgets. Refresh at the end brings them into the window.
    TVerifyOptions& o = s.Options();
    o.SourceHistory = {u"/media/backup/Daily/"_s, u"/media/backup/Weekly/"_s};
    o.Source = o.SourceHistory.first();
    o.DestHistory = {u"/home/anna/Documents/"_s};
    o.Dest = o.DestHistory.first();
    o.Origin = false;
    o.BakSec.DirPrefix = u"$Bak_"_s;
    o.BakSec.FileSuffix = u"_%fdate%"_s;
    o.SyncSec.DirPrefix = u"$Sync_"_s;
    o.SyncSec.FileSuffix = u"_%bdate%"_s;
    // Mode 6 lies in the range 3 to 10, so ShowOptions also sets the unit list, with the count of
    // 2 beside it.
    o.AgeMode = 6;
    o.TimeCount = 2;
    o.ProtMode = 2;
    o.DefPwd = u"sample"_s;
    o.MailMode = mmAlways;
    s.Refresh();
    return dialog;
}

namespace {

// Lets the verify entries open this dialog while knowing only the TVerifyWindow interface. Each
// call makes a new window, which belongs to the caller.
class TDialogFactory : public TVerifyWindowFactory
{
public:
    std::unique_ptr<TVerifyWindow> MakeVerifyWindow(TRestoreHost& host) override
    {
        return std::make_unique<TEntryWindow<TVerifyWindow, TVerifyDialog>>(host);
    }
};

// One object with static lifetime: the registered pointer stays valid while the program runs, and
// its address serves to recognise the factory again in UninstallVerifyWindow.
TDialogFactory DialogFactory;

} // namespace

void InstallVerifyWindow()
{
    SetVerifyWindowFactory(&DialogFactory);
}

// Clears the registration only if it is still this factory. One that was set later by other code
// stays in place, and calling this twice, or without an install, does nothing.
void UninstallVerifyWindow()
{
    if (VerifyWindowFactory() == &DialogFactory)
        SetVerifyWindowFactory(nullptr);
}

} // namespace qv
