/*
 * Builds the task settings tab in code and stands between its widgets and the logic object got
 * from the editor. A user action goes through Run to a handler of that logic. The results come
 * back through the view methods at the end, which write states and texts into the widgets. These
 * methods cause no new handler calls, since the connected signals report user input and not
 * changes made by code. The backup method is a number from 0 to 7, where 0 to 3 belong to separate
 * files and 4 to 7 to zip archives. Several methods rely on that split and on the order of the
 * radio buttons.
 */
#include "editor/ui/SettingsPage.h"

#include "base/Prompts.h"
#include "editor/DestinationEdit.h"
#include "editor/TypeLists.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/SyncGroups.h"
#include "platform/Gettext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Returns the pointer with its own type, so a widget can be created, named and assigned in one
// expression. The object name is what findChild and style sheets go by.
template<typename T> T* Named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// Copies one control state to a box. setChecked emits toggled but not clicked, and the handlers
// here listen to clicked, so filling the page does not look like an edit.
void ApplyBox(QCheckBox* b, const TControlState& s)
{
    b->setEnabled(s.Enabled);
    b->setChecked(s.Checked);
    b->setVisible(s.Shown);
}

} // namespace

// The order matters: Connect dereferences the widgets made by Build, and the page registers as
// view only when they exist, so a call from the logic finds them in place.
TSettingsPage::TSettingsPage(TBackupEditor& editor, QWidget* parent)
    : QWidget(parent)
    , FEditor(editor)
{
    setObjectName(u"tsSettings"_s);
    Build();
    Connect();
    Method().SetView(this);
    Method().SetDialogs(&FWindowDialogs);
}

// The logic belongs to the editor and holds plain pointers to this page and to its dialogs member.
// Both are cleared here, so the editor has to be alive when the page is destroyed.
TSettingsPage::~TSettingsPage()
{
    Method().SetView(nullptr);
    Method().SetDialogs(nullptr);
}

// Swaps the form's placeholder tab for a new page and redirects the form's pointers to it. The
// page is created without a parent; inserting it into the tab widget gives it one, which then owns
// it.
TSettingsPage* TSettingsPage::Install(TBackupForm& form)
{
    // The window installs its pages itself; a second call finds the one it has.
    if (auto* existing = form.findChild<TSettingsPage*>())
        return existing;
    auto* page = new TSettingsPage(form.Editor());
    QTabWidget* tabs = form.pcMain;
    // Gives -1 when the placeholder is not in the tab widget. The page then goes to the position
    // epSettings instead of the place of the old tab.
    const int index = tabs->indexOf(form.tsSettings);
    QWidget* old = form.tsSettings;
    if (index >= 0) {
        // Removing first and inserting at the same index keeps the order of the other tabs.
        // removeTab takes the widget out of the tabs without deleting it, which is why the old
        // page is deleted separately below.
        tabs->removeTab(index);
        tabs->insertTab(index, page, _("Task settings"));
    } else {
        tabs->insertTab(epSettings, page, _("Task settings"));
    }
    // Deferred deletion lets events already under way for the old page finish before it goes.
    if (old)
        old->deleteLater();
    form.tsSettings = page;
    form.gbProcess = page->gbProcess;
    // The groups are children of the form and not of this page. They are in no layout yet, and the
    // explicit hide keeps them from appearing loose on the form when it is shown.
    auto* sync = new TSyncGroups(form.Editor().Method(), &form);
    sync->setObjectName(u"SyncGroups"_s);
    sync->hide();
    page->SetSyncGroups(sync);
    return page;
}

// Null brings back the page's own window dialogs, so a caller can replace the dialogs for a while
// and then undo it.
void TSettingsPage::SetDialogs(TMethodDialogs* dialogs)
{
    Method().SetDialogs(dialogs ? dialogs : &FWindowDialogs);
}

TMethodSettings& TSettingsPage::Method() const
{
    return FEditor.Method();
}

