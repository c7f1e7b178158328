/*
 * Edits a log mode, which packs a level and several flags into one integer, together with an
 * optional log file name. Prepare stores the kind, the file choice and the log folder, and
 * ShowValues then spreads mode and name over the controls; TakeValues packs them again after OK.
 * While the window is open, the click handlers keep the controls consistent: the level decides
 * which options are visible, and the choice between default and own file decides which file
 * controls are enabled. ShowDirectory refreshes the folder line whenever the name or the available
 * width changes.
 */
#include "task/ui/LogDlg.h"

#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TLogDialog::TLogDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Settings for log"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);

    rgMode = Named(new TRadioGroup(_("Mode:"), this), "rgMode");
    // The index of an entry is the log level itself, from 0 for "Off" to 3 for "Verbose", so the
    // order must not change.
    rgMode->SetItems({_("Off"), _("Short"), _("Long"), _("Verbose")});
    connect(rgMode, &TRadioGroup::Click, this, &TLogDialog::ModeClick);

    gbOptions = Named(new QGroupBox(_("Options:"), this), "gbOptions");
    cbWarnings = Named(new QCheckBox(LogWarningCaption(1), gbOptions), "cbWarnings");
    cbPrint = Named(new QCheckBox(_("Print automatically after action"), gbOptions), "cbPrint");
    cbSummary = Named(new QCheckBox(_("Error summary"), gbOptions), "cbSummary");
    connect(cbWarnings, &QCheckBox::clicked, this, &TLogDialog::WarningsClick);
    auto* options = new QVBoxLayout(gbOptions);
    options->addWidget(cbWarnings);
    options->addWidget(cbPrint);
    options->addWidget(cbSummary);
    options->addStretch(1);
    // The window keeps its size when the options go with the log switched off.
    QSizePolicy keep = gbOptions->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    gbOptions->setSizePolicy(keep);
    // Both captions of the warnings box fit, whichever the mode shows.
    cbWarnings->setMinimumWidth(
        std::max(cbWarnings->sizeHint().width(),
                 QCheckBox(LogWarningCaption(2)).sizeHint().width()));

    gbLogFile = Named(new QGroupBox(_("Log file"), this), "gbLogFile");
    rbDefault = Named(new QRadioButton(_("Use default log file"), gbLogFile), "rbDefault");
    rbTaskLog = Named(new QRadioButton(_("Use following log file for current task"), gbLogFile),
                      "rbTaskLog");
    edLogName = Named(new QLineEdit(gbLogFile), "edLogName");
    edLogName->setToolTip(_("Name of log file"));
    cbDelete = Named(new QCheckBox(_("Delete previous log entries"), gbLogFile), "cbDelete");
    btnPlaceholder = Named(new TNvButton(_("Insert placeholder"), gbLogFile), "btnPlaceholder");
    btnTaskName = Named(new TNvButton(_("Set to name of task"), gbLogFile), "btnTaskName");
    // Without this, a focused button in a dialog would become the default one and take the Enter
    // key from OK.
    for (TNvButton* b : {btnPlaceholder, btnTaskName})
        b->setAutoDefault(false);
    laDirCaption = Named(new QLabel(_("Directory:"), gbLogFile), "laDirCaption");
    laDir = Named(NewPlainLabel(gbLogFile), "laDir");
    // The folder is shortened to the room the group leaves it, never widening the window.
    laDir->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The width is known only once the layout has run, so eventFilter shortens the folder text
    // again on each resize of the label.
    laDir->installEventFilter(this);
    connect(rbDefault, &QRadioButton::clicked, this, &TLogDialog::LogChoiceClick);
    connect(rbTaskLog, &QRadioButton::clicked, this, &TLogDialog::LogChoiceClick);
    connect(btnTaskName, &QPushButton::clicked, this, &TLogDialog::TaskNameClick);
    connect(btnPlaceholder, &QPushButton::clicked, this, &TLogDialog::PlaceholderClick);
    connect(edLogName, &QLineEdit::textChanged, this, &TLogDialog::ShowDirectory);
    auto* file = new QGridLayout(gbLogFile);
    file->addWidget(rbDefault, 0, 0, 1, 3);
    file->addWidget(rbTaskLog, 1, 0, 1, 3);
    file->addWidget(edLogName, 2, 0, 1, 3);
    file->addWidget(cbDelete, 3, 0);
    file->addWidget(btnPlaceholder, 3, 1);
    file->addWidget(btnTaskName, 3, 2);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(laDirCaption);
    dirRow->addWidget(laDir, 1);
    file->addLayout(dirRow, 4, 0, 1, 3);
    file->setColumnStretch(0, 1);

    btnDefaults = Named(new TNvButton(_("Set values to global preferences"), this), "btnDefaults");
    btnDefaults->setAutoDefault(false);
    connect(btnDefaults, &QPushButton::clicked, this, &TLogDialog::DefaultsClick);
    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);

    auto* top = new QHBoxLayout;
    top->addWidget(rgMode);
    top->addWidget(gbOptions, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->addLayout(top);
    main->addWidget(gbLogFile);
    main->addSpacing(gap / 2);
    main->addLayout(NewButtonRow(btnDefaults, btnOk, btnCancel));
    main->setSizeConstraint(QLayout::SetFixedSize);
}

