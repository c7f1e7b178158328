/*
 * Builds the backup schedule page and moves settings between its controls and the program's
 * automatic-backup slots. One slot is shown at a time, the one FProgram.AutoTaskNr points to; its
 * edits live in the controls until StoreAutoTask writes them back, so handlers that switch slots
 * or use slot data store first. ShowAutoTask goes the other way and raises FProgram.AtShowing
 * meanwhile, so that change handlers ignore what the page sets itself. After a change the handlers
 * refresh the schedule list, recompute the program's flags with UpdateAutoFlags and pass
 * WaitActive on to the host's keep-running box, which needs the flags to be current. Widget
 * signals reach the handlers through FProgram.RunHandler.
 */
#include "shell/ui/AutoBackupPage.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/Prompts.h"
#include "controls/CheckBoxes.h"
#include "controls/Schedule.h"
#include "controls/StyleUtils.h"
#include "controls/StyledCombo.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "task/ui/TaskFileDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Where the rows of the schedule list keep what they stand for.
constexpr int RowDataRole = Qt::UserRole;
// The second sub-item of a row, drawn after the first.
constexpr int SecondSubItemRole = Qt::UserRole + 1;

// The parent owns the label. Plain text format keeps Qt from guessing at rich text, so a task name
// or status containing "<b>" appears exactly as written.
QLabel* NewLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* NewButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The order of Items is part of the contract: the page reads and sets these combos by index, so an
// entry inserted in the middle shifts the meaning of those after it.
TOwnerDrawComboBox* NewCombo(const QStringList& items, const char* name, QWidget* parent)
{
    auto* combo = new TOwnerDrawComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    return combo;
}

} // namespace

// --- the dialogs

TWindowAutoBackupDialogs::TWindowAutoBackupDialogs(QWidget* parent)
    : FParent(parent)
{
}

bool TWindowAutoBackupDialogs::SelectTaskFile(const TTaskFileDialogs::TFileRequest& request,
                                              QString& fileName)
{
    return TWindowTaskFileDialogs(FParent).OpenFile(request, fileName);
}

bool TWindowAutoBackupDialogs::EditAlternatingSchedule(TDateTime nextTime, TSchedule& aSched)
{
    // The qv:: qualifier is needed: without it the name would resolve to this very method, which
    // takes the same arguments, and the call would recurse without end.
    return qv::EditAlternatingSchedule(nextTime, aSched);
}

// --- the schedule list

void TScheduleListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // The row's flags and caption are stored in column 0 only, so the cell of column 1 has to look
    // them up in its sibling.
    const QModelIndex first = index.siblingAtColumn(0);
    const int data = first.data(RowDataRole).toInt();
    // A row with a caption in column 0 is a slot's title row; one without is the schedule row.
    // UpdateSchedules and lvSchedulesClick tell the rows apart by the same test.
    const bool titleRow = !first.data(Qt::DisplayRole).toString().isEmpty();
    const QRect rect = option.rect;
    const QColor listColor = ColorToQColor(StyleColor(scListView, clWindow));
    painter->save();
    // A schedule row is painted on the plain list colour even when selected, because
    // lvSchedulesClick moves the selection up to the title row.
    if (!titleRow) {
        painter->fillRect(rect, listColor);
        if (index.column() == 0) {
            if (data & ScheduleRowError) {
                // The icon is a square no taller than the row, centred vertically: with a row of
                // 20 pixels and a decoration height of 16 it is 16 pixels in size and starts 2
                // pixels below the top.
                const int size = std::min(rect.height(), option.decorationSize.height());
                const QIcon icon = option.widget
                    ? option.widget->style()->standardIcon(QStyle::SP_MessageBoxCritical)
                    : QIcon();
                icon.paint(
                    painter,
                    QRect(rect.left() + 1, rect.top() + (rect.height() - size) / 2, size, size));
            }
        } else {
            painter->setPen((data & ScheduleRowActive) ? QColor(0, 128, 0) : QColor(255, 0, 0));
            painter->setFont(option.font);
            // Both sub-items are drawn as one run of text in column 1, so any gap between them has
            // to be part of the strings themselves.
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              index.data(Qt::DisplayRole).toString()
                                  + index.data(SecondSubItemRole).toString());
        }
    } else {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(rect,
                          selected
                              ? ColorToQColor(StyleColor(scButtonPressed, RGBColor(166, 202, 240)))
                              : listColor);
        painter->setPen(ColorToQColor(StyleFontColor(sfListItemTextNormal, clWindowText)));
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        const int indent = index.column() == 0 ? ScaleToFormPpi(2, option.widget) : 0;
        painter->drawText(rect.adjusted(indent, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }
    painter->restore();
}

// --- the page

TAutoBackupPage::TAutoBackupPage(TMainPageHost& host, TMainProgram& program, QWidget* parent)
    : QWidget(parent)
    , Slots(program, *this)
    , FHost(host)
    , FProgram(program)
    , FOwnDialogs(this)
    , FDialogs(&FOwnDialogs)
{
    setObjectName(u"tsAutoBackup"_s);

    laSchedules = NewLabel(_("Schedule for coming backups"), "laSchedules", this);
    lvSchedules = new QTreeWidget(this);
    lvSchedules->setObjectName(u"lvSchedules"_s);
    lvSchedules->setToolTip(_("Schedule for coming backups"));
    lvSchedules->setColumnCount(2);
    lvSchedules->setHeaderHidden(true);
    lvSchedules->setRootIsDecorated(false);
    lvSchedules->setItemsExpandable(false);
    lvSchedules->setUniformRowHeights(true);
    // A view does not take ownership of its delegate; the list is passed as parent so that the
    // delegate is deleted along with it.
    lvSchedules->setItemDelegate(new TScheduleListDelegate(lvSchedules));
    lvSchedules->header()->setStretchLastSection(true);
    lvSchedules->setColumnWidth(0, ScaleToFormPpi(48, this));
    laSchedules->setBuddy(lvSchedules);
    connect(lvSchedules, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        FProgram.RunHandler([this, item] { lvSchedulesClick(item); });
    });
    connect(lvSchedules, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        FProgram.RunHandler([this, item] { lvSchedulesDblClick(item); });
    });
    bbSchedList = NewButton(_("Copy list of schedules to clipboard"), "bbSchedList", this);
    connect(bbSchedList, &QPushButton::clicked, this, Guarded(&TAutoBackupPage::bbSchedListClick));

    pnAutoTaskBtns = new QWidget(this);
    pnAutoTaskBtns->setObjectName(u"pnAutoTaskBtns"_s);
    AutoTaskBtnGroup = new QButtonGroup(this);
    AutoTaskBtnGroup->setExclusive(true);
    auto* buttons = new QGridLayout(pnAutoTaskBtns);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(ScaleToFormPpi(2, this));
    // Button ids count from 1 while slots count from 0, and AutoTaskBtnClick subtracts the 1
    // again. The buttons stand in rows of eight: i = 8 carries the text "9" and goes to row 1,
    // column 0.
    for (int i = 0; i < AutoTaskSlots; ++i) {
        auto* button = new QToolButton(pnAutoTaskBtns);
        button->setObjectName(u"AutoTaskBtn"_s + QString::number(i));
        button->setText(QString::number(i + 1));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumWidth(ScaleToFormPpi(28, this));
        button->setProperty("tag", i + 1);
        AutoTaskBtnGroup->addButton(button, i + 1);
        buttons->addWidget(button, i / 8, i % 8);
        AutoTaskBtn[i] = button;
    }
    // idClicked comes only from a click by the user, so the setChecked call in ShowAutoTask does
    // not lead back into the handler.
    connect(AutoTaskBtnGroup, &QButtonGroup::idClicked, this,
            Guarded(&TAutoBackupPage::AutoTaskBtnClick));

    // This has to run before the layouts below, since it creates gbAutoStart, which the right
    // column takes in.
    BuildSlotEditor();

    auto* left = new QVBoxLayout;
    left->addWidget(laSchedules);
    left->addWidget(lvSchedules, 1);
    left->addWidget(bbSchedList, 0, Qt::AlignLeft);
    auto* right = new QVBoxLayout;
    right->addWidget(pnAutoTaskBtns);
    right->addWidget(gbAutoStart, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 5);
    layout->addLayout(right, 6);
}

TAutoBackupPage::~TAutoBackupPage() = default;

