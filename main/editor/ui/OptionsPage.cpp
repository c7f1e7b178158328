/*
 * Builds the options tab in code and carries values between its widgets and the logic in
 * TOptionPages, which it does not own. User input runs from the signals wired in Connect through
 * Run into a handler of the logic. In the other direction ShowOptionValues fills the widgets, and
 * OptionValues reads them back into the same structure. FFilling is set during a fill, so that
 * signals raised by the fill do not return to the logic as user changes. Until SetOptions has
 * attached the logic, input has no effect; Install does this after putting the page into the
 * window.
 */
#include "editor/ui/OptionsPage.h"

#include "base/Prompts.h"
#include "controls/RadioGroup.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/OptionDialogs.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The result is in screen coordinates. Qt's bottomRight is the last pixel inside: a widget of 80 x
// 24 at (100, 200) on the screen gives (179, 223).
QPoint BottomRight(const QWidget* w)
{
    return w->mapToGlobal(w->rect().bottomRight());
}

// Plain text is set because a label otherwise guesses the format, and a translation with angle
// brackets could be taken for markup.
QLabel* Note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Returns the pointer with its own type, so that creating, naming and storing a widget fit into
// one expression.
template<typename T> T* Named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// The range is set before a caller sets a value, as a spin box clips values to its range. A new
// box stands at 0, so a range starting at 1 lifts it to 1.
QSpinBox* RangeEdit(QWidget* parent, const QString& name, int lo, int hi, int step = 1)
{
    auto* e = Named(new QSpinBox(parent), name);
    e->setRange(lo, hi);
    e->setSingleStep(step);
    return e;
}

// A sub-page: its widget with a vertical layout, added to the stack.
QWidget* SubPage(QStackedWidget* stack, const QString& name, QVBoxLayout*& layout)
{
    auto* page = Named(new QWidget(stack), name);
    layout = new QVBoxLayout(page);
    // The stack index of a page follows from the order of these calls, so they must come in the
    // order of the rows in lbOptions.
    stack->addWidget(page);
    return page;
}

// setChecked does not emit clicked, so the handlers connected to that signal stay quiet here. For
// a radio button pass true: checking it clears the others under the same parent.
void SetChecked(QAbstractButton* b, bool checked)
{
    if (b->isChecked() != checked)
        b->setChecked(checked);
}

// A changed value emits valueChanged even when code sets it, so calls made while filling the page
// rely on FFilling. The box clips the value to its range, which must be up to date first.
void SetValue(QSpinBox* e, int value)
{
    if (e->value() != value)
        e->setValue(value);
}

// setText moves the cursor to the end and drops the undo history. Skipping equal text leaves both
// alone when the logic shows the values again while the user types.
void SetText(QLineEdit* e, const QString& text)
{
    if (e->text() != text)
        e->setText(text);
}

} // namespace

