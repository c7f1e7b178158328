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
    static const QStringList glyphs {
        u"documents"_s, u"net"_s,          u"compress"_s, u"key"_s,      u"query-green"_s,
        u"doc-open"_s,  u"doc-save-zip"_s, u"edit"_s,     u"doc-view"_s, u"scheduler"_s,
        u"mail"_s,      u"info-blue"_s,    u"close"_s,    u"exec"_s,     u"security"_s,
        u"computer"_s,  u"folder-up"_s};
    return glyphs;
}

// The names the logic gives its images, as the glyphs of the group.
QString GlyphOf(const QString& name)
{
    if (name == u"dir-sel")
        return u"documents"_s;
    if (name == u"net-edit")
        return u"net"_s;
    if (name == u"zip-sel")
        return u"compress"_s;
    if (name == u"key-run")
        return u"key"_s;
    if (name == u"key-query")
        return u"query-green"_s;
    return name;
}

QDate DateOf(TDateTime value)
{
    return value <= 0 ? QDate::currentDate() : QDateTimeFromDateTime(value).date();
}

// Sets the items of a history box and its text only where they differ, so that the caret and
// the selection of a box being typed in stay where they are.
void ShowHistory(QComboBox* box, const QStringList& history, const QString& text)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    if (items != history) {
        box->clear();
        box->addItems(history);
    }
    if (box->currentText() != text)
        box->setEditText(text);
}

// A control that hides keeps its place, so that the group around it keeps its size.
void KeepPlace(QWidget* w)
{
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

} // namespace

TTaskDialogKind VerifyDialogKind()
{
    return {QString::fromLatin1(VerifyTaskExt), _("Verify tasks|*.%s"), taVerify, lkVerify};
}

TVerifyDialog::TVerifyDialog(TRestoreHost* host, QWidget* parent)
    : TInputDialogBase(Glyphs(), parent)
    , FOwnHost(host ? nullptr : std::make_unique<TRestoreHost>())
    , FDialogs(this, host ? *host : *FOwnHost, VerifyDialogKind())
{
    setObjectName(u"VerifyDialog"_s);
    // A dialog without a minimise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    Setup.SetHost(host ? host : FOwnHost.get());
    BuildControls();
    ConnectHandlers();
    Setup.SetDialogs(&FDialogs);
    Setup.SetView(this);
    SetCaption(Setup.Caption());
    Setup.Refresh();
}

TVerifyDialog::~TVerifyDialog()
{
    Setup.SetView(nullptr);
    Setup.SetDialogs(nullptr);
    // Settings are written when the window goes.
    Setup.SaveToIni();
}

int TVerifyDialog::ImageOf(const QString& name) const
{
    return int(Glyphs().indexOf(GlyphOf(name)));
}