void TAutoBackupPage::BuildSlotEditor()
{
    gbAutoStart = new QGroupBox(this);
    gbAutoStart->setObjectName(u"gbAutoStart"_s);
    QWidget* g = gbAutoStart;

    laAutoTaskName = NewLabel(_("Name of automatic backup"), "laAutoTaskName", g);
    AutoTaskName = new QLineEdit(g);
    AutoTaskName->setObjectName(u"AutoTaskName"_s);
    laAutoTaskName->setBuddy(AutoTaskName);
    bbEditTask = NewButton(_("Edit backup task"), "bbEditTask", g);
    bbLoadAutoTask = NewButton(_("Select"), "bbLoadAutoTask", g);
    bbRemTask = NewButton(_("Delete"), "bbRemTask", g);
    connect(bbEditTask, &QPushButton::clicked, this, Guarded(&TAutoBackupPage::bbEditTaskClick));
    connect(bbLoadAutoTask, &QPushButton::clicked, this,
            Guarded(&TAutoBackupPage::bbLoadAutoTaskClick));
    connect(bbRemTask, &QPushButton::clicked, this, Guarded(&TAutoBackupPage::bbRemTaskClick));

    laAutoStart = NewLabel(_("Time schedule for backup"), "laAutoStart", g);
    // The entries must stay in the order of TAutoStart: cbAutoStartCloseUp casts the chosen index
    // to that type and ShowControls casts the mode back to an index.
    cbAutoStart = NewCombo({_("Never"), _("Always on logon"), _("Daily on logon"),
                            _("Daily at selected time"), _("Always on logoff"), _("On first logon"),
                            _("On first logoff"), _("By request")},
                           "cbAutoStart", g);
    laAutoStart->setBuddy(cbAutoStart);
    // The start mode changes only by a choice in the open list: the wheel over the closed box
    // would step through the modes, each step a question or a reset of the slot's times.
    cbAutoStart->installEventFilter(this);
    // The start mode changes only by a choice in the list: the wheel over the closed box would
    // step through the modes, each step a question or new defaults for the slot.
    cbAutoStart->installEventFilter(this);
    // Unlike currentIndexChanged, activated is emitted only for a choice by the user, so setting
    // the index from ShowControls or bbRemTaskClick asks no question.
    connect(cbAutoStart, &QComboBox::activated, this,
            Guarded(&TAutoBackupPage::cbAutoStartCloseUp));
    btbRunAuto = NewButton(_("Run unscheduled backup"), "btbRunAuto", g);
    connect(btbRunAuto, &QPushButton::clicked, this, Guarded(&TAutoBackupPage::btbRunAutoClick));

    laAutoTime = NewLabel(_("at"), "laAutoTime", g);
    dtpAutoTime = new QTimeEdit(g);
    dtpAutoTime->setObjectName(u"dtpAutoTime"_s);
    dtpAutoTime->setDisplayFormat(u"HH:mm"_s);
    laAutoTime->setBuddy(dtpAutoTime);
    // The signal carries the new time, but the handler takes no arguments; Qt drops the surplus
    // one, and TimeAndDayChange reads the whole set of controls instead.
    connect(dtpAutoTime, &QTimeEdit::timeChanged, this,
            Guarded(&TAutoBackupPage::TimeAndDayChange));
    laWeekdays = NewLabel(_("on these days of the week"), "laWeekdays", g);
    ccWeekdays = new TCheckComboBox(g);
    ccWeekdays->setObjectName(u"ccWeekdays"_s);
    // The entries go in as days 1 to 7, which gives the seven positions that ReadControls keeps
    // with its mask; the order must not change independently of the stored weekdays.
    for (int day = 1; day <= 7; ++day)
        ccWeekdays->AddChecked(GetLongDayName(day) + u'|' + GetShortDayName(day), false);
    ccWeekdays->setMinimumWidth(ScaleToFormPpi(150, this));
    laWeekdays->setBuddy(ccWeekdays);
    connect(ccWeekdays, &TCheckComboBox::CloseUp, this,
            Guarded(&TAutoBackupPage::TimeAndDayChange));
    cbRunIfMissed = new QCheckBox(_("Run on next logon if scheduled start was missed"), g);
    cbRunIfMissed->setObjectName(u"cbRunIfMissed"_s);

    gbAltSched = new QGroupBox(_("Alternating schedule"), g);
    gbAltSched->setObjectName(u"gbAltSched"_s);
    laSchedInfo = NewLabel(QString(), "laSchedInfo", gbAltSched);
    bbAltSched = NewButton(_("Settings"), "bbAltSched", gbAltSched);
    connect(bbAltSched, &QPushButton::clicked, this, Guarded(&TAutoBackupPage::bbAltSchedClick));
    auto* alt = new QHBoxLayout(gbAltSched);
    alt->addWidget(laSchedInfo, 1);
    alt->addWidget(bbAltSched, 0, Qt::AlignTop);

    laAutoEnd = NewLabel(_("Status window"), "laAutoEnd", g);
    AutoEndCbx = NewCombo({_("Wait for prompt"), _("Close automatically"), _("Not visible"),
                           _("Wait only on errors"), _("Not visible except on errors")},
                          "AutoEndCbx", g);
    laAutoEnd->setBuddy(AutoEndCbx);
    laPriority = NewLabel(_("Backup priority"), "laPriority", g);
    PriorityCB = NewCombo({_("Normal"), _("Very low"), _("Low"), _("High")}, "PriorityCB", g);
    laPriority->setBuddy(PriorityCB);

    laLastAutoBu = NewLabel(_("Last backed up:"), "laLastAutoBu", g);
    LastAutoBuTime = NewLabel(QString(), "LastAutoBuTime", g);
    LastBackupStatus = NewLabel(QString(), "LastBackupStatus", g);
    // The red colour belongs to the label and not to a particular status: ShowAutoTask changes
    // only the text, which is empty when there is nothing to report.
    QPalette red = LastBackupStatus->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    LastBackupStatus->setPalette(red);
    laAutoLog = NewLabel(QString(), "laAutoLog", g);
    bbShowLog = NewButton(_("Show log"), "bbShowLog", g);
    connect(bbShowLog, &QPushButton::clicked, this, Guarded(&TAutoBackupPage::bbShowLogClick));

    auto* grid = new QGridLayout(gbAutoStart);
    // Widgets that share a grid row use row as it is, and the last one of the row increments it. A
    // new row can therefore be put in between without renumbering the others.
    int row = 0;
    grid->addWidget(laAutoTaskName, row++, 0, 1, 2);
    grid->addWidget(AutoTaskName, row, 0);
    grid->addWidget(bbEditTask, row++, 1);
    auto* taskButtons = new QHBoxLayout;
    taskButtons->addWidget(bbLoadAutoTask);
    taskButtons->addWidget(bbRemTask);
    taskButtons->addStretch(1);
    grid->addLayout(taskButtons, row++, 0, 1, 2);
    grid->addWidget(laAutoStart, row++, 0, 1, 2);
    grid->addWidget(cbAutoStart, row, 0);
    grid->addWidget(btbRunAuto, row++, 1);
    // A hidden time picker leaves its place to the weekday combo.
    auto* timeColumn = new QVBoxLayout;
    timeColumn->addWidget(laAutoTime);
    timeColumn->addWidget(dtpAutoTime);
    auto* dayColumn = new QVBoxLayout;
    dayColumn->addWidget(laWeekdays);
    dayColumn->addWidget(ccWeekdays);
    auto* timeRow = new QHBoxLayout;
    timeRow->addLayout(timeColumn);
    timeRow->addLayout(dayColumn);
    timeRow->addStretch(1);
    grid->addLayout(timeRow, row++, 0, 1, 2);
    grid->addWidget(cbRunIfMissed, row++, 0, 1, 2);
    grid->addWidget(gbAltSched, row++, 0, 1, 2);
    auto* comboRow = new QGridLayout;
    comboRow->addWidget(laAutoEnd, 0, 0);
    comboRow->addWidget(AutoEndCbx, 1, 0);
    comboRow->addWidget(laPriority, 0, 1);
    comboRow->addWidget(PriorityCB, 1, 1);
    grid->addLayout(comboRow, row++, 0, 1, 2);
    auto* lastRow = new QHBoxLayout;
    lastRow->addWidget(laLastAutoBu);
    lastRow->addWidget(LastAutoBuTime);
    lastRow->addStretch(1);
    grid->addLayout(lastRow, row++, 0, 1, 2);
    grid->addWidget(LastBackupStatus, row++, 0, 1, 2);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(laAutoLog, 1);
    logRow->addWidget(bbShowLog);
    grid->addLayout(logRow, row++, 0, 1, 2);
    // By now row is 12, one past the last filled row. This empty row takes all the spare height,
    // which keeps the controls together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(0, 1);
}