// Creates the widgets, group by group, without connecting them. Radio buttons exclude each other
// by sharing a parent, so the parent passed to each one decides its group and must not be changed
// casually.
void TSettingsPage::Build()
{
    auto* layout = new QGridLayout(this);

    // Backup method
    gbMethod = Named(new QGroupBox(_("Backup method"), this), u"gbDestMode"_s);
    auto* method = new QVBoxLayout(gbMethod);
    auto* pages = new QHBoxLayout;
    rbSingle = Named(new QRadioButton(_("Separate files"), gbMethod), u"rbSingle"_s);
    rbZip = Named(new QRadioButton(_("Zip archive(s)"), gbMethod), u"rbZip"_s);
    rbSingle->setChecked(true);
    pages->addWidget(rbSingle);
    pages->addWidget(rbZip);
    method->addLayout(pages);
    pcMethod = Named(new QStackedWidget(gbMethod), u"pcMethod"_s);
    // Each stack page is the parent of its own four radio buttons. Choosing a zip variant
    // therefore leaves the choice on the other page as it was, and switching back finds it again.
    tsSingle = Named(new QWidget(pcMethod), u"tsSingle"_s);
    tsZip = Named(new QWidget(pcMethod), u"tsZip"_s);
    auto* single = new QVBoxLayout(tsSingle);
    rbDrives
        = Named(new QRadioButton(_("Separate directories for drives") + u' ' + _("(recommended)"),
                                 tsSingle),
                u"rbDrives"_s);
    rbOrigin
        = Named(new QRadioButton(_("Full original directory structure"), tsSingle), u"rbOrigin"_s);
    rbOneDir
        = Named(new QRadioButton(_("One directory without full path"), tsSingle), u"rbOneDir"_s);
    rbRoot = Named(new QRadioButton(_("Separated by root directory"), tsSingle), u"rbRoot"_s);
    for (QRadioButton* r : {rbDrives, rbOrigin, rbOneDir, rbRoot})
        single->addWidget(r);
    rbDrives->setChecked(true);
    auto* zip = new QVBoxLayout(tsZip);
    rbOneZip = Named(new QRadioButton(_("All files into one zip archive"), tsZip), u"rbOneZip"_s);
    rbZipRoot = Named(new QRadioButton(_("Separated by root directory"), tsZip), u"rbZipRoot"_s);
    rbZipDir
        = Named(new QRadioButton(_("Separated by drive and subdirectory"), tsZip), u"rbZipDir"_s);
    rbZipOrg = Named(new QRadioButton(_("Separated by subdirectory"), tsZip), u"rbZipOrg"_s);
    for (QRadioButton* r : {rbOneZip, rbZipRoot, rbZipDir, rbZipOrg})
        zip->addWidget(r);
    rbOneZip->setChecked(true);
    pcMethod->addWidget(tsSingle);
    pcMethod->addWidget(tsZip);
    method->addWidget(pcMethod);
    layout->addWidget(gbMethod, 0, 0);

    // Backup mode
    gbBuMode = Named(new QGroupBox(_("Backup mode"), this), u"gbBuMode"_s);
    auto* mode = new QGridLayout(gbBuMode);
    BuModeCB = Named(new QComboBox(gbBuMode), u"BuModeCB"_s);
    // The position in this list is the value of the backup mode: 0 for update, 1 for full, 2 for
    // differential, 3 for incremental. The index is passed to the logic and set from it unchanged,
    // so reordering the items would change their meaning.
    BuModeCB->addItems({_("Update"), _("Full (new)"), _("Differential"), _("Incremental")});
    UseArchivCB = Named(new QCheckBox(_("Use"), gbBuMode), u"UseArchivCB"_s);
    ResArchivCB = Named(new QCheckBox(_("Reset"), gbBuMode), u"ResArchivCB"_s);
    cbArchFile
        = Named(new QCheckBox(_("Only files with archive bit set"), gbBuMode), u"cbArchFile"_s);
    btnCompare = Named(new QPushButton(_("Comparison settings"), gbBuMode), u"btnCompare"_s);
    mode->addWidget(BuModeCB, 0, 0, 1, 2);
    mode->addWidget(new QLabel(_("Archive bit:"), gbBuMode), 1, 0);
    mode->addWidget(UseArchivCB, 1, 1);
    mode->addWidget(ResArchivCB, 1, 2);
    mode->addWidget(cbArchFile, 2, 0, 1, 3);
    mode->addWidget(btnCompare, 3, 0, 1, 3);
    layout->addWidget(gbBuMode, 1, 0);

    // File processing
    gbProcess = Named(new QGroupBox(_("File processing"), this), u"gbProcess"_s);
    auto* process = new QVBoxLayout(gbProcess);
    // A panel of its own without margins, like the three that follow, so its rows line up with the
    // group while staying a unit of the layout.
    paCompress = Named(new QWidget(gbProcess), u"paCompress"_s);
    auto* compress = new QGridLayout(paCompress);
    compress->setContentsMargins(0, 0, 0, 0);
    cbCompress = Named(new QCheckBox(_("Compress files"), paCompress), u"cbCompress"_s);
    cbZipCompress = Named(new QCheckBox(_("as zip"), paCompress), u"cbZipCompress"_s);
    lbComp = Named(new QLabel(_("No compression for these types:"), paCompress), u"lbComp"_s);
    NoCompList = Named(new QLabel(paCompress), u"NoCompList"_s);
    NoCompList->setWordWrap(true);
    TypBtn = Named(new QToolButton(paCompress), u"TypBtn"_s);
    TypBtn->setText(u"..."_s);
    TypBtn->setToolTip(_("Select file types not to be compressed"));
    compress->addWidget(cbCompress, 0, 0);
    compress->addWidget(cbZipCompress, 0, 1);
    compress->addWidget(lbComp, 1, 0, 1, 2);
    compress->addWidget(NoCompList, 2, 0, 1, 2);
    compress->addWidget(TypBtn, 2, 2);
    process->addWidget(paCompress);

    pnZip = Named(new QWidget(gbProcess), u"pnZip"_s);
    auto* zipPanel = new QGridLayout(pnZip);
    zipPanel->setContentsMargins(0, 0, 0, 0);
    ZipNameEdit = Named(new QLineEdit(pnZip), u"ZipNameEdit"_s);
    PhZipBtn = Named(new QToolButton(pnZip), u"PhZipBtn"_s);
    PhZipBtn->setText(u"%"_s);
    PhZipBtn->setToolTip(_("Insert placeholder"));
    cbZipSize = Named(new QComboBox(pnZip), u"cbZipSize"_s);
    // Sizes outside the list can be typed. NoInsert keeps such a text in the edit field without
    // adding it to the list.
    cbZipSize->setEditable(true);
    cbZipSize->setInsertPolicy(QComboBox::NoInsert);
    cbZipSize->addItems({_("unlimited"), u"10 MiB"_s, u"100 MiB"_s, u"250 MiB"_s, u"650 MiB"_s,
                         u"2 GiB"_s, u"4 GiB"_s});
    zipPanel->addWidget(new QLabel(_("Name of zip archive:"), pnZip), 0, 0);
    zipPanel->addWidget(ZipNameEdit, 0, 1);
    zipPanel->addWidget(PhZipBtn, 0, 2);
    zipPanel->addWidget(new QLabel(_("Maximum size:"), pnZip), 1, 0);
    zipPanel->addWidget(cbZipSize, 1, 1);
    process->addWidget(pnZip);

    pnCrypt = Named(new QWidget(gbProcess), u"pnCrypt"_s);
    auto* crypt = new QGridLayout(pnCrypt);
    crypt->setContentsMargins(0, 0, 0, 0);
    cbEncrypt = Named(new QCheckBox(_("Encrypt files"), pnCrypt), u"cbEncrypt"_s);
    cbFixPwd = Named(new QCheckBox(_("Use fixed password"), pnCrypt), u"cbFixPwd"_s);
    btnCryptPassword = Named(new QPushButton(_("Enter fixed password for this task"), pnCrypt),
                             u"btnCryptPassword"_s);
    // The note is both a label and the tooltip of the box. The label shows only while the box is
    // checked, but the tooltip can be read before deciding.
    lbPwdNote = Named(new QLabel(TMethodSettings::FixedPasswordNote(), pnCrypt), u"lbPwdNote"_s);
    lbPwdNote->setWordWrap(true);
    cbFixPwd->setToolTip(TMethodSettings::FixedPasswordNote());
    crypt->addWidget(cbEncrypt, 0, 0);
    crypt->addWidget(cbFixPwd, 1, 0);
    crypt->addWidget(btnCryptPassword, 1, 1);
    crypt->addWidget(lbPwdNote, 2, 0, 1, 2);
    process->addWidget(pnCrypt);

    pnZipEnc = Named(new QWidget(gbProcess), u"pnZipEnc"_s);
    auto* enc = new QGridLayout(pnZipEnc);
    enc->setContentsMargins(0, 0, 0, 0);
    // The three key lengths exclude each other through their common parent pnZipEnc, apart from
    // the other radio buttons. They stand for the values 1, 2 and 3 in the task.
    rbEncAuto = Named(new QRadioButton(_("Automatic"), pnZipEnc), u"rbEncAuto"_s);
    rbEnc128 = Named(new QRadioButton(_("128 bit"), pnZipEnc), u"rbEnc128"_s);
    rbEnc256 = Named(new QRadioButton(_("256 bit"), pnZipEnc), u"rbEnc256"_s);
    rbEncAuto->setChecked(true);
    cbEncNames = Named(new QCheckBox(_("Encrypt filenames"), pnZipEnc), u"cbEncNames"_s);
    enc->addWidget(new QLabel(_("AES encryption key length"), pnZipEnc), 0, 0, 1, 3);
    enc->addWidget(rbEncAuto, 1, 0);
    enc->addWidget(rbEnc128, 1, 1);
    enc->addWidget(rbEnc256, 1, 2);
    enc->addWidget(cbEncNames, 2, 0, 1, 3);
    process->addWidget(pnZipEnc);
    // Spans rows 0 and 1 of the second column, beside the method and mode groups.
    layout->addWidget(gbProcess, 0, 1, 2, 1);

    // Miscellaneous
    gbOther = Named(new QGroupBox(_("Miscellaneous"), this), u"gbOther"_s);
    auto* other = new QVBoxLayout(gbOther);
    cbCreationTime = Named(new QCheckBox(_("Copy creation time"), gbOther), u"cbCreationTime"_s);
    // Alternate data streams are the user's extended attributes here.
    cbAltStreams = Named(new QCheckBox(_("Copy extended attributes"), gbOther), u"cbAltStreams"_s);
    cbCopySummary = Named(new QCheckBox(_("Copy document summary"), gbOther), u"cbCopySummary"_s);
    cbCopyPerms = Named(new QCheckBox(_("Copy file permissions"), gbOther), u"cbCopyPerms"_s);
    cbVerify = Named(new QCheckBox(_("Verify copied files"), gbOther), u"cbVerify"_s);
    cbDelDir = Named(new QCheckBox(_("Delete empty directories at destination"), gbOther),
                     u"cbDelDir"_s);
    cbSourceDelete
        = Named(new QCheckBox(_("Delete source files after backup"), gbOther), u"cbSourceDelete"_s);
    // A label dressed as a link. QLabel has no clicked signal, so an event filter on the page
    // catches the mouse and the keys; the strong focus policy lets the keyboard reach it.
    paDriveId = Named(new QLabel(_("Drive identifier"), gbOther), u"paDriveId"_s);
    paDriveId->setCursor(Qt::PointingHandCursor);
    paDriveId->setFocusPolicy(Qt::StrongFocus);
    QFont link = paDriveId->font();
    link.setUnderline(true);
    paDriveId->setFont(link);
    paDriveId->installEventFilter(this);
    // The list type is spelled out because check boxes and a label have different pointer types,
    // from which no common type would be deduced.
    for (QWidget* w :
         std::initializer_list<QWidget*> {cbCreationTime, cbAltStreams, cbCopySummary, cbCopyPerms,
                                          cbVerify, cbDelDir, cbSourceDelete, paDriveId})
        other->addWidget(w);
    layout->addWidget(gbOther, 2, 0);

    // The snapshot of the sources (a btrfs or LVM snapshot) in place of a shadow copy.
    gbVss = Named(new QGroupBox(_("Snapshot"), this), u"gbVss"_s);
    auto* vss = new QVBoxLayout(gbVss);
    cbUseVss = Named(new QCheckBox(_("Read the sources from a file-system snapshot"), gbVss),
                     u"cbUseVss"_s);
    vss->addWidget(cbUseVss);
    layout->addWidget(gbVss, 2, 1);
    // The empty row 3 takes the spare height, so the groups stay together at the top.
    layout->setRowStretch(3, 1);
}