// The order matters: the builders append to the layout made here from top to bottom, and Connect
// needs the widgets they create. Connecting last also keeps the starting values set by the
// builders from reaching a handler.
TOptionsPage::TOptionsPage(QWidget* parent)
    : QWidget(parent)
    , FDialogs(std::make_unique<TWindowOptionDialogs>())
{
    setObjectName(u"tsOptions"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // Comes first in the layout and so lies above the groups. It gets no content here, and its
    // zero margins keep it from taking space of its own.
    paSyncArea = Named(new QWidget(this), u"paSyncArea"_s);
    auto* syncLayout = new QVBoxLayout(paSyncArea);
    syncLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(paSyncArea);
    BuildGroups();
    BuildSubPages();
    Connect();
}

// The logic was given this page as its view; it must let go before the page is gone, or its next
// call would reach a destroyed object.
TOptionsPage::~TOptionsPage()
{
    if (FOptions)
        FOptions->SetView(nullptr);
}

void TOptionsPage::BuildGroups()
{
    auto* row = new QHBoxLayout;
    gbMail = Named(new QGroupBox(_("E-mail notification"), this), u"gbMail"_s);
    auto* mailLayout = new QHBoxLayout(gbMail);
    cbMail = Named(new QCheckBox(_("Send log by e-mail"), gbMail), u"cbMail"_s);
    MailBtn = Named(new QPushButton(_("Settings ..."), gbMail), u"MailBtn"_s);
    mailLayout->addWidget(cbMail, 1);
    mailLayout->addWidget(MailBtn);
    gbExtProg = Named(new QGroupBox(_("External programs"), this), u"gbExtProg"_s);
    auto* extLayout = new QHBoxLayout(gbExtProg);
    cbPreC = Named(new QCheckBox(_("Before backup"), gbExtProg), u"cbPreC"_s);
    cbPostC = Named(new QCheckBox(_("After backup"), gbExtProg), u"cbPostC"_s);
    ExtBtn = Named(new QPushButton(_("Settings ..."), gbExtProg), u"ExtBtn"_s);
    extLayout->addWidget(cbPreC);
    extLayout->addWidget(cbPostC, 1);
    extLayout->addWidget(ExtBtn);
    row->addWidget(gbMail, 1);
    row->addWidget(gbExtProg, 1);
    // The cast holds because the constructor gave the page a QVBoxLayout; the base type QLayout
    // has no addLayout. The constructor must therefore create the layout before it calls the
    // builders.
    static_cast<QVBoxLayout*>(this->layout())->addLayout(row);
}

// Creates the list of topics, the stack of sub-pages and the Apply button. List and stack are tied
// together by position alone: row 7, "Copy time out", belongs to the eighth page added, tsTimeout.
// A new topic needs its caption and its page at the same position.
void TOptionsPage::BuildSubPages()
{
    auto* area = new QHBoxLayout;
    lbOptions = Named(new QListWidget(this), u"lbOptions"_s);
    lbOptions->addItems({_("Task description"), _("Task security"), _("Log file"),
                         _("Log settings"), _("Filename processing"), _("Junction points"),
                         _("Copy settings"), _("Copy time out"), _("Copy priority"),
                         _("Transfer speed"), _("Timestamp file"), _("Skip directories"),
                         _("Scan directories"), _("Status display"), _("Removable media")});
    lbOptions->setMaximumWidth(200);
    pcOptions = Named(new QStackedWidget(this), u"pcOptions"_s);
    area->addWidget(lbOptions);
    area->addWidget(pcOptions, 1);
    static_cast<QVBoxLayout*>(layout())->addLayout(area, 1);
    auto* bottom = new QHBoxLayout;
    btnApply = Named(new QPushButton(_("Apply changes"), this), u"btnApply"_s);
    // Nothing has been changed yet; the button is switched later through EnableApply.
    btnApply->setEnabled(false);
    bottom->addStretch(1);
    bottom->addWidget(btnApply);
    static_cast<QVBoxLayout*>(layout())->addLayout(bottom);

    // SubPage points this at the layout of the page it has just made, so widgets must be added
    // before the next page is created, or they land on the wrong one.
    QVBoxLayout* l = nullptr;
    // 0 Task description
    tsDesc = SubPage(pcOptions, u"tsDesc"_s, l);
    l->addWidget(new QLabel(_("Description for backup task:"), tsDesc));
    meDesc = Named(new QPlainTextEdit(tsDesc), u"meDesc"_s);
    // Tab moves on to the next control instead of putting a tab character into the description.
    meDesc->setTabChangesFocus(true);
    l->addWidget(meDesc, 1);
    // 1 Task security
    tsSecurity = SubPage(pcOptions, u"tsSecurity"_s, l);
    l->addWidget(
        Note(_("Protect the task file from overwriting by unauthorized users"), tsSecurity));
    auto* pwdGrid = new QGridLayout;
    edTaskPwd = Named(new QLineEdit(tsSecurity), u"edTaskPwd"_s);
    edConfPwd = Named(new QLineEdit(tsSecurity), u"edConfPwd"_s);
    // The echo mode hides the characters on screen; text() still returns what was typed, which
    // OptionValues relies on.
    for (QLineEdit* e : {edTaskPwd, edConfPwd})
        e->setEchoMode(QLineEdit::Password);
    pwdGrid->addWidget(new QLabel(_("Password:"), tsSecurity), 0, 0);
    pwdGrid->addWidget(edTaskPwd, 0, 1);
    pwdGrid->addWidget(new QLabel(_("Confirm password:"), tsSecurity), 1, 0);
    pwdGrid->addWidget(edConfPwd, 1, 1);
    l->addLayout(pwdGrid);
    laPwdNotice = Named(Note(TaskPasswordNotice(), tsSecurity), u"laPwdNotice"_s);
    l->addWidget(laPwdNotice);
    l->addStretch(1);
    // 2 Log file
    tsLogFile = SubPage(pcOptions, u"tsLogFile"_s, l);
    rbDefLog = Named(new QRadioButton(_("Use default log file"), tsLogFile), u"rbDefLog"_s);
    // Radio buttons under one parent exclude each other, so checking one here means that the pair
    // has a choice from the start.
    rbDefLog->setChecked(true);
    rbTaskLog = Named(new QRadioButton(_("Use following log file for current task"), tsLogFile),
                      u"rbTaskLog"_s);
    l->addWidget(rbDefLog);
    l->addWidget(rbTaskLog);
    auto* nameRow = new QHBoxLayout;
    edLogname = Named(new QLineEdit(tsLogFile), u"edLogname"_s);
    edLogname->setToolTip(_("Name of log file"));
    btLogReset = Named(new QToolButton(tsLogFile), u"btLogReset"_s);
    btLogReset->setText(u"T"_s);
    btLogReset->setToolTip(_("Set to name of task"));
    btLogPh = Named(new QToolButton(tsLogFile), u"btLogPh"_s);
    btLogPh->setText(u"%"_s);
    btLogPh->setToolTip(_("Insert placeholder"));
    nameRow->addWidget(edLogname, 1);
    nameRow->addWidget(btLogReset);
    nameRow->addWidget(btLogPh);
    l->addLayout(nameRow);
    cbDelLog = Named(new QCheckBox(_("Delete previous log entries"), tsLogFile), u"cbDelLog"_s);
    l->addWidget(cbDelLog);
    auto* dirRow = new QHBoxLayout;
    laDirLabel = Named(new QLabel(_("Directory:"), tsLogFile), u"laDirLabel"_s);
    laLogDir = Named(new QLabel(tsLogFile), u"laLogDir"_s);
    // A directory name may contain characters that look like markup; it must appear as it is.
    laLogDir->setTextFormat(Qt::PlainText);
    dirRow->addWidget(laDirLabel);
    dirRow->addWidget(laLogDir, 1);
    l->addLayout(dirRow);
    l->addStretch(1);
    // 3 Log settings
    tsLog = SubPage(pcOptions, u"tsLog"_s, l);
    l->addWidget(new QLabel(_("Settings for backup log:"), tsLog));
    auto* logRow = new QHBoxLayout;
    rgMode = Named(new TRadioGroup(_("Mode:"), tsLog), u"rgMode"_s);
    // The position is the value: LogMode 0 is "Off" and 3 is "Verbose". Reordering the captions
    // would change the meaning of the values.
    rgMode->SetItems({_("Off"), _("Short"), _("Long"), _("Verbose")});
    gbLogOptions = Named(new QGroupBox(_("Options:"), tsLog), u"gbLogOptions"_s);
    auto* optLayout = new QVBoxLayout(gbLogOptions);
    // Has no caption yet; ShowOptionValues sets it from WarningCaption and decides whether the box
    // is shown.
    cbWarning = Named(new QCheckBox(gbLogOptions), u"cbWarning"_s);
    cbPrint
        = Named(new QCheckBox(_("Print automatically after backup"), gbLogOptions), u"cbPrint"_s);
    cbErrSummary = Named(new QCheckBox(_("Error summary"), gbLogOptions), u"cbErrSummary"_s);
    optLayout->addWidget(cbWarning);
    optLayout->addWidget(cbPrint);
    optLayout->addWidget(cbErrSummary);
    optLayout->addStretch(1);
    logRow->addWidget(rgMode);
    logRow->addWidget(gbLogOptions, 1);
    l->addLayout(logRow);
    bbLogReset
        = Named(new QPushButton(_("Set values to global preferences"), tsLog), u"bbLogReset"_s);
    l->addWidget(bbLogReset, 0, Qt::AlignLeft);
    l->addStretch(1);
    // 4 Filename processing
    tsFilenames = SubPage(pcOptions, u"tsFilenames"_s, l);
    // The group box also separates the radio buttons: with tsFilenames as common parent, choosing
    // a case would clear the choice about illegal characters below.
    auto* gbCase = new QGroupBox(_("Change filenames on backup"), tsFilenames);
    auto* caseLayout = new QVBoxLayout(gbCase);
    rbChgNot = Named(new QRadioButton(_("No"), gbCase), u"rbChgNot"_s);
    rbChgLower = Named(new QRadioButton(_("To lower case"), gbCase), u"rbChgLower"_s);
    rbChgUpper = Named(new QRadioButton(_("To UPPER CASE"), gbCase), u"rbChgUpper"_s);
    rbChgNot->setChecked(true);
    for (QRadioButton* b : {rbChgNot, rbChgLower, rbChgUpper})
        caseLayout->addWidget(b);
    gbReplMode
        = Named(new QGroupBox(_("Illegal characters in filenames"), tsFilenames), u"gbReplMode"_s);
    auto* replLayout = new QGridLayout(gbReplMode);
    rbNoRepl = Named(new QRadioButton(_("Do not replace"), gbReplMode), u"rbNoRepl"_s);
    rbRepl = Named(new QRadioButton(_("Replace with"), gbReplMode), u"rbRepl"_s);
    rbNoRepl->setChecked(true);
    edReplChar = Named(new QLineEdit(u"-"_s, gbReplMode), u"edReplChar"_s);
    // One character at most, but the edit can be emptied, so OptionValues may deliver an empty
    // ReplChar.
    edReplChar->setMaxLength(1);
    edReplChar->setMaximumWidth(40);
    // Matches the preselected "Do not replace"; later ReplCharEnabled decides.
    edReplChar->setEnabled(false);
    replLayout->addWidget(rbNoRepl, 0, 0);
    replLayout->addWidget(rbRepl, 1, 0);
    replLayout->addWidget(edReplChar, 1, 1);
    replLayout->setColumnStretch(2, 1);
    l->addWidget(gbCase);
    l->addWidget(gbReplMode);
    l->addStretch(1);
    // 5 Junction points
    tsJunction = SubPage(pcOptions, u"tsJunction"_s, l);
    cbIgnoreJunctions
        = Named(new QCheckBox(_("Ignore junctions"), tsJunction), u"cbIgnoreJunctions"_s);
    cbIgnoreJunctions->setChecked(true);
    cbJunctions
        = Named(new QCheckBox(_("Include files from junctions"), tsJunction), u"cbJunctions"_s);
    cbFollowJunction
        = Named(new QCheckBox(_("Use junction paths"), tsJunction), u"cbFollowJunction"_s);
    l->addWidget(cbIgnoreJunctions);
    l->addWidget(cbJunctions);
    l->addWidget(cbFollowJunction);
    // A junction here is a symbolic link to a folder, which any of the system's file systems
    // can hold.
    l->addWidget(Note(_("Junctions are symbolic links to other directories. Select whether to "
                        "include all files from linked directories in the backup and whether "
                        "to use the junction paths for the destination."),
                      tsJunction));
    l->addStretch(1);
    // 6 Copy settings
    tsBuffer = SubPage(pcOptions, u"tsBuffer"_s, l);
    auto* bufRow = new QHBoxLayout;
    laBuffer = Named(new QLabel(BufferCaption(false), tsBuffer), u"laBuffer"_s);
    // The caption and the upper limit are starting values; ShowOptionValues replaces both with
    // those that the logic supplies.
    reBuffer = RangeEdit(tsBuffer, u"reBuffer"_s, MinBufferKiB, MaxLocalBufferKiB);
    // Works because RangeEdit has already set the range: a new spin box ends at 99 and would clip
    // a larger value.
    reBuffer->setValue(DefaultBufferKiB);
    reBuffer->setSuffix(u" KiB"_s);
    btnRestBuf = Named(new QPushButton(_("Reset to default value"), tsBuffer), u"btnRestBuf"_s);
    bufRow->addWidget(laBuffer);
    bufRow->addWidget(reBuffer);
    bufRow->addWidget(btnRestBuf);
    bufRow->addStretch(1);
    l->addLayout(bufRow);
    l->addWidget(
        Note(_("Size of the internal buffer used to copy files during backup."), tsBuffer));
    // Without the cache every write reaches the disk before the copy goes on.
    cbUseCache = Named(new QCheckBox(_("Use the system's write cache"), tsBuffer), u"cbUseCache"_s);
    cbUseCache->setChecked(true);
    cbNoAttributes
        = Named(new QCheckBox(_("Do not copy file attributes"), tsBuffer), u"cbNoAttributes"_s);
    cbNoAttributes->setToolTip(_("Enable only for NAS systems not supporting file attributes"));
    l->addWidget(cbUseCache);
    l->addWidget(cbNoAttributes);
    l->addStretch(1);
    // 7 Copy time out
    tsTimeout = SubPage(pcOptions, u"tsTimeout"_s, l);
    auto* toGrid = new QGridLayout;
    // Steps by 10, so one click on the arrow goes from 0, no detection, to 10 seconds; values in
    // between can be typed.
    reTimeout = RangeEdit(tsTimeout, u"reTimeout"_s, 0, MaxCopyTimeout, 10);
    reTimeoutMax = RangeEdit(tsTimeout, u"reTimeoutMax"_s, 1, MaxTimeoutCount);
    // Starts disabled because the time out starts at 0, where there are no time outs to count.
    // TimeoutMaxEnabled decides later.
    reTimeoutMax->setEnabled(false);
    toGrid->addWidget(new QLabel(_("Detect timeout while copying files after:"), tsTimeout), 0, 0);
    toGrid->addWidget(reTimeout, 0, 1);
    toGrid->addWidget(new QLabel(u"s"_s, tsTimeout), 0, 2);
    toGrid->addWidget(Note(_("Set to 0 for no timeout detection."), tsTimeout), 1, 0, 1, 3);
    toGrid->addWidget(new QLabel(_("Number of timeouts to be allowed:"), tsTimeout), 2, 0);
    toGrid->addWidget(reTimeoutMax, 2, 1);
    toGrid->setColumnStretch(3, 1);
    l->addLayout(toGrid);
    l->addStretch(1);
    // 8 Copy priority
    tsPriority = SubPage(pcOptions, u"tsPriority"_s, l);
    rgPriority = Named(new TRadioGroup(_("Process priority for file copying:"), tsPriority),
                       u"rgPriority"_s);
    // Priority is the position in this list, which is not sorted by strength: 0 is "Normal", 1
    // "Very low", 2 "Low", 3 "High" and 4 "Very high". Sorting the captions would shift the
    // meaning of the values.
    rgPriority->SetItems({_("Normal"), _("Very low"), _("Low"), _("High"), _("Very high")});
    rgPriority->SetColumns(2);
    rgPriority->SetItemIndex(0);
    cbReduceLoad = Named(new QCheckBox(_("Reduce CPU usage"), tsPriority), u"cbReduceLoad"_s);
    l->addWidget(rgPriority);
    l->addWidget(cbReduceLoad);
    l->addStretch(1);
    // 9 Transfer speed
    tsSpeed = SubPage(pcOptions, u"tsSpeed"_s, l);
    l->addWidget(Note(_("Limit maximum transfer speed during backup to:"), tsSpeed));
    auto* speedRow = new QHBoxLayout;
    reSpeed = RangeEdit(tsSpeed, u"reSpeed"_s, 0, MaxTransferRate);
    speedRow->addWidget(reSpeed);
    speedRow->addWidget(new QLabel(_("kByte/s"), tsSpeed));
    speedRow->addStretch(1);
    l->addLayout(speedRow);
    l->addWidget(Note(_("Set to 0 to use the maximum available speed."), tsSpeed));
    l->addStretch(1);
    // 10 to 14: a note and boxes each
    const auto boxPage = [&](QWidget*& page, const QString& name, const QString& note) {
        // The page is passed by reference, so this sets the member itself and must come before the
        // note, which takes the page as its parent. It also moves l on, so the boxes that the
        // caller adds next follow the note.
        page = SubPage(pcOptions, name, l);
        l->addWidget(Note(note, page));
    };
    boxPage(tsTimestamp, u"tsTimestamp"_s,
            _("By default, a timestamp file in the destination directory will only be created "
              "at alternating schedules."));
    cbTimestamp = Named(
        new QCheckBox(_("Create timestamp file in destination directory at all backup modes"),
                      tsTimestamp),
        u"cbTimestamp"_s);
    l->addWidget(cbTimestamp);
    l->addStretch(1);
    boxPage(tsSkip, u"tsSkip"_s,
            _("Check this option to avoid the user being prompted to insert a medium if the "
              "drive with the directory to be backed up is unavailable, or to establish a "
              "network connection if a password is required."));
    cbSkipDir
        = Named(new QCheckBox(_("Skip directories on unavailable drives"), tsSkip), u"cbSkipDir"_s);
    l->addWidget(cbSkipDir);
    l->addStretch(1);
    boxPage(tsScanDirs, u"tsScanDirs"_s,
            _("Check this option if you want to scan all directories every time before starting "
              "the backup. This will count the files and recalculate the volume to be backed up "
              "to ensure a reliable total progress bar."));
    cbScanDirs
        = Named(new QCheckBox(_("Scan directories before backup"), tsScanDirs), u"cbScanDirs"_s);
    l->addWidget(cbScanDirs);
    l->addStretch(1);
    boxPage(tsDisplay, u"tsDisplay"_s,
            _("During backup operations, the program will by default prevent the computer from "
              "going into idle mode and the display from being switched off."));
    cbNoDisplay
        = Named(new QCheckBox(_("Allow the display to be switched off during backup"), tsDisplay),
                u"cbNoDisplay"_s);
    cbErrorList
        = Named(new QCheckBox(_("Show list of errors during backup"), tsDisplay), u"cbErrorList"_s);
    l->addWidget(cbNoDisplay);
    l->addWidget(cbErrorList);
    l->addStretch(1);
    // Sources on removable media are named by mount point here, not by drive letter.
    boxPage(tsMedia, u"tsMedia"_s,
            _("Check this option if you do not wish the mount points of source directories on "
              "removable media to be replaced by the associated volume names."));
    cbNoVolume = Named(new QCheckBox(_("Do not use volume names for source directories"), tsMedia),
                       u"cbNoVolume"_s);
    l->addWidget(cbNoVolume);
    l->addStretch(1);
    // Comes after the pages are in place and before Connect, so this first selection calls no
    // handler. The stack already shows page 0, as its first page becomes the current one.
    lbOptions->setCurrentRow(0);
}

// Two kinds of signals are wired here. clicked and textEdited do not fire when setChecked or
// setText changes a widget; textChanged, valueChanged and currentRowChanged do, and for these the
// test of FFilling in Run is essential.
void TOptionsPage::Connect()
{
    const auto change = [this] { Run([](TOptionPages& o) { o.OptionsChange(); }); };
    // For buttons whose handler takes no argument. Such a handler is named by a member pointer and
    // called on the logic that is attached at the time of the click, so connections stay valid
    // when SetOptions swaps it.
    const auto click = [this](QAbstractButton* b, void (TOptionPages::*handler)()) {
        connect(b, &QAbstractButton::clicked, this,
                [this, handler] { Run([handler](TOptionPages& o) { (o.*handler)(); }); });
    };
    connect(lbOptions, &QListWidget::currentRowChanged, this, [this](int row) {
        // The list reports row -1 when no row is current; there is no sub-page for that.
        if (row >= 0)
            Run([row](TOptionPages& o) { o.lbOptionsClick(row); });
    });
    // This edit has no signal for user input alone; it also reports setPlainText, which
    // ShowOptionValues calls under FFilling.
    connect(meDesc, &QPlainTextEdit::textChanged, this, change);
    for (QLineEdit* e : {edTaskPwd, edConfPwd, edLogname, edReplChar})
        connect(e, &QLineEdit::textEdited, this, change);
    // These buttons just report that something has changed. Those that need a handler of their own
    // are connected separately below; a button in both places would run two handlers for one
    // click.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*> {
             cbDelLog, cbWarning, cbPrint, cbErrSummary, rbChgNot, rbChgLower, rbChgUpper,
             cbFollowJunction, cbUseCache, cbReduceLoad, cbTimestamp, cbSkipDir, cbScanDirs,
             cbNoDisplay, cbErrorList, cbNoVolume})
        connect(b, &QAbstractButton::clicked, this, change);
    for (QSpinBox* e : {reBuffer, reTimeoutMax, reSpeed})
        connect(e, &QSpinBox::valueChanged, this, change);
    connect(reTimeout, &QSpinBox::valueChanged, this,
            [this] { Run([](TOptionPages& o) { o.reTimeoutChange(); }); });
    connect(rgPriority, &TRadioGroup::Click, this, change);
    // The chosen index is read when the handler runs, not when the connection is made.
    connect(rgMode, &TRadioGroup::Click, this,
            [this] { Run([this](TOptionPages& o) { o.rgModeClick(rgMode->ItemIndex()); }); });
    click(rbDefLog, &TOptionPages::rbDefLogClick);
    click(rbTaskLog, &TOptionPages::rbTaskLogClick);
    click(btLogPh, &TOptionPages::btLogPhClick);
    click(btLogReset, &TOptionPages::btLogResetClick);
    click(bbLogReset, &TOptionPages::bbLogResetClick);
    click(rbNoRepl, &TOptionPages::rbNoReplClick);
    click(rbRepl, &TOptionPages::rbReplClick);
    click(cbIgnoreJunctions, &TOptionPages::cbIgnoreJunctionsClick);
    click(cbJunctions, &TOptionPages::cbJunctionsClick);
    click(btnRestBuf, &TOptionPages::btnRestBufClick);
    click(btnApply, &TOptionPages::btnApplyClick);
    click(MailBtn, &TOptionPages::MailBtnClick);
    click(ExtBtn, &TOptionPages::ExtBtnClick);
    // clicked delivers the new state, as the box has already flipped when the handler runs. For
    // the mail box and the two program boxes the logic can correct it through ShowMailChecked and
    // ShowExtProgram.
    connect(cbNoAttributes, &QCheckBox::clicked, this,
            [this](bool on) { Run([on](TOptionPages& o) { o.cbNoAttributesClick(on); }); });
    connect(cbMail, &QCheckBox::clicked, this,
            [this](bool on) { Run([on](TOptionPages& o) { o.cbMailClick(on); }); });
    connect(cbPreC, &QCheckBox::clicked, this,
            [this](bool on) { Run([on](TOptionPages& o) { o.cbPreCClick(on); }); });
    connect(cbPostC, &QCheckBox::clicked, this,
            [this](bool on) { Run([on](TOptionPages& o) { o.cbPostCClick(on); }); });
}