// Gives nullptr when AutoTaskNr lies outside the slot list, so callers have to test the result
// before use. The slot itself remains owned by the program.
TAutoTask* TAutoBackupPage::ShownSlot() const
{
    const int i = FProgram.AutoTaskNr;
    return i >= 0 && i < int(FProgram.AutoTasks.size()) ? FProgram.AutoTasks[size_t(i)].get()
                                                        : nullptr;
}

// Collects the state of the page without touching the slot. The result describes whichever slot is
// on display, which is why it has to be taken before another slot is shown.
TAutoSlotControls TAutoBackupPage::ReadControls() const
{
    TAutoSlotControls c;
    c.Name = AutoTaskName->text();
    // The mode comes from AutoMode and not from the combo: while ChangeAutoMode is still asking
    // its question, the combo already shows the new choice but the slot has the old one.
    c.Mode = AutoMode;
    // isHidden tells whether the control itself was hidden. isVisible would also be false whenever
    // the page or the window is not on screen, and the settings would then be read as not
    // applicable.
    c.TimeVisible = !dtpAutoTime->isHidden();
    c.TimeLabel = laAutoTime->text();
    c.Time = dtpAutoTime->time();
    c.WeekdaysVisible = !ccWeekdays->isHidden();
    // 127 is binary 1111111, one bit for each of the seven entries; any higher bit is dropped.
    c.WeekDays = ccWeekdays->Selected() & 127;
    c.RunIfMissedVisible = !cbRunIfMissed->isHidden();
    c.RunIfMissed = cbRunIfMissed->isChecked();
    c.AutoEndIndex = AutoEndCbx->currentIndex();
    c.PriorityIndex = PriorityCB->currentIndex();
    return c;
}