// Joins the widgets to the logic using signals that come from the user: clicked, activated,
// textEdited and editingFinished. Using toggled or textChanged instead would send the view's own
// updates back to the logic as edits.
void TSettingsPage::Connect()
{
    // The handler is copied into the connection because it is a temporary here. With the page as
    // context, the connection ends when the page is destroyed.
    const auto onClick = [this](QAbstractButton* b, std::function<void(bool)> handler) {
        connect(b, &QAbstractButton::clicked, this,
                [this, handler](bool on) { Run([handler, on] { handler(on); }); });
    };
    // Switches the stack first, then reports the variant still checked on that page. If rbOneDir
    // was chosen there earlier, the logic gets mode 2.
    onClick(rbSingle, [this](bool) {
        pcMethod->setCurrentWidget(tsSingle);
        Method().MethodPageClick(CheckedModeOfPage(false));
    });
    onClick(rbZip, [this](bool) {
        pcMethod->setCurrentWidget(tsZip);
        Method().MethodPageClick(CheckedModeOfPage(true));
    });
    // One connection for each of the eight modes, with m captured by value so that each handler
    // keeps its own number.
    for (int m = 0; m <= 7; ++m)
        onClick(ModeRadio(m), [this, m](bool) { Method().MethodRadioClick(m); });
    connect(BuModeCB, &QComboBox::activated, this,
            [this](int index) { Run([this, index] { Method().BuModeCBCloseUp(index); }); });
    onClick(UseArchivCB, [this](bool on) { Method().UseArchivCBClick(on); });
    onClick(ResArchivCB, [this](bool on) { Method().ResArchivCBClick(on); });
    onClick(cbArchFile, [this](bool on) { Method().cbArchFileClick(on); });
    onClick(btnCompare, [this](bool) { Method().DstBtnClick(); });
    onClick(cbCompress, [this](bool on) { Method().cbCompressClick(on); });
    onClick(cbZipCompress, [this](bool on) { Method().cbZipCompressClick(on); });
    onClick(TypBtn, [this](bool) { FEditor.TypeLists().TypBtnClick(); });
    // Hands over the place for the placeholder as start and length. With "bc" selected in "abcd"
    // that is 1 and 2; with nothing selected it is the cursor position and 0, since selectionStart
    // would give -1.
    onClick(PhZipBtn, [this](bool) {
        const int start = ZipNameEdit->hasSelectedText() ? ZipNameEdit->selectionStart()
                                                         : ZipNameEdit->cursorPosition();
        Method().PhZipBtnClick(start, int(ZipNameEdit->selectedText().size()));
    });
    connect(ZipNameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        Run([this, text] { Method().ZipNameEditChange(text); });
    });
    // Passes the text of the chosen entry and not its index, so list entries and typed sizes reach
    // the logic in the same form.
    connect(cbZipSize, &QComboBox::activated, this, [this](int index) {
        Run([this, index] { Method().SetZipSize(cbZipSize->itemText(index)); });
    });
    // Covers sizes typed by hand. The signal comes on Return and also when the field loses focus,
    // so SetZipSize can be called with a text that has not changed.
    connect(cbZipSize->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { Run([this] { Method().SetZipSize(cbZipSize->currentText()); }); });
    onClick(cbEncrypt, [this](bool on) { Method().cbEncryptClick(on); });
    // The numbers 1 to 3 are the same ones ApplyMethodControls reads from the task's Encrypt field
    // to check a button; both places have to agree.
    onClick(rbEncAuto, [this](bool) { Method().rbEncClick(1); });
    onClick(rbEnc128, [this](bool) { Method().rbEncClick(2); });
    onClick(rbEnc256, [this](bool) { Method().rbEncClick(3); });
    onClick(cbEncNames, [this](bool on) { Method().cbEncNamesClick(on); });
    onClick(cbFixPwd, [this](bool on) { Method().cbFixPwdClick(on); });
    onClick(btnCryptPassword, [this](bool) { Method().btnCryptPasswordClick(); });
    onClick(cbCopySummary, [this](bool on) { Method().cbCopySummaryClick(on); });
    // Boxes handled alike share one handler and are told apart by the index that
    // ApplyMethodControls also uses for their state. Boxes with a handler of their own are
    // connected separately.
    onClick(cbCreationTime, [this](bool on) { Method().OptionBoxClick(mcCreationTime, on); });
    onClick(cbAltStreams, [this](bool on) { Method().OptionBoxClick(mcAltStreams, on); });
    onClick(cbCopyPerms, [this](bool on) { Method().OptionBoxClick(mcCopyPerms, on); });
    onClick(cbVerify, [this](bool on) { Method().OptionBoxClick(mcVerify, on); });
    onClick(cbDelDir, [this](bool on) { Method().OptionBoxClick(mcDelDir, on); });
    onClick(cbSourceDelete, [this](bool on) { Method().cbSourceDeleteClick(on); });
    onClick(cbUseVss, [this](bool on) { Method().cbUseVssClick(on); });
}