void TVerifyDialog::BuildControls()
{
    const auto button = [this](const QString& caption, const QString& icon, const QString& hint,
                               QWidget* parent) {
        TNvButton* b = NewButton(caption, icon, parent);
        b->setToolTip(hint);
        return b;
    };

    // --- "Verification of"
    gbSource = new QGroupBox(_("Verification of"), this);
    rbSingle = new QRadioButton(_("Separated files"), gbSource);
    rbFolderZip = new QRadioButton(_("Zip archives per directory"), gbSource);
    rbZip = new QRadioButton(_("Single zip archive"), gbSource);
    auto* laLocation = new QLabel(_("Backup location:"), gbSource);
    rbLocal = new QRadioButton(_("Local or network directory"), gbSource);
    rbFtp = new QRadioButton(_("FTP server directory"), gbSource);
    pcSource = new QStackedWidget(gbSource);
    auto* tsDir = new QWidget(pcSource);
    cbSource = new TStyledComboBox(tsDir);
    cbSource->setEditable(true);
    cbSource->setToolTip(_("Directories"));
    cbSource->setMinimumWidth(300);
    laLocation->setBuddy(cbSource);
    btnTools = button(QString(), u"computer"_s, _("Replace mount point by volume name"), tsDir);
    auto* dirRow = new QHBoxLayout(tsDir);
    dirRow->setContentsMargins(0, 0, 0, 0);
    dirRow->addWidget(cbSource, 1);
    dirRow->addWidget(btnTools);
    auto* tsFtp = new QWidget(pcSource);
    edtFtp = new QLineEdit(tsFtp);
    edtFtp->setReadOnly(true);
    auto* ftpRow = new QHBoxLayout(tsFtp);
    ftpRow->setContentsMargins(0, 0, 0, 0);
    ftpRow->addWidget(edtFtp);
    pcSource->addWidget(tsDir);
    pcSource->addWidget(tsFtp);
    btSource = button(QString(), u"documents"_s, _("Select backup directory"), gbSource);
    pmDest = new QMenu(this);
    QAction* pmiUser
        = pmDest->addAction(_("Connect to network resource using different credentials"));
    QAction* pmiVolName = pmDest->addAction(_("Use volume name instead of mount point"));
    pmDest->addSeparator();
    pmDest->addAction(_("Cancel"));
    connect(pmiUser, &QAction::triggered, this,
            [this] { Handle([this] { Setup.BtnAccountClick(); }); });
    connect(pmiVolName, &QAction::triggered, this,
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
    auto* modeGroup = new QButtonGroup(gbSource);
    for (QRadioButton* rb : {rbSingle, rbFolderZip, rbZip})
        modeGroup->addButton(rb);
    auto* kindGroup = new QButtonGroup(gbSource);
    kindGroup->addButton(rbLocal);
    kindGroup->addButton(rbFtp);

    // --- "Compare to"
    gbxDest = new QGroupBox(_("Compare to"), this);
    rbtOrigin = new QRadioButton(_("Source directory"), gbxDest);
    rbtSelect = new QRadioButton(_("Selected directory"), gbxDest);
    pcDest = new QStackedWidget(gbxDest);
    auto* tsOrigin = new QWidget(pcDest);
    auto* laOrigin = new QLabel(
        _("Only available if the backup destination was separated by drives"), tsOrigin);
    laOrigin->setWordWrap(true);
    bbtDriveId = button(_("Settings"), u"edit"_s, _("Change drive identifier"), tsOrigin);
    auto* originRow = new QHBoxLayout(tsOrigin);
    originRow->setContentsMargins(0, 0, 0, 0);
    originRow->addWidget(laOrigin, 1);
    originRow->addWidget(bbtDriveId);
    auto* tsSelection = new QWidget(pcDest);
    cbDest = new TStyledComboBox(tsSelection);
    cbDest->setEditable(true);
    btDest = button(QString(), u"folder-up"_s, _("Select destination directory"), tsSelection);
    auto* selRow = new QHBoxLayout(tsSelection);
    selRow->setContentsMargins(0, 0, 0, 0);
    selRow->addWidget(cbDest, 1);
    selRow->addWidget(btDest);
    pcDest->addWidget(tsOrigin);
    pcDest->addWidget(tsSelection);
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
    auto* targetGroup = new QButtonGroup(gbxDest);
    targetGroup->addButton(rbtOrigin);
    targetGroup->addButton(rbtSelect);

    // --- "Exclude security copies from verification"
    gbBakFiles = new QGroupBox(_("Exclude security copies from verification"), this);
    auto* laFromBak = new QLabel(_("from backup:"), gbBakFiles);
    auto* laFromSync = new QLabel(_("from synchronization:"), gbBakFiles);
    laBakSec = new QLabel(gbBakFiles);
    lasyncSec = new QLabel(gbBakFiles);
    QLabel* shield = NewImageLabel(u"security"_s, 32, gbBakFiles);
    btnBakCopies = button(QString(), u"edit"_s,
                          _("Settings to exclude security copies created at backup and/or "
                            "synchronization"),
                          gbBakFiles);
    auto* secGrid = new QGridLayout(gbBakFiles);
    secGrid->addWidget(laFromBak, 0, 0, Qt::AlignTop);
    secGrid->addWidget(laBakSec, 0, 1);
    secGrid->addWidget(laFromSync, 1, 0, Qt::AlignTop);
    secGrid->addWidget(lasyncSec, 1, 1);
    secGrid->addWidget(shield, 0, 2, 2, 1, Qt::AlignCenter);
    secGrid->addWidget(btnBakCopies, 0, 3, 2, 1, Qt::AlignCenter);
    secGrid->setColumnStretch(1, 1);

    // --- "Age of files"
    gbTimeSlot = new QGroupBox(_("Age of files"), this);
    rbAll = new QRadioButton(_("All"), gbTimeSlot);
    rbNewer = new QRadioButton(_("All newer than"), gbTimeSlot);
    rbSince = new QRadioButton(_("All since"), gbTimeSlot);
    rbOlder = new QRadioButton(_("All older than"), gbTimeSlot);
    rbBefore = new QRadioButton(_("All before"), gbTimeSlot);
    rbDate = new QRadioButton(_("Only this date"), gbTimeSlot);
    pcDate = new QStackedWidget(gbTimeSlot);
    KeepPlace(pcDate);
    auto* tsPeriod = new QWidget(pcDate);
    reCount = new TRangeEdit(tsPeriod);
    reCount->SetMinValue(1);
    reCount->SetMaxValue(999);
    reCount->setMaximumWidth(60);
    udCount = new TNumUpDown(tsPeriod);
    udCount->SetAssociate(reCount);
    cbTimeUnits = new QComboBox(tsPeriod);
    cbTimeUnits->addItems({_("days"), _("weeks"), _("months"), _("years")});
    auto* periodRow = new QHBoxLayout(tsPeriod);
    periodRow->setContentsMargins(0, 0, 0, 0);
    periodRow->addWidget(reCount);
    periodRow->addWidget(udCount);
    periodRow->addWidget(cbTimeUnits);
    periodRow->addStretch();
    auto* tsDate = new QWidget(pcDate);
    dpDate = new QDateEdit(tsDate);
    dpDate->setCalendarPopup(true);
    dpDate->setToolTip(_("Select date"));
    dpDate->setMaximumDate(QDate::currentDate().addDays(365));
    auto* dateRow = new QHBoxLayout(tsDate);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->addWidget(dpDate);
    dateRow->addStretch();
    pcDate->addWidget(tsPeriod);
    pcDate->addWidget(tsDate);
    auto* ageGrid = new QGridLayout(gbTimeSlot);
    ageGrid->addWidget(rbAll, 0, 0);
    ageGrid->addWidget(rbNewer, 1, 0);
    ageGrid->addWidget(rbOlder, 2, 0);
    ageGrid->addWidget(rbSince, 0, 1);
    ageGrid->addWidget(rbBefore, 1, 1);
    ageGrid->addWidget(rbDate, 2, 1);
    ageGrid->addWidget(pcDate, 3, 0, 1, 2);
    auto* ageGroup = new QButtonGroup(gbTimeSlot);
    for (QRadioButton* rb : {rbAll, rbNewer, rbSince, rbOlder, rbBefore, rbDate})
        ageGroup->addButton(rb);

    // --- "File filter"
    auto* gbxFilter = new QGroupBox(_("File filter"), this);
    FilterText = new QLabel(gbxFilter);
    FilterText->setFrameShape(QFrame::StyledPanel);
    FilterText->setToolTip(_("Filename and extension filter"));
    FilterText->setMinimumWidth(200);
    FilterBtn = button(QString(), u"doc-view"_s, _("Filter for filenames"), gbxFilter);
    auto* filterRow = new QHBoxLayout(gbxFilter);
    filterRow->addWidget(FilterText, 1);
    filterRow->addWidget(FilterBtn);

    // --- "Mail settings"
    gbMail = new QGroupBox(_("Mail settings"), this);
    gbMail->setToolTip(_("Send mail after action"));
    cbMail = new QCheckBox(_("Send mail"), gbMail);
    MailBtn = button(_("Edit"), u"mail"_s,
                     _("Settings for automatic E-Mail delivery after verification"), gbMail);
    auto* mailRow = new QHBoxLayout(gbMail);
    mailRow->addWidget(cbMail, 1);
    mailRow->addWidget(MailBtn);

    // --- "Log"
    auto* gbLog = new QGroupBox(_("Log"), this);
    lbProt = new QLabel(gbLog);
    lbProt->setWordWrap(true);
    btnLog = button(QString(), u"edit"_s, _("Settings for log"), gbLog);
    bbtShowLog = button(_("Show"), u"doc-view"_s, _("Show log file"), gbLog);
    auto* logRow = new QHBoxLayout(gbLog);
    logRow->addWidget(lbProt, 1);
    logRow->addWidget(btnLog);
    logRow->addWidget(bbtShowLog);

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

void TVerifyDialog::Handle(const std::function<void()>& handler)
{
    // While a run works its wait loops deliver the window's clicks: the run reads the task
    // the controls edit, so nothing may change it until the run has ended.
    if (FBusy || FRunning)
        return;
    RunShowingError(handler);
}

void TVerifyDialog::ConnectHandlers()
{
    const auto onClick = [this](QAbstractButton* b, std::function<void()> handler) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { Handle(handler); });
    };
    onClick(rbSingle, [this] { Setup.VerifyModeClick(vmSingle); });
    onClick(rbFolderZip, [this] { Setup.VerifyModeClick(vmFolderZip); });
    onClick(rbZip, [this] { Setup.VerifyModeClick(vmZip); });
    onClick(rbLocal, [this] { Setup.LocalClick(); });
    onClick(rbFtp, [this] { Setup.FtpClick(); });
    onClick(btSource, [this] { Setup.BtSourceClick(); });
    onClick(btnTools,
            [this] { pmDest->popup(btnTools->mapToGlobal(QPoint(0, btnTools->height()))); });
    onClick(rbtOrigin, [this] { Setup.TargetClick(true); });
    onClick(rbtSelect, [this] { Setup.TargetClick(false); });
    onClick(btDest, [this] { Setup.BtDestClick(); });
    onClick(bbtDriveId, [this] { Setup.DriveIdClick(); });
    onClick(UnpackCB, [this] { Setup.CheckClick(vkUnpack, UnpackCB->isChecked()); });
    onClick(cbDecrypt, [this] { Setup.CheckClick(vkNoDecrypt, cbDecrypt->isChecked()); });
    onClick(btnBakCopies, [this] { Setup.BakCopiesClick(); });
    onClick(rbAll, [this] { Setup.AgeRadioClick(0); });
    onClick(rbBefore, [this] { Setup.AgeRadioClick(1); });
    onClick(rbSince, [this] { Setup.AgeRadioClick(2); });
    onClick(rbOlder, [this] { Setup.AgeRadioClick(3); });
    onClick(rbNewer, [this] { Setup.AgeRadioClick(4); });
    onClick(rbDate, [this] { Setup.AgeRadioClick(11); });
    connect(cbTimeUnits, &QComboBox::currentIndexChanged, this,
            [this](int index) { Handle([this, index] { Setup.TimeUnitsChange(index); }); });
    connect(reCount, &QLineEdit::textChanged, this,
            [this] { Handle([this] { Setup.CountChange(int(reCount->Value())); }); });
    connect(dpDate, &QDateEdit::dateChanged, this, [this](QDate date) {
        Handle([this, date] {
            Setup.DateChange(DateTimeFromQDateTime(QDateTime(date, QTime(0, 0))));
        });
    });
    onClick(FilterBtn, [this] { Setup.FilterBtnClick(); });
    onClick(cbMail, [this] { Setup.MailCheckClick(cbMail->isChecked()); });
    onClick(MailBtn, [this] { Setup.MailBtnClick(); });
    onClick(btnLog, [this] { Setup.LogClick(); });
    onClick(bbtShowLog, [this] { Setup.ShowLogClick(); });
    onClick(bbPassword, [this] { Setup.PasswordClick(); });
    connect(cbSource, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        Handle([this, text] { Setup.SourceTextChange(text); });
    });
    connect(cbDest, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { Handle([this, text] { Setup.DestTextChange(text); }); });
    onClick(LoadBtn, [this] { Setup.LoadBtnClick(); });
    onClick(SaveBtn, [this] { Setup.SaveBtnClick(); });
    onClick(SaveAsBtn, [this] { Setup.SaveAsBtnClick(); });
    onClick(btnSchedTask, [this] { Setup.SchedTaskClick(mapToGlobal(rect().center())); });
    onClick(bbtInfo, [this] { Setup.InfoClick(mapToGlobal(rect().center())); });
    onClick(bbtStart, [this] { (void)Setup.StartClick(); });
    onClick(bbtBack, [this] { done(QDialog::Accepted); });
}