// Puts a set of values on the page and shows or hides the time, weekday and missed-run controls
// with their labels. It writes nothing to the slot and leaves AutoMode alone, so callers set that
// themselves.
void TAutoBackupPage::ShowControls(const TAutoSlotControls& c)
{
    // ChangeAutoMode calls this without AtShowing raised. If setTime emitted its signal here,
    // TimeAndDayChange would apply a half-filled page to the slot: the new time together with the
    // weekdays of the former mode.
    const QSignalBlocker timeBlocker(dtpAutoTime);
    cbAutoStart->setCurrentIndex(int(c.Mode));
    // With an invalid time the picker keeps the time it had.
    if (c.Time.isValid())
        dtpAutoTime->setTime(c.Time);
    laAutoTime->setText(c.TimeLabel);
    dtpAutoTime->setVisible(c.TimeVisible);
    laAutoTime->setVisible(c.TimeVisible);
    ccWeekdays->SetSelected(c.WeekDays);
    ccWeekdays->setVisible(c.WeekdaysVisible);
    laWeekdays->setVisible(c.WeekdaysVisible);
    cbRunIfMissed->setChecked(c.RunIfMissed);
    cbRunIfMissed->setVisible(c.RunIfMissedVisible);
    AutoEndCbx->setCurrentIndex(c.AutoEndIndex);
    PriorityCB->setCurrentIndex(c.PriorityIndex);
}

// Makes the slot the current one and fills the page from it. Edits still in the controls are
// overwritten, so a caller that wants to keep them calls StoreAutoTask for the former slot first.
// An index outside the list changes nothing.
void TAutoBackupPage::ShowAutoTask(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(FProgram.AutoTasks.size()))
        return;
    FProgram.AutoTaskNr = AIndex;
    // A slot number without a button of its own falls back to the first button, which keeps the
    // access inside the array.
    AutoTaskBtn[AIndex >= 1 && AIndex < AutoTaskSlots ? AIndex : 0]->setChecked(true);
    // While this flag is set, TimeAndDayChange and ChangeAutoMode return at once; otherwise
    // filling the controls could be taken for a change by the user and written back to the slot.
    FProgram.AtShowing = true;
    TAutoTask& slot = *FProgram.AutoTasks[size_t(AIndex)];
    const TAutoSlotDisplay d = AutoSlotDisplay(slot, AIndex);
    gbAutoStart->setTitle(d.GroupCaption);
    AutoTaskName->setText(d.Controls.Name);
    AutoTaskName->setToolTip(d.NameHint);
    bbEditTask->setEnabled(d.EditEnabled);
    LastAutoBuTime->setText(d.LastBackup);
    LastBackupStatus->setText(d.Status);
    laAutoLog->setText(d.LogText);
    // ReadControls takes the mode from here, so it must follow the slot on display; a stale value
    // would be stored into this slot by the next StoreAutoTask.
    AutoMode = d.Controls.Mode;
    ShowControls(d.Controls);
    laSchedInfo->setText(d.SchedInfo);
    FProgram.AtShowing = false;
}