// The way from the widgets' signals into the logic. Input is dropped without notice while no logic
// is attached or while ShowOptionValues is filling the page.
void TOptionsPage::Run(const std::function<void(TOptionPages&)>& handler)
{
    if (!FOptions || FFilling)
        return;
    TOptionPages& options = *FOptions;
    // Captures by reference, so Guard has to run the call before it returns and must not store it
    // for later.
    const std::function<void()> call = [&] { handler(options); };
    // A Guard that has been set takes over the call and its exceptions; without one
    // RunShowingError does.
    if (Guard)
        Guard(call);
    else
        RunShowingError(call);
}

// The old logic loses its view before the new one gets it, so two never drive the same page. Null
// is allowed and just detaches. The page does not load any values here; that happens when it is
// shown.
void TOptionsPage::SetOptions(TOptionPages* options)
{
    if (FOptions)
        FOptions->SetView(nullptr);
    FOptions = options;
    if (FOptions) {
        FOptions->SetView(this);
        // The logic gets a bare pointer; the page remains the owner of the dialogs.
        FOptions->SetDialogs(FDialogs.get());
    }
}

// Puts the page in the place of the tab that form.tsOptions points to and attaches it to the logic
// of the form's editor. Returns the page that is now in use, whether new or found.
TOptionsPage* TOptionsPage::Install(TBackupForm& form)
{
    // The window installs its pages itself; a second call finds the one it has.
    if (auto* existing = form.findChild<TOptionsPage*>())
        return existing;
    // Created without a parent; the tab widget becomes its parent when the tab is inserted, and
    // from then on the search above finds it.
    auto* page = new TOptionsPage;
    QWidget* old = form.tsOptions;
    const int index = form.pcMain->indexOf(old);
    // Read before the old tab is removed, as its title goes with it. If the old widget is no tab
    // of pcMain, the index is -1 and the new page goes to the end under a default title.
    const QString title = index >= 0 ? form.pcMain->tabText(index) : _("Other options");
    if (index >= 0) {
        // Inserting at the same index keeps the tab's place: with the old tab at 3, the later ones
        // move down to 3 and then back up to 4.
        form.pcMain->removeTab(index);
        form.pcMain->insertTab(index, page, title);
    } else {
        form.pcMain->addTab(page, title);
    }
    if (old)
        old->deleteLater();
    form.tsOptions = page;
    // Comes last: a show event raised while the tab is inserted finds no logic yet and loads
    // nothing.
    page->SetOptions(&form.Editor().Options());
    return page;
}