void TVerifyDialog::ShowOptions(const TVerifyOptions& o, const TVerifyDisplay& d)
{
    const bool busy = FBusy;
    FBusy = true;
    (o.VerifyMode == vmFolderZip ? rbFolderZip
         : o.VerifyMode == vmZip ? rbZip
                                 : rbSingle)
        ->setChecked(true);
    (o.VfFtp ? rbFtp : rbLocal)->setChecked(true);
    pcSource->setCurrentIndex(d.SourcePage == vpFtp ? 1 : 0);
    ShowHistory(cbSource, o.SourceHistory, o.Source);
    ShowHistory(cbDest, o.DestHistory, o.Dest);
    edtFtp->setText(d.FtpUrl);
    btSource->SetImageIndex(ImageOf(d.SourceImage));
    btSource->setToolTip(d.SourceHint);
    (o.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
    pcDest->setCurrentIndex(d.DestPage == vpSelection ? 1 : 0);
    bbtDriveId->setToolTip(d.DriveIdHint.isEmpty() ? _("Change drive identifier") : d.DriveIdHint);
    UnpackCB->setChecked(o.UnpackCB);
    cbDecrypt->setChecked(o.NoDecrypt);
    laBakSec->setText(d.BakSecText);
    lasyncSec->setText(d.SyncSecText);

    const int age = o.AgeMode;
    QRadioButton* ageButton = rbAll;
    if (age == 1)
        ageButton = rbBefore;
    else if (age == 2)
        ageButton = rbSince;
    else if (age == 11)
        ageButton = rbDate;
    else if (age >= 3 && age <= 10)
        ageButton = age % 2 ? rbOlder : rbNewer;
    ageButton->setChecked(true);
    pcDate->setCurrentIndex(d.DatePage == vpDate ? 1 : 0);
    if (age >= 3 && age <= 10)
        cbTimeUnits->setCurrentIndex(AgeUnitOf(age));
    if (reCount->Value() != o.TimeCount)
        reCount->SetValue(std::clamp(o.TimeCount, 1, 999));
    reCount->setToolTip(d.CountHint);
    dpDate->setDate(DateOf(o.Date));

    FilterText->setText(d.FilterText);
    cbMail->setChecked(o.MailMode != mmNone);
    lbProt->setText(d.LogText);
    bbPassword->SetImageIndex(ImageOf(d.PasswordImage));
    FBusy = busy;
}

void TVerifyDialog::ApplyControls(const TVerifyControls& c)
{
    rbFolderZip->setEnabled(c[vcRbFolderZip].Enabled);
    rbZip->setEnabled(c[vcRbZip].Enabled);
    rbFtp->setEnabled(c[vcRbFtp].Enabled);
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

QPoint TVerifyDialog::Corner(TVerifyCorner corner) const
{
    switch (corner) {
    case vpDestTopRight:
        return gbxDest->mapToGlobal(QPoint(gbxDest->width(), 0));
    case vpDriveIdTopRight:
        return bbtDriveId->mapToGlobal(QPoint(bbtDriveId->width(), 0));
    case vpLoadTopLeft:
        return LoadBtn->mapToGlobal(QPoint(0, 0));
    case vpCenter:
        break;
    }
    return mapToGlobal(rect().center());
}

void TVerifyDialog::SetRunning(bool running)
{
    FRunning = running;
    bbtStart->setEnabled(!running);
}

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

void TVerifyDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    Handle([this] { Setup.FormShow(); });
}

void TVerifyDialog::keyPressEvent(QKeyEvent* event)
{
    // F11, the hint of the focused control, is the base's.
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(u"qv-verify.html"_s);
        return;
    }
    TInputDialogBase::keyPressEvent(event);
}