// Writes the controls into slot AIndex without checking that this slot is the one displayed.
// Callers therefore pass FProgram.AutoTaskNr, and do so before ShowAutoTask changes it; with
// another index the slot would receive the settings of its neighbour.
void TAutoBackupPage::StoreAutoTask(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(FProgram.AutoTasks.size()))
        return;
    StoreAutoSlot(*FProgram.AutoTasks[size_t(AIndex)], ReadControls(), FProgram.Now());
}

void TAutoBackupPage::UpdateSlotButtonHints()
{
    // The loop is bounded by the number of buttons as well as slots, since either may be the
    // smaller. A slot without a name gets an empty text, which means no tooltip.
    for (int i = 0; i < AutoTaskSlots && i < int(FProgram.AutoTasks.size()); ++i)
        AutoTaskBtn[i]->setToolTip(FProgram.AutoTasks[size_t(i)]->TaskName);
}

void TAutoBackupPage::UpdateSchedules(int ASelIndex)
{
    // This deletes the existing items, so a QTreeWidgetItem pointer from before the call must not
    // be used after it.
    lvSchedules->clear();
    QTreeWidgetItem* selected = nullptr;
    for (const TScheduleRow& row : ScheduleRows(FProgram.AutoTasks)) {
        auto* item = new QTreeWidgetItem(lvSchedules);
        item->setText(0, row.Caption);
        item->setData(0, RowDataRole, row.Data);
        item->setText(1, row.SubItems.value(0));
        item->setData(1, SecondSubItemRole, row.SubItems.value(1));
        // Both rows of a slot may carry its number, so the caption test picks the title row as the
        // one to select. When no row matches ASelIndex, the list is left without a selection.
        if (!row.Caption.isEmpty() && SlotOfScheduleRow(row.Data) == ASelIndex)
            selected = item;
    }
    if (selected) {
        lvSchedules->setCurrentItem(selected);
        lvSchedules->scrollToItem(selected);
    }
}

void TAutoBackupPage::SetKeepRunning(bool on)
{
    FHost.SetKeepRunning(on);
}

// Only ever ticks the box and never clears it, unlike the handlers that pass WaitActive straight
// to the host.
void TAutoBackupPage::TickKeepRunning()
{
    if (FProgram.WaitActive)
        FHost.SetKeepRunning(true);
}

// --- handlers

void TAutoBackupPage::AutoTaskBtnClick(int tag)
{
    // The order matters: the former slot is stored while its settings are still on the page, the
    // flags are then computed from the stored slots, and only after that does the new slot replace
    // the controls.
    StoreAutoTask(FProgram.AutoTaskNr);
    UpdateAutoFlags(FProgram);
    FHost.SetKeepRunning(FProgram.WaitActive);
    ShowAutoTask(tag - 1);
    UpdateSchedules(FProgram.AutoTaskNr);
}

void TAutoBackupPage::lvSchedulesClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The slot number is taken from the clicked row itself, so a click on either row of a slot
    // leads to the same slot.
    const int slot = SlotOfScheduleRow(item->data(0, RowDataRole).toInt());
    if (item->text(0).isEmpty()) {
        // Moves the selection from the schedule row to its title row, the one that paint
        // highlights. Setting the current item emits no itemClicked, so the handler is not entered
        // again.
        if (QTreeWidgetItem* above = lvSchedules->itemAbove(item))
            lvSchedules->setCurrentItem(above);
    }
    if (slot < 0)
        return;
    if (slot != FProgram.AutoTaskNr)
        StoreAutoTask(FProgram.AutoTaskNr);
    UpdateAutoFlags(FProgram);
    FHost.SetKeepRunning(FProgram.WaitActive);
    ShowAutoTask(slot);
}