// Fills the widgets of all sub-pages from v, not just those of the one at index, and then brings
// that one to the front. Texts, numbers and check marks are written where they differ, so a
// repeated call disturbs little.
void TOptionsPage::ShowOptionValues(int index, const TOptionValues& v)
{
    // From here on Run ignores signals. The guard below clears the flag on every way out, an
    // exception included; if it stayed set, the page would stop reacting to the user.
    FFilling = true;
    const auto done = qScopeGuard([this] { FFilling = false; });
    // Description
    const QString desc = v.DescLines.join(u'\n');
    // setPlainText would reset the cursor and the undo history, so equal text is left alone. The
    // lines "a" and "b" compare as one text with a break between them.
    if (meDesc->toPlainText() != desc)
        meDesc->setPlainText(desc);
    // Security
    SetText(edTaskPwd, v.TaskPwd.Reveal());
    SetText(edConfPwd, v.ConfPwd.Reveal());
    // Log file
    SetChecked(v.TaskLog ? rbTaskLog : rbDefLog, true);
    SetText(edLogname, v.LogName);
    SetChecked(cbDelLog, v.DelLog);
    // The three follow one flag. btLogReset is left out and stays usable when the name cannot be
    // edited.
    for (QWidget* w : std::initializer_list<QWidget*> {edLogname, btLogPh, cbDelLog})
        w->setEnabled(v.LogNameEnabled);
    // Keeps the full path, since the label may hold a shortened one; OptionValues returns this
    // field.
    FLogDir = v.LogDir;
    laDirLabel->setVisible(!FLogDir.isEmpty());
    laLogDir->setVisible(!FLogDir.isEmpty());
    ShowLogDir();
    // Log settings
    if (rgMode->ItemIndex() != v.LogMode)
        rgMode->SetItemIndex(v.LogMode);
    gbLogOptions->setVisible(v.LogOptionsShown);
    cbWarning->setVisible(v.WarningShown);
    cbWarning->setText(v.WarningCaption);
    SetChecked(cbWarning, v.Warning);
    SetChecked(cbPrint, v.Print);
    cbErrSummary->setVisible(v.SummaryShown);
    SetChecked(cbErrSummary, v.ErrSummary);
    // Filename processing
    SetChecked(v.NameCase == 1 ? rbChgLower : v.NameCase == 2 ? rbChgUpper : rbChgNot, true);
    SetChecked(v.Replace ? rbRepl : rbNoRepl, true);
    SetText(edReplChar, v.ReplChar);
    edReplChar->setEnabled(v.ReplCharEnabled);
    // Junction points
    SetChecked(cbIgnoreJunctions, v.IgnoreJunctions);
    SetChecked(cbJunctions, v.UseJunctions);
    cbJunctions->setEnabled(v.JunctionsEnabled);
    SetChecked(cbFollowJunction, v.FollowJunctions);
    cbFollowJunction->setEnabled(v.FollowEnabled);
    // Copy settings
    laBuffer->setText(v.BufferCaption);
    // The limit must come before the value. With an old limit of 1000, a new one of 4000 and a
    // value of 2000, the reverse order would clip the value to 1000. If the limit sinks below the
    // present number, the box lowers it, and FFilling keeps that change from the logic.
    reBuffer->setMaximum(v.BufferMax);
    SetValue(reBuffer, v.BufferKiB);
    cbUseCache->setVisible(v.UseCacheShown);
    SetChecked(cbUseCache, v.UseCache);
    SetChecked(cbNoAttributes, v.NoAttributes);
    // Time out, priority, speed
    SetValue(reTimeout, v.Timeout);
    SetValue(reTimeoutMax, v.TimeoutMax);
    reTimeoutMax->setEnabled(v.TimeoutMaxEnabled);
    if (rgPriority->ItemIndex() != v.Priority)
        rgPriority->SetItemIndex(v.Priority);
    SetChecked(cbReduceLoad, v.ReduceLoad);
    SetValue(reSpeed, v.Speed);
    // The boxes
    SetChecked(cbTimestamp, v.Timestamp);
    SetChecked(cbSkipDir, v.SkipDir);
    SetChecked(cbScanDirs, v.ScanDirs);
    SetChecked(cbNoDisplay, v.NoDisplay);
    SetChecked(cbErrorList, v.ErrorList);
    SetChecked(cbNoVolume, v.NoVolume);
    // The stack is switched directly, because the list's signal, which otherwise leads to the
    // logic, is ignored during the fill. Moving the row afterwards just keeps the list in step.
    pcOptions->setCurrentIndex(index);
    if (lbOptions->currentRow() != index)
        lbOptions->setCurrentRow(index);
}