// The kind and the folder must be stored before ShowValues runs, because the warnings box depends
// on FKind and the directory line on FLogDir. Without file selection the group is hidden and the
// name is taken as empty.
void TLogDialog::Prepare(TLogKind kind, bool fileSelect, int logMode, const QString& logName)
{
    FKind = kind;
    FFileSelect = fileSelect;
    FLogDir = GetLogDir();
    setWindowTitle(LogDialogCaption(kind));
    gbLogFile->setVisible(fileSelect);
    ShowValues(logMode, fileSelect ? logName : QString());
}

// Also serves DefaultsClick, so it has to set every control from the two values and may not rely
// on the state left by earlier ones.
void TLogDialog::ShowValues(int logMode, const QString& logName)
{
    const int level = logMode & LogLevelMask;
    rgMode->SetItemIndex(level);
    gbOptions->setVisible(level != 0);
    cbPrint->setChecked((logMode & LogPrintFlag) != 0);
    ShowWarningsBox(level);
    // Set after ShowWarningsBox, which can clear the tick. A flag that the level does not offer is
    // dropped here, so it does not come back unseen through TakeValues.
    cbWarnings->setChecked(LogWarningShown(level, FKind) && (logMode & LogWarningFlag) != 0);
    cbSummary->setVisible(LogSummaryShown(level));
    cbSummary->setChecked(LogSummaryShown(level) && (logMode & LogSummaryFlag) != 0);
    const bool own = !logName.isEmpty();
    // Both calls are needed: Qt ignores unchecking the checked button of an exclusive pair, so
    // going back to the default file works only by checking rbDefault. The choice is made before
    // the name is set, as the text change runs ShowDirectory, which reads rbTaskLog.
    rbTaskLog->setChecked(own);
    rbDefault->setChecked(!own);
    edLogName->setText(logName);
    edLogName->setEnabled(own);
    btnPlaceholder->setEnabled(own);
    cbDelete->setEnabled(own);
    cbDelete->setChecked(own && (logMode & LogDeleteFlag) != 0);
    // Called explicitly because setText emits no textChanged when the text stays the same, while
    // the radio choice or the folder may have changed.
    ShowDirectory();
}

// Without file selection logName is left untouched and the mode carries no delete flag.
void TLogDialog::TakeValues(int& logMode, QString& logName) const
{
    int mode = BuildLogMode(rgMode->ItemIndex(), cbWarnings->isChecked(), cbPrint->isChecked(),
                            cbSummary->isChecked());
    if (FFileSelect) {
        logName = rbDefault->isChecked() ? QString() : StoredLogName(edLogName->text(), FLogDir);
        // The delete flag goes only with an own log file; for the default file, whose name is
        // stored as empty, it is left out.
        if (!logName.isEmpty() && cbDelete->isChecked())
            mode |= LogDeleteFlag;
    }
    logMode = mode;
}

bool TLogDialog::Execute(QPoint pos, TLogKind kind, bool fileSelect, int& logMode,
                         QString& logName)
{
    Prepare(kind, fileSelect, logMode, logName);
    // Prepare may have hidden the file group, so the size is brought up to date before the window
    // is placed.
    adjustSize();
    PositionForm(this, pos, false);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(logMode, logName);
    return true;
}

void TLogDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(u"qv-log.html"_s);
        return;
    }
    TProgramDialog::keyPressEvent(event);
}