void TAutoBackupPage::lvSchedulesDblClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int slot = SlotOfScheduleRow(item->data(0, RowDataRole).toInt());
    if (slot < 0 || slot >= int(FProgram.AutoTasks.size()))
        return;
    const QString task = FProgram.AutoTasks[size_t(slot)]->TaskPath;
    // A slot without a task, or one whose file is gone, ignores the double click and the current
    // backup task stays as it was.
    if (task.isEmpty() || !QFileInfo(task).isFile())
        return;
    FProgram.SetCurrentBackupTask(task);
    FHost.ShowBackupTasks();
}

void TAutoBackupPage::bbSchedListClick()
{
    QGuiApplication::clipboard()->setText(SchedulesListing(FProgram.AutoTasks));
}

void TAutoBackupPage::bbLoadAutoTaskClick()
{
    TAutoTask* slot = ShownSlot();
    if (!slot)
        return;
    // Only an occupied slot asks before its task is replaced. The number shown counts from 1 like
    // the buttons, so index 0 is asked about as no. 1.
    if (!slot->TaskName.isEmpty()
        && !ConfirmDialogAt(
            BottomRightPos(bbLoadAutoTask),
            SafeFormat(_("Replace automatic task no. %u?"), {FProgram.AutoTaskNr + 1})))
        return;
    TTaskFileDialogs::TFileRequest request;
    request.Title = _("Select backup task");
    request.InitialDir = ActiveTaskDir;
    const QString ext = u"buj"_s;
    request.DefaultExt = ext;
    // Untranslated, this gives "Backup tasks|*.buj|all|*.*": pairs of description and pattern,
    // separated by bars.
    request.Filter = SafeFormat(_("Backup tasks|*.%s"), {ext}) + u'|' + _("all|*.*");
    QString fileName;
    if (!FDialogs->SelectTaskFile(request, fileName) || fileName.isEmpty())
        return;
    const int index = FProgram.AutoTaskNr;
    // What the user set on the page stays with the slot that gets the new task.
    StoreAutoTask(index);
    slot->TaskPath = fileName;
    // completeBaseName removes only the last suffix: "daily.full.buj" becomes "daily.full".
    slot->TaskName = QFileInfo(fileName).completeBaseName();
    UpdateSchedules(index);
    ShowAutoTask(index);
    UpdateSlotButtonHints();
    UpdateAutoFlags(FProgram);
    TickKeepRunning();
}

void TAutoBackupPage::bbRemTaskClick()
{
    TAutoTask* slot = ShownSlot();
    if (!slot)
        return;
    if (ConfirmDialogAt(BottomLeftPos(bbRemTask),
                        SafeFormat(_("Do you really want to remove this automatic backup (%s)?"),
                                   {slot->TaskName}))) {
        slot->TaskPath.clear();
        slot->TaskName.clear();
        // ChangeAutoMode below stores the controls into the slot, so the name field has to be
        // emptied first; otherwise the old name would be handed to the slot again.
        AutoTaskName->clear();
        slot->Reset();
        cbAutoStart->setCurrentIndex(int(asNone));
        // Force skips both the question and the test for an unchanged mode, so the defaults are
        // applied even when the slot already stood on asNone.
        ChangeAutoMode(asNone, true);
        // The emptied slot shows as such: no status, log or path of the task it had.
        ShowAutoTask(FProgram.AutoTaskNr);
        UpdateSlotButtonHints();
    }
    UpdateSchedules(FProgram.AutoTaskNr);
    UpdateAutoFlags(FProgram);
    FHost.SetKeepRunning(FProgram.WaitActive);
}

void TAutoBackupPage::btbRunAutoClick()
{
    const int index = FProgram.AutoTaskNr;
    if (!ShownSlot() || !ConfirmDialogAt(BottomLeftPos(bbRemTask), _("Run unscheduled backup")))
        return;
    // The run works on the program's slot and not on the page, so pending edits are stored first
    // to take effect in it.
    StoreAutoTask(index);
    // TaskActive covers exactly the time of the run. The run is addressed by "#" and the slot
    // number counted from 1, so index 0 is passed as "#1".
    FProgram.TaskActive = true;
    FProgram.RunGuarded([this, index] {
        (void)FProgram.RunBackups(u"#"_s + QString::number(index + 1), 1, FProgram.Cmd.BuThPr,
                                  iaPrompt);
    });
    FProgram.TaskActive = false;
    // The run's time and status, still of the slot the page shows.
    if (FProgram.AutoTaskNr == index) {
        UpdateSchedules(index);
        ShowAutoTask(index);
    }
}