// The counterpart of ShowOptionValues: collects the widgets' contents and also which of them are
// enabled or shown, so that the result can be passed back there without changing the look of the
// page.
TOptionValues TOptionsPage::OptionValues() const
{
    TOptionValues v;
    // Text "a", "b" and a final break splits into "a", "b" and an empty line, which is then
    // dropped. Only one is dropped, so further blank lines at the end survive. An empty text stays
    // a list with one empty line.
    v.DescLines = meDesc->toPlainText().split(u'\n');
    // A break after the last line opens no line of its own.
    if (v.DescLines.size() > 1 && v.DescLines.last().isEmpty())
        v.DescLines.removeLast();
    v.TaskPwd = TSecretText(edTaskPwd->text());
    v.ConfPwd = TSecretText(edConfPwd->text());
    v.TaskLog = rbTaskLog->isChecked();
    v.LogName = edLogname->text();
    v.DelLog = cbDelLog->isChecked();
    v.LogDir = FLogDir;
    // An index below 0 becomes 0, "Off", so the logic never gets a negative mode.
    v.LogMode = qMax(0, rgMode->ItemIndex());
    v.Warning = cbWarning->isChecked();
    v.Print = cbPrint->isChecked();
    v.ErrSummary = cbErrSummary->isChecked();
    // The same coding as in ShowOptionValues: 1 is lower case, 2 is upper case and 0 leaves names
    // unchanged.
    v.NameCase = rbChgLower->isChecked() ? 1 : rbChgUpper->isChecked() ? 2 : 0;
    v.Replace = rbRepl->isChecked();
    v.ReplChar = edReplChar->text();
    v.IgnoreJunctions = cbIgnoreJunctions->isChecked();
    v.UseJunctions = cbJunctions->isChecked();
    v.FollowJunctions = cbFollowJunction->isChecked();
    v.BufferKiB = reBuffer->value();
    v.UseCache = cbUseCache->isChecked();
    v.NoAttributes = cbNoAttributes->isChecked();
    v.Timeout = reTimeout->value();
    v.TimeoutMax = reTimeoutMax->value();
    // As with the log mode, a negative index becomes 0, which is "Normal" here.
    v.Priority = qMax(0, rgPriority->ItemIndex());
    v.ReduceLoad = cbReduceLoad->isChecked();
    v.Speed = reSpeed->value();
    v.Timestamp = cbTimestamp->isChecked();
    v.SkipDir = cbSkipDir->isChecked();
    v.ScanDirs = cbScanDirs->isChecked();
    v.NoDisplay = cbNoDisplay->isChecked();
    v.ErrorList = cbErrorList->isChecked();
    v.NoVolume = cbNoVolume->isChecked();
    // The shown states, which the logic reads when it applies.
    v.LogNameEnabled = edLogname->isEnabled();
    // isHidden and not isVisible: isVisible is false for everything on a sub-page that is not in
    // front. With the description page open it would report the log options as not shown, although
    // the flag that was set says they are.
    v.LogOptionsShown = !gbLogOptions->isHidden();
    v.WarningShown = !cbWarning->isHidden();
    v.WarningCaption = cbWarning->text();
    v.SummaryShown = !cbErrSummary->isHidden();
    v.ReplCharEnabled = edReplChar->isEnabled();
    v.JunctionsEnabled = cbJunctions->isEnabled();
    v.FollowEnabled = cbFollowJunction->isEnabled();
    v.BufferCaption = laBuffer->text();
    v.BufferMax = reBuffer->maximum();
    v.UseCacheShown = !cbUseCache->isHidden();
    v.TimeoutMaxEnabled = reTimeoutMax->isEnabled();
    return v;
}