void TVerifyDialog::done(int result)
{
    // Closing puts back the options and forgets the passwords the run is using: the window
    // stays open until the run has ended (it is cancelled in its progress window).
    if (FRunning)
        return;
    bool close = false;
    RunShowingError([this, &close] {
        if (!Setup.FormCloseQuery())
            return;
        Setup.FormClose();
        close = true;
    });
    if (close)
        // "Close" ends the window with OK, as does every other way of closing it.
        QDialog::done(result == QDialog::Rejected ? QDialog::Accepted : result);
}

std::unique_ptr<TVerifyDialog> TVerifyDialog::ForScreenshot()
{
    auto dialog = std::make_unique<TVerifyDialog>();
    TVerifySetup& s = dialog->Setup;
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
    o.AgeMode = 6;
    o.TimeCount = 2;
    o.ProtMode = 2;
    o.DefPwd = u"sample"_s;
    o.MailMode = mmAlways;
    s.Refresh();
    return dialog;
}

namespace {

class TDialogWindow : public TVerifyWindow
{
public:
    explicit TDialogWindow(TRestoreHost& host)
        : FDialog(std::make_unique<TVerifyDialog>(&host))
    {
    }
    TVerifySetup& WindowSetup() override { return FDialog->Setup; }

private:
    std::unique_ptr<TVerifyDialog> FDialog;
};

class TDialogFactory : public TVerifyWindowFactory
{
public:
    std::unique_ptr<TVerifyWindow> MakeVerifyWindow(TRestoreHost& host) override
    {
        return std::make_unique<TDialogWindow>(host);
    }
};

TDialogFactory DialogFactory;

} // namespace

void InstallVerifyWindow()
{
    SetVerifyWindowFactory(&DialogFactory);
}

void UninstallVerifyWindow()
{
    if (VerifyWindowFactory() == &DialogFactory)
        SetVerifyWindowFactory(nullptr);
}

} // namespace qv