void TAutoBackupPage::bbEditTaskClick()
{
    TAutoTask* slot = ShownSlot();
    if (!slot || slot->TaskName.isEmpty())
        return;
    const QString saved = FProgram.Services().EditBackupTask(slot->TaskPath);
    // An empty result changes neither the current task nor the task list; the host is asked to
    // select the current task either way.
    if (!saved.isEmpty()) {
        FProgram.CurrentTask = saved;
        FProgram.AddBackupTask(saved);
    }
    FHost.SelectCurrentBackupTask();
}

void TAutoBackupPage::bbShowLogClick()
{
    const TAutoTask* slot = ShownSlot();
    if (slot && !slot->TaskPath.isEmpty())
        FHost.ShowLog(GetTaskLogName(slot->TaskPath), false);
}

void TAutoBackupPage::bbAltSchedClick()
{
    TAutoTask* slot = ShownSlot();
    if (!slot)
        return;
    // The dialog receives the slot's own NextTime and SchedProps, so what is pending on the page
    // goes into the slot before it opens. After Cancel nothing needs redrawing.
    StoreAutoTask(FProgram.AutoTaskNr);
    if (FDialogs->EditAlternatingSchedule(slot->NextTime, slot->SchedProps)) {
        laSchedInfo->setText(slot->GetScheduleInfo());
        UpdateSchedules(FProgram.AutoTaskNr);
    }
}

bool TAutoBackupPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cbAutoStart && event->type() == QEvent::Wheel) {
        // Returning true keeps the event from the combo, while ignore leaves it unaccepted, so Qt
        // can offer it to the parent widget and a surrounding view can still scroll.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TAutoBackupPage::cbAutoStartCloseUp(int index)
{
    // The range test comes before the cast, so an index of -1 or one past the last mode never
    // becomes a TAutoStart.
    if (index >= int(asNone) && index <= int(asByRequest))
        ChangeAutoMode(TAutoStart(index), false);
}

// Applies the controls to the shown slot and redraws the list so that it shows the new times.
// Without a shown slot only the list is refreshed.
void TAutoBackupPage::TimeAndDayChange()
{
    if (FProgram.AtShowing)
        return;
    if (TAutoTask* slot = ShownSlot())
        ApplyTimeAndDay(*slot, ReadControls(), FProgram.Now());
    UpdateSchedules(FProgram.AutoTaskNr);
}

// Switches the shown slot to NewMode in two passes: the page is stored under the new mode first,
// then the mode's defaults are put into the controls and applied to the slot. It does nothing
// while the main window is hidden or ShowAutoTask is filling the page, not even with Force.
void TAutoBackupPage::ChangeAutoMode(TAutoStart NewMode, bool Force)
{
    if (!FProgram.View().IsMainWindowVisible() || FProgram.AtShowing)
        return;
    // The mode chosen again: nothing changes (its defaults would overwrite the slot's times).
    if (!Force && NewMode == AutoMode)
        return;
    TAutoTask* slot = ShownSlot();
    if (!Force) {
        // An empty question means that this change needs no confirmation.
        const QString question
            = ChangeAutoModeQuestion(AutoMode, NewMode, slot ? slot->TaskName : QString());
        if (!question.isEmpty() && !ConfirmDialogAt(BottomLeftPos(cbAutoStart), question)) {
            // The combo goes back to what the slot holds.
            ShowAutoTask(FProgram.AutoTaskNr);
            return;
        }
    }
    // AutoMode has to change before StoreAutoTask, because ReadControls reports the mode from it;
    // in the other order the slot would be stored with the old mode.
    AutoMode = NewMode;
    StoreAutoTask(FProgram.AutoTaskNr);
    UpdateSchedules(FProgram.AutoTaskNr);
    UpdateAutoFlags(FProgram);
    // The window redraws its quit button with every change of the box.
    FHost.SetKeepRunning(FHost.KeepRunning() || FProgram.WaitActive);

    // The defaults are worked out on a copy and shown with the time picker's signal blocked, so
    // the slot sees them in one step, through the TimeAndDayChange call at the end. Without that
    // call they would stay on the page only.
    TAutoSlotControls controls = ReadControls();
    ApplyModeDefaults(controls, NewMode, FProgram.Now());
    ShowControls(controls);
    if (controls.TimeVisible)
        dtpAutoTime->setFocus();
    TimeAndDayChange();
}

} // namespace qv