// The single way from a widget to the logic, also for the drive identifier link. Qt does not
// support exceptions passing through its event loop, so handlers run inside Guard if one is set
// and inside RunShowingError otherwise.
void TSettingsPage::Run(const std::function<void()>& handler)
{
    if (Guard)
        Guard(handler);
    else
        RunShowingError(handler);
}

bool TSettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    // A filter sees events before the widget does, so a disabled label has to be ruled out here;
    // Qt's own check for disabled widgets comes later.
    if (watched == paDriveId && paDriveId->isEnabled()) {
        const bool click = event->type() == QEvent::MouseButtonRelease;
        // Key_Return is the main key and Key_Enter the one on the number pad; both act like a
        // click.
        const bool enter = event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        if (click || enter) {
            Run([this] { FEditor.Destination().paDriveIdClick(); });
            // Marks the event as handled, so the label does not process it again. Events that are
            // not matched go on to the base class.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Maps a mode to its radio button by position in the table. A number out of range is clamped and
// still gives a button: -1 gives rbDrives and 9 gives rbZipOrg.
QRadioButton* TSettingsPage::ModeRadio(int mode) const
{
    QRadioButton* const radios[]
        = {rbDrives, rbOrigin, rbOneDir, rbRoot, rbOneZip, rbZipRoot, rbZipDir, rbZipOrg};
    return radios[std::clamp(mode, 0, 7)];
}

// Looks at the second to fourth button of the page and falls back to the first, so the result is a
// valid mode even if none is checked. On the zip page with rbZipDir checked it tries 5, then 6,
// and returns 6; with none checked it returns 4.
int TSettingsPage::CheckedModeOfPage(bool zipPage) const
{
    const int first = zipPage ? 4 : 0;
    for (int m = first + 1; m < first + 4; ++m)
        if (ModeRadio(m)->isChecked())
            return m;
    return first;
}

// --- TMethodSettingsView

void TSettingsPage::ApplyMethodControls(const TMethodControls& c, const TTaskData& task)
{
    // Brings the whole page in line with the control states in c. The method and key length are
    // not among those states and are taken from the task itself.
    const bool zip = task.DestMode > 3;
    BuModeCB->setCurrentIndex(c.BackupMode);
    BuModeCB->setEnabled(c[mcBuModeCB].Enabled);
    ApplyBox(UseArchivCB, c[mcUseArchivCB]);
    ApplyBox(ResArchivCB, c[mcResArchivCB]);
    ApplyBox(cbArchFile, c[mcArchFile]);
    btnCompare->setVisible(c[mcCompareBtn].Shown);

    ApplyBox(cbCompress, c[mcCompress]);
    ApplyBox(cbZipCompress, c[mcZipCompress]);
    // The label, the type list and its button have one common state, so they appear and vanish
    // together.
    for (QWidget* w : std::initializer_list<QWidget*> {lbComp, NoCompList, TypBtn})
        w->setVisible(c[mcNoCompTypes].Shown);
    pnZip->setVisible(c[mcZipPanel].Shown);
    ZipNameEdit->setVisible(c[mcZipName].Shown);
    ZipNameEdit->setEnabled(c[mcZipName].Enabled);
    PhZipBtn->setVisible(c[mcZipName].Shown);
    PhZipBtn->setEnabled(c[mcZipName].Enabled);
    pnZipEnc->setVisible(c[mcZipEncPanel].Shown);
    ApplyBox(cbEncNames, c[mcEncNames]);
    // Values of zero or below become 0, which matches no branch and leaves the key length buttons
    // as they are. A value of 3 checks rbEnc256.
    const int key = task.Encrypt > 0 ? task.Encrypt : 0;
    if (key == 1)
        rbEncAuto->setChecked(true);
    else if (key == 2)
        rbEnc128->setChecked(true);
    else if (key == 3)
        rbEnc256->setChecked(true);
    ApplyBox(cbEncrypt, c[mcEncrypt]);
    ApplyBox(cbFixPwd, c[mcFixPwd]);
    btnCryptPassword->setEnabled(c[mcCryptPassword].Enabled);
    // Follows the checked state of the box and not its visibility, so the note appears once the
    // fixed password is chosen.
    lbPwdNote->setVisible(c[mcFixPwd].Checked);

    ApplyBox(cbCreationTime, c[mcCreationTime]);
    ApplyBox(cbAltStreams, c[mcAltStreams]);
    ApplyBox(cbCopySummary, c[mcCopySummary]);
    ApplyBox(cbCopyPerms, c[mcCopyPerms]);
    ApplyBox(cbVerify, c[mcVerify]);
    ApplyBox(cbDelDir, c[mcDelDir]);
    ApplyBox(cbSourceDelete, c[mcSourceDelete]);
    paDriveId->setVisible(c[mcDriveId].Shown);
    paDriveId->setEnabled(c[mcDriveId].Enabled);
    ApplyBox(cbUseVss, c[mcUseVss]);

    // Qt ignores unchecking the checked button of an exclusive group, so the call that passes true
    // does the work and unchecks the other button. Making both calls covers either direction.
    rbSingle->setChecked(!zip);
    rbZip->setChecked(zip);
    pcMethod->setCurrentWidget(zip ? tsZip : tsSingle);
    // Changes the choice on the page of this mode alone; the radio buttons of the other page keep
    // theirs.
    ModeRadio(task.DestMode)->setChecked(true);
    // The groups are handed over after construction, so the page has to work without them. The
    // preview callback below is optional in the same way.
    if (FSync)
        FSync->Apply(c, task);
    if (ShowPreviewItems)
        ShowPreviewItems(c[mcPreview].Shown);
}

// Updates just the method buttons and the stack, without touching other controls. Mode 5 checks
// rbZipRoot and rbZip and brings tsZip to the front.
void TSettingsPage::ShowDestMode(int mode)
{
    const bool zip = mode > 3;
    ModeRadio(mode)->setChecked(true);
    rbSingle->setChecked(!zip);
    rbZip->setChecked(zip);
    pcMethod->setCurrentWidget(zip ? tsZip : tsSingle);
}

void TSettingsPage::ShowZipName(const QString& name)
{
    // setText moves the cursor to the end and drops the selection. Skipping it for an equal text
    // lets the user go on typing in the middle of the name when the logic sends the same name
    // back.
    if (ZipNameEdit->text() != name)
        ZipNameEdit->setText(name);
}

void TSettingsPage::ShowZipSize(const QString& text)
{
    // The match covers the whole text but ignores case, so "100 mib" selects the entry "100 MiB"
    // at index 2. A text that is not in the list, such as "300 MiB", goes into the edit field as
    // it is.
    const int index = cbZipSize->findText(text, Qt::MatchFixedString);
    if (index >= 0)
        cbZipSize->setCurrentIndex(index);
    else
        cbZipSize->setEditText(text);
}

void TSettingsPage::ShowNoCompTypes(const QString& text)
{
    NoCompList->setText(text);
}

// The hint goes to the two methods that separate by drive, one on each page of the stack.
void TSettingsPage::ShowDriveIdTexts(const QString& methodHint, const QString& panelText)
{
    rbDrives->setToolTip(methodHint);
    rbZipDir->setToolTip(methodHint);
    paDriveId->setText(panelText);
}

QString TSettingsPage::EditorCaption() const
{
    // Takes the title from the top-level window around the page, so it is the form's title once
    // the page is installed. A page without a parent is its own window.
    return window()->windowTitle();
}

// Gives the screen position for a dialog near the control it belongs to. Anchors without a usable
// widget on this page give CenterOnMainForm instead.
QPoint TSettingsPage::AnchorPos(TMethodAnchor anchor) const
{
    const auto at = [](const QWidget* w, QPoint p) { return w->mapToGlobal(p); };
    switch (anchor) {
    case maPasswordButton:
        // The top right corner, so the dialog opens beside the button; the sync box and the
        // compare button use their lower left corner to open below.
        return at(btnCryptPassword, QPoint(btnCryptPassword->width(), 0));
    case maSyncBox:
        // The box belongs to the separate groups and has a position only once these have been
        // handed over.
        if (FSync)
            return at(FSync->cbSync, QPoint(0, FSync->cbSync->height()));
        return CenterOnMainForm;
    case maZipSize:
        return at(cbZipSize, QPoint(cbZipSize->width(), cbZipSize->height()));
    case maCompareButton:
        return at(btnCompare, QPoint(0, btnCompare->height()));
    case maPhZipButton:
        return at(PhZipBtn, QPoint(PhZipBtn->width(), PhZipBtn->height()));
    case maSecButton:
        return CenterOnMainForm;
    }
    // Reached for a value outside the listed anchors, so the function returns a point in that case
    // too.
    return CenterOnMainForm;
}

} // namespace qv