bool TLogDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == laDir && event->type() == QEvent::Resize)
        ShowDirectory();
    // The resize is only observed; the event still goes on to the label.
    return TProgramDialog::eventFilter(watched, event);
}

// Adapts the options to the newly chosen level. The print option keeps its tick, while the error
// summary loses it only when the level does not offer one.
void TLogDialog::ModeClick()
{
    const int level = rgMode->ItemIndex();
    gbOptions->setVisible(level != 0);
    ShowWarningsBox(level);
    // The caption of this box depends on the level, so a tick made under one caption is not
    // carried over to another.
    cbWarnings->setChecked(false);
    cbSummary->setVisible(LogSummaryShown(level));
    if (!LogSummaryShown(level))
        cbSummary->setChecked(false);
}

// Connected to clicked, which setChecked does not emit, so filling the controls does not come
// through here. A tick while the level is 0 raises it to 1, as warnings need a log to go to.
void TLogDialog::WarningsClick(bool checked)
{
    if (!checked || rgMode->ItemIndex() != 0)
        return;
    rgMode->SetItemIndex(1);
    gbOptions->setVisible(true);
    ShowWarningsBox(1);
}

// Clearing a hidden box matters because TakeValues reads its tick without asking whether it is
// visible.
void TLogDialog::ShowWarningsBox(int level)
{
    cbWarnings->setText(LogWarningCaption(level));
    const bool shown = LogWarningShown(level, FKind);
    cbWarnings->setVisible(shown);
    if (!shown)
        cbWarnings->setChecked(false);
}

// Going to the default file empties the name and unticks deletion; going to an own file proposes a
// name only if the field is empty, so typed text survives another click on the same button.
void TLogDialog::LogChoiceClick()
{
    const bool own = rbTaskLog->isChecked();
    if (!own)
        edLogName->clear();
    else if (edLogName->text().isEmpty())
        edLogName->setText(TaskLogNameProposal(FKind));
    edLogName->setEnabled(own);
    btnPlaceholder->setEnabled(own);
    cbDelete->setEnabled(own);
    if (!own)
        cbDelete->setChecked(false);
}

void TLogDialog::TaskNameClick()
{
    edLogName->setText(TaskLogNameProposal(FKind));
    rbTaskLog->setChecked(true);
    // Checking the radio button from code emits no clicked signal, so the handler is called
    // directly. It enables the name field, which could not take the focus while disabled.
    LogChoiceClick();
    edLogName->setFocus();
}

void TLogDialog::PlaceholderClick()
{
    // The kind decides which set of placeholders is offered. An empty answer leaves the name as it
    // is; otherwise the placeholder goes in at the cursor and replaces selected text.
    const QString ph = SelectPlaceholder(BottomLeftPos(btnPlaceholder),
                                         FKind == lkBackup ? ptBuLog : ptOtherLog, QString());
    if (ph.isEmpty())
        return;
    edLogName->insert(ph);
    edLogName->setFocus();
}

// Only the controls change here; the caller's values follow on OK, and Cancel still discards the
// global settings.
void TLogDialog::DefaultsClick()
{
    int mode = 0;
    QString name;
    GlobalLogSettings(mode, name);
    ShowValues(mode, name);
}

void TLogDialog::ShowDirectory()
{
    // With the default file chosen, the name counts as empty whatever the field contains.
    const QString name = rbTaskLog->isChecked() ? edLogName->text() : QString();
    const bool shown = LogNameInLogDir(name);
    laDirCaption->setVisible(shown);
    laDir->setVisible(shown);
    // The layout gives the line what the group leaves beside its caption.
    const QString text = laDir->fontMetrics().elidedText(FLogDir, Qt::ElideMiddle, laDir->width());
    laDir->setText(text);
    // The full folder appears as a hint only when the visible text had to be shortened.
    laDir->setToolTip(text == FLogDir ? QString() : FLogDir);
}

// Edits mode and file name together; both keep their values unless the user confirms.
bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName)
{
    TLogDialog dialog;
    return dialog.Execute(pos, kind, true, logMode, logName);
}

bool EditLogMode(QPoint pos, TLogKind kind, int& logMode)
{
    // Execute needs a name to refer to, but with file selection off it neither shows nor changes
    // it.
    QString unused;
    TLogDialog dialog;
    return dialog.Execute(pos, kind, false, logMode, unused);
}

} // namespace qv