void TOptionsPage::EnableApply(bool enabled)
{
    btnApply->setEnabled(enabled);
}

QPoint TOptionsPage::ApplyCorner() const
{
    return BottomRight(btnApply);
}

QPoint TOptionsPage::PlaceholderCorner() const
{
    return BottomRight(btLogPh);
}

void TOptionsPage::FocusTaskPwd()
{
    edTaskPwd->setFocus();
}

// Text goes in at the cursor and replaces a selection: "X" between the letters of "ab" gives
// "aXb". Afterwards nothing is selected, so that typing on does not overwrite the name.
void TOptionsPage::InsertLogName(const QString& text)
{
    edLogname->insert(text);
    edLogname->deselect();
    if (edLogname->isVisible())
        edLogname->setFocus();
}

// Does nothing while the edit is disabled, as with LogNameEnabled false, or while its sub-page is
// not in front.
void TOptionsPage::FocusLogName()
{
    if (edLogname->isEnabled() && edLogname->isVisible())
        edLogname->setFocus();
}

// Since setChecked emits no clicked, cbMailClick does not run again, and the logic may call this
// from within that handler.
void TOptionsPage::ShowMailChecked(bool checked)
{
    SetChecked(cbMail, checked);
}

bool TOptionsPage::MailChecked() const
{
    return cbMail->isChecked();
}

