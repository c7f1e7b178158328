/*
 * Lets the user edit the name, description and command-line options of a desktop shortcut in a
 * modal window. Execute runs the stages in a fixed order: Prepare fills the widgets, the window is
 * shown, and after OK TakeValues writes the results to the caller's variables. The option text is
 * parsed into widgets by ReadOptions and built anew from Choices, with FOpt carrying the Kept part
 * of it across unshown. The click handlers adjust the visible fields and record AutoTaskNr, ActErr
 * and FAct, while FTask and FDesc hold the given texts so that a chosen automatic backup can be
 * undone.
 */
#include "task/ui/ShortcutDlg.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/RadioGroup.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Widest shown automatic-backup list, and what it adds to its widest entry, at 96 ppi.
constexpr int AutoTaskMaxWidth = 201;
constexpr int AutoTaskExtraWidth = 10;
// Gap between the task field and its button.
constexpr int TaskButtonGap = 5;

} // namespace

// Builds the widgets and their connections; the values come from Prepare, which must run before
// the window is shown.
TDesktopIconDialog::TDesktopIconDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"b-down"_s, u"error"_s}, parent)
{
    const int gap = ScaleToFormPpi(8, this);

    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    edShortcut = edit("edShortcut");
    edShortcut->setMinimumWidth(ScaleToFormPpi(320, this));
    edDescription = edit("edDescription");
    edTasks = edit("edTasks");
    edTasks->setReadOnly(true);
    btAutoTask = NewButton(QString(), u"b-down"_s, this);
    btAutoTask->setObjectName(u"btAutoTask"_s);
    btAutoTask->setToolTip(_("Select automatic task"));
    const int side = edTasks->sizeHint().height();
    btAutoTask->setFixedSize(side, side);
    connect(btAutoTask, &QPushButton::clicked, this, &TDesktopIconDialog::AutoTaskBtnClick);
    // The list lies behind the right end of the task field: only its drop-down is seen.
    cbAutoTask = new QComboBox(this);
    cbAutoTask->setObjectName(u"cbAutoTask"_s);
    // Keeps the covered list out of the tab order; it is opened through btAutoTask.
    cbAutoTask->setFocusPolicy(Qt::NoFocus);
    // The activated signal comes from a choice of the user, not from setCurrentIndex, so resetting
    // the list in code does not run AutoTaskChosen.
    connect(cbAutoTask, &QComboBox::activated, this, &TDesktopIconDialog::AutoTaskChosen);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(ScaleToFormPpi(TaskButtonGap, this));
    fields->addWidget(NewBuddyLabel(_("Name of desktop shortcut:"), edShortcut, this), 0, 0);
    fields->addWidget(edShortcut, 0, 1, 1, 2);
    fields->addWidget(NewBuddyLabel(_("Description:"), edDescription, this), 1, 0);
    fields->addWidget(edDescription, 1, 1, 1, 2);
    fields->addWidget(NewBuddyLabel(_("Tasks to be executed:"), edTasks, this), 2, 0);
    // Shares its grid cell with edTasks, which covers it.
    fields->addWidget(cbAutoTask, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    fields->addWidget(edTasks, 2, 1);
    fields->addWidget(btAutoTask, 2, 2);
    fields->setColumnStretch(1, 1);
    // The list was created after edTasks and would otherwise be drawn over it.
    edTasks->raise();

    rgStatus = new TRadioGroup(_("Status window"), this);
    rgStatus->setObjectName(u"rgStatus"_s);
    // The position of an entry is the status value itself: ReadOptions and Choices pass the index
    // through unconverted, so the order must not change.
    rgStatus->SetItems({_("Not visible"), _("Close automatically"), _("Always wait for prompt"),
                        _("Wait for prompt only on errors"), _("Show only on errors")});

    gbAction = new QGroupBox(_("Action after backup"), this);
    gbAction->setObjectName(u"gbAction"_s);
    const auto radio = [this](const QString& text, const char* name) {
        auto* rb = new QRadioButton(text, gbAction);
        rb->setObjectName(QLatin1String(name));
        // The clicked signal is not sent by setChecked, which is why ReadOptions calls ActionClick
        // itself.
        connect(rb, &QRadioButton::clicked, this, [this, rb] { ActionClick(rb); });
        return rb;
    };
    rbNone = radio(_("None"), "rbNone");
    rbStandby = radio(_("Standby"), "rbStandby");
    rbHibernate = radio(_("Hibernate"), "rbHibernate");
    rbLogoff = radio(_("Logoff"), "rbLogoff");
    rbRestart = radio(_("Restart"), "rbRestart");
    rbShutdown = radio(_("Shutdown"), "rbShutdown");
    rbLockDown = radio(_("Lock and shutdown"), "rbLockDown");
    rbHybridDown = radio(_("Hybrid shutdown"), "rbHybridDown");
    bbErrorAction = NewButton(_("Action handling on errors"), u"error"_s, gbAction);
    bbErrorAction->setObjectName(u"bbErrorAction"_s);
    connect(bbErrorAction, &QPushButton::clicked, this, &TDesktopIconDialog::ErrorActionClick);
    auto* al = new QGridLayout(gbAction);
    // Needs at least ShortcutActionCount entries, as the loop below indexes it up to that bound.
    // The grid is filled column by column, four to a column: rbShutdown at i = 5 lands in row 1,
    // column 1.
    QRadioButton* const order[] = {rbNone,    rbStandby,  rbHibernate, rbLogoff,
                                   rbRestart, rbShutdown, rbLockDown,  rbHybridDown};
    for (int i = 0; i < ShortcutActionCount; ++i)
        al->addWidget(order[i], i % 4, i / 4);
    al->addWidget(bbErrorAction, 4, 0, 1, 2, Qt::AlignLeft);
    al->setRowStretch(5, 1);

    const auto check = [this](const QString& text, const char* name) {
        auto* cb = new QCheckBox(text, this);
        cb->setObjectName(QLatin1String(name));
        return cb;
    };
    cbSplash = check(_("No splash screen"), "cbSplash");
    cbAction = check(_("Action changeable by user"), "cbAction");
    cbParallel = check(_("Parallel processing of tasks"), "cbParallel");
    connect(cbParallel, &QCheckBox::clicked, this, &TDesktopIconDialog::ParallelClick);
    cbRunAs = check(_("Run as administrator"), "cbRunAs");

    auto* left = new QVBoxLayout;
    left->addWidget(rgStatus);
    for (QCheckBox* cb : {cbSplash, cbAction, cbParallel, cbRunAs})
        left->addWidget(cb);
    left->addStretch(1);
    auto* options = new QHBoxLayout;
    options->setSpacing(gap);
    options->addLayout(left);
    options->addWidget(gbAction, 1);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->setSpacing(gap);
    // Must remain the first item of the main layout, because ShowTasks fetches the grid as item 0.
    main->addLayout(fields);
    main->addLayout(options);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
}

// Maps an action to its radio button. Any value without a case of its own gives rbNone, so callers
// get a button in every case.
QRadioButton* TDesktopIconDialog::ActionButton(TShortcutAction action) const
{
    switch (action) {
    case saStandby:
        return rbStandby;
    case saHibernate:
        return rbHibernate;
    case saLogoff:
        return rbLogoff;
    case saRestart:
        return rbRestart;
    case saShutdown:
        return rbShutdown;
    case saLockDown:
        return rbLockDown;
    case saHybridDown:
        return rbHybridDown;
    default:
        return rbNone;
    }
}

// Shows FTask in the task field and decides which controls fit it, so FTask must be set before the
// call. Two or more tasks show a count, with the names in the tooltip, and offer parallel
// processing; fewer show the text as given and offer the automatic backups if there are some.
void TDesktopIconDialog::ShowTasks(bool hasAutoTasks)
{
    const QStringList names = ShortcutTaskNames(FTask);
    const bool several = names.size() >= 2;
    edTasks->setToolTip(several ? names.join(u'\n') : QString());
    edTasks->setText(several ? SafeFormat(_("%u selected tasks"), {int(names.size())}) : FTask);
    const bool button = !several && hasAutoTasks;
    btAutoTask->setVisible(button);
    cbAutoTask->setVisible(button);
    cbParallel->setVisible(several);
    // The cast is unchecked and relies on the constructor having added the field grid first.
    auto* fields = static_cast<QGridLayout*>(layout()->itemAt(0)->layout());
    // The column span is set when a widget is added, so the field is taken out and put back.
    // Without the button it spans columns 1 and 2 and leaves no hole at the right.
    fields->removeWidget(edTasks);
    fields->addWidget(edTasks, 2, 1, 1, button ? 1 : 2);
    edTasks->raise();
}

void TDesktopIconDialog::ReadOptions(const QString& options)
{
    TShortcutOptions opt;
    ReadShortcutOptions(options, opt);
    // Held back here and returned by Choices, so that this part of the text survives editing.
    FOpt = opt.Kept;
    rgStatus->SetItemIndex(opt.Status);
    cbSplash->setChecked(opt.NoSplash);
    QRadioButton* rb = ActionButton(opt.Action);
    rb->setChecked(true);
    // As a click of the user would: the action's error handling becomes available.
    if (rb != rbNone)
        ActionClick(rb);
}

// Puts the window into a defined state for one edit. The defaults are set first and ReadOptions
// runs after them, since the reverse order would wipe out what the option text selects.
void TDesktopIconDialog::Prepare(const QString& aCaption, const QString& aTasks,
                                 const QString& aAutoTasks, const QString& shortcut,
                                 const QString& description, const QString& options,
                                 qint32 runAsStat)
{
    setWindowTitle(aCaption);
    edShortcut->setText(shortcut);
    edDescription->setText(description);
    FTask = aTasks;
    FDesc = description;
    ShowTasks(!aAutoTasks.isEmpty());

    // AutoTaskChosen depends on this layout: a heading at index 0, then the entry for number 0,
    // the slots, and "None" at the end.
    cbAutoTask->clear();
    cbAutoTask->addItem(_("Automatic backups") + u':');
    cbAutoTask->addItem(u"0: "_s + _("All \"By request\""));
    cbAutoTask->addItems(AutoTaskEntries(aAutoTasks));
    cbAutoTask->addItem(_("None"));
    cbAutoTask->setMaxVisibleItems(cbAutoTask->count());
    int widest = 0;
    for (int i = 0; i < cbAutoTask->count(); ++i)
        widest = qMax(widest, cbAutoTask->fontMetrics().horizontalAdvance(cbAutoTask->itemText(i)));
    // The closed list is capped while its drop-down shows entries in full. At 96 ppi a widest
    // entry of 150 pixels gives 160 for the list and 170 for the drop-down; one of 300 gives 201
    // and 320.
    cbAutoTask->setFixedWidth(qMin(widest + ScaleToFormPpi(AutoTaskExtraWidth, this),
                                   ScaleToFormPpi(AutoTaskMaxWidth, this)));
    cbAutoTask->view()->setMinimumWidth(widest + ScaleToFormPpi(2 * AutoTaskExtraWidth, this));
    cbAutoTask->setCurrentIndex(-1);

    AutoTaskNr = -1;
    ActErr = 0;
    FAct.clear();
    rgStatus->SetItemIndex(ShortcutStatusDelay);
    rbNone->setChecked(true);
    cbSplash->setChecked(true);
    cbAction->setChecked(true);
    cbAction->setVisible(true);
    cbParallel->setChecked(false);
    // The visibility also tells TakeValues later whether there is a run-as state to return.
    cbRunAs->setVisible(runAsStat >= 0);
    cbRunAs->setChecked(false);
    // Disabled until an action other than "None" is set; ReadOptions below may enable it again.
    bbErrorAction->setEnabled(false);
    bbErrorAction->setToolTip(QString());

    ReadOptions(options);
    // Brings the layout up to date with the controls just shown or hidden, so that adjustSize
    // works from current size hints.
    layout()->activate();
    adjustSize();
}

// Collects the state of the widgets without changing anything. Check boxes are read by their tick
// even when they are hidden.
TShortcutOptions TDesktopIconDialog::Choices() const
{
    TShortcutOptions opt;
    opt.Status = rgStatus->ItemIndex();
    opt.Parallel = cbParallel->isChecked();
    opt.NoSplash = cbSplash->isChecked();
    opt.ActionChangeable = cbAction->isChecked();
    opt.Action = saNone;
    // Starts behind saNone, which is already the result if no other button is checked.
    for (int a = saStandby; a < ShortcutActionCount; ++a)
        if (ActionButton(TShortcutAction(a))->isChecked())
            opt.Action = TShortcutAction(a);
    opt.ActErr = ActErr;
    opt.Kept = FOpt;
    return opt;
}

void TDesktopIconDialog::TakeValues(QString& shortcut, QString& description, QString& options,
                                    qint32& runAsStat, qint32& autoTask) const
{
    shortcut = edShortcut->text();
    description = edDescription->text();
    autoTask = AutoTaskNr;
    options = ShortcutOptionsText(Choices());
    // Tests isHidden instead of isVisible: once the window has closed, its children are no longer
    // visible, but isHidden still tells whether Prepare hid this box. If it did, runAsStat keeps
    // the caller's value.
    if (!cbRunAs->isHidden())
        runAsStat = cbRunAs->isChecked() ? 1 : 0;
}

bool TDesktopIconDialog::Execute(const QString& ACaption, const QString& ATasks,
                                 const QString& AAutoTasks, QString& Shortcut, QString& Description,
                                 QString& Options, qint32& RunAsStat, qint32& AutoTask)
{
    Prepare(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(Shortcut, Description, Options, RunAsStat, AutoTask);
    return true;
}

void TDesktopIconDialog::AutoTaskBtnClick()
{
    // Clears the last choice so that the list opens with no entry current.
    cbAutoTask->setCurrentIndex(-1);
    cbAutoTask->showPopup();
}

// Takes over the chosen automatic backup, or restores the given task and description for the
// heading and for "None". With two slots the list has five entries, so indexes 1 to 3 count as
// backups.
void TDesktopIconDialog::AutoTaskChosen(int index)
{
    if (index > 0 && index < cbAutoTask->count() - 1) {
        const QString entry = cbAutoTask->itemText(index);
        // The number is read from the entry because the index does not give it: slots 2 and 5
        // would stand at indexes 2 and 3.
        AutoTaskNr = AutoTaskEntryNumber(entry);
        const QString text = AutoTaskEntryText(entry);
        edTasks->setText(text);
        edDescription->setText(text);
        cbAction->setVisible(false);
    } else {
        AutoTaskNr = -1;
        edTasks->setText(FTask);
        // This is the description passed to Prepare; text typed in the meantime is replaced.
        edDescription->setText(FDesc);
        cbAction->setVisible(!cbParallel->isChecked());
    }
}

// Enables the error handling for the chosen action and keeps its caption in FAct for the tooltip
// and for ErrorActionClick.
void TDesktopIconDialog::ActionClick(QRadioButton* button)
{
    if (button == rbNone)
        return;
    bbErrorAction->setEnabled(true);
    FAct = button->text();
    bbErrorAction->setToolTip(SafeFormat(_("Disable %s on errors"), {FAct}));
}

void TDesktopIconDialog::ErrorActionClick()
{
    // The button stays enabled when the user goes back to "None", so the case is caught here.
    if (rbNone->isChecked())
        return;
    // Edited as a copy, so ActErr changes only if the dialog reports success.
    qint32 mask = ActErr;
    if (ShowErrorActionDialog(BottomRightPos(bbErrorAction), FAct, mask))
        ActErr = mask;
}

void TDesktopIconDialog::ParallelClick()
{
    // With parallel processing the user is not offered the choice to change the action;
    // AutoTaskChosen applies the same rule when it restores the tasks.
    cbAction->setVisible(!cbParallel->isChecked());
}

void TDesktopIconDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(u"qv-dlink.html"_s);
        // F1 is used up here and does not reach the base class.
        return;
    }
    TProgramDialog::keyPressEvent(event);
}

bool ShortcutOptionsDialog(const QString& ACaption, const QString& ATasks,
                           const QString& AAutoTasks, QString& Shortcut, QString& Description,
                           QString& Options, qint32& RunAsStat, qint32& AutoTask)
{
    TDesktopIconDialog dialog;
    return dialog.Execute(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat,
                          AutoTask);
}

bool EditShortcutOptions(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                         QString& Shortcut, QString& Description, QString& Options, quint8& RunAs,
                         qint32& AutoTask)
{
    // A byte is never negative, so the run-as box is always shown here and OK yields 0 or 1, which
    // fits back into the byte.
    qint32 runAs = RunAs;
    if (!ShortcutOptionsDialog(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, runAs,
                               AutoTask))
        return false;
    RunAs = quint8(runAs);
    return true;
}

} // namespace qv