// The hint replaces the box's tooltip; an empty one removes it.
void TOptionsPage::ShowExtProgram(bool pre, bool checked, const QString& hint)
{
    QCheckBox* box = pre ? cbPreC : cbPostC;
    SetChecked(box, checked);
    box->setToolTip(hint);
}

// Asks the top-level window that holds the page. The answer is false while another window, such as
// an open dialog, is the active one.
bool TOptionsPage::EditorActive() const
{
    return window()->isActiveWindow();
}

// Returning to this tab is a show event too, so the values are fetched again after work on another
// tab.
void TOptionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the page loads the shown sub-page anew, as choosing it does.
    if (FOptions && !FFilling)
        Run([](TOptionPages& o) { o.ShowOptionPage(o.OptionPage()); });
}

// The path was shortened for the old width and has to be fitted again.
void TOptionsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ShowLogDir();
}

// Fits the path into the sub-page. With a page 400 pixels wide and a caption of 60, 320 remain
// after the allowance of 20; a page of 100 would leave 20, which is raised to 40. The middle is
// cut out, so the start and the end of the path stay readable. It starts from FLogDir, as a text
// once shortened could not grow back.
void TOptionsPage::ShowLogDir()
{
    const int width = qMax(40, tsLogFile->width() - laDirLabel->sizeHint().width() - 20);
    const QString shown = laLogDir->fontMetrics().elidedText(FLogDir, Qt::ElideMiddle, width);
    laLogDir->setText(shown);
    // elidedText returns a path that fits unchanged, so the comparison tells whether anything was
    // cut. The full path is offered as a tooltip just in that case.
    laLogDir->setToolTip(shown == FLogDir ? QString() : FLogDir);
}

} // namespace qv
