// The time-schedule page of the main window ("Backup schedules"): the list of the coming
// backups of the sixteen automatic-backup slots, the slot buttons, and the editor of the shown
// slot with its start mode, time, weekdays, status window, priority, alternating schedule, last
// run and log. The window holds it as its page tsAutoBackup and reaches it through the methods
// of TAutoSlotView.
#pragma once

#include "shell/AutoSlots.h"
#include "shell/ui/MainPages.h"
#include "task/TaskFiles.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TCheckComboBox;
class TOwnerDrawComboBox;

// The modal windows the page opens.
class TAutoBackupDialogs
{
public:
    virtual ~TAutoBackupDialogs() = default;
    // One existing task file; true with FileName the chosen file.
    virtual bool SelectTaskFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName)
        = 0;
    // The alternating-schedule dialog; true on OK with ASched changed.
    virtual bool EditAlternatingSchedule(TDateTime nextTime, TSchedule& aSched) = 0;
};

class TWindowAutoBackupDialogs : public TAutoBackupDialogs
{
public:
    explicit TWindowAutoBackupDialogs(QWidget* parent);
    bool SelectTaskFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) override;
    bool EditAlternatingSchedule(TDateTime nextTime, TSchedule& aSched) override;

private:
    QWidget* FParent;
};

// Draws the rows of the schedule list: a slot's title row bold, its schedule row green when
// the slot is active and red otherwise, with the error sign after a failed run.
class TScheduleListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class TAutoBackupPage : public QWidget, public TAutoSlotView
{
    Q_OBJECT

public:
    // A page of Host over the slots of Program; both must outlive it.
    TAutoBackupPage(TMainPageHost& host, TMainProgram& program, QWidget* parent = nullptr);
    ~TAutoBackupPage() override;

    // --- TAutoSlotView: what the window and the slot operations call
    void StoreAutoTask(int AIndex) override;
    void ShowAutoTask(int AIndex) override;
    void UpdateSlotButtonHints() override;
    void UpdateSchedules(int ASelIndex) override;
    void SetKeepRunning(bool on) override;

    // Tests put in their own dialogs (not owned).
    void SetDialogs(TAutoBackupDialogs& dialogs) { FDialogs = &dialogs; }

    // The program's slots and recent backup tasks for the task dialogs.
    TAutoSlots Slots;
    // The start mode the start-mode combo shows.
    TAutoStart AutoMode = asNone;

    // --- handlers
    void AutoTaskBtnClick(int tag);
    void lvSchedulesClick(QTreeWidgetItem* item);
    void lvSchedulesDblClick(QTreeWidgetItem* item);
    void bbSchedListClick();
    void bbLoadAutoTaskClick();
    void bbRemTaskClick();
    void btbRunAutoClick();
    void bbEditTaskClick();
    void bbShowLogClick();
    void bbAltSchedClick();
    void cbAutoStartCloseUp(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The time picker changed or the weekday combo closed.
    void TimeAndDayChange();
    // The start mode chosen (Force: by "Delete", without a question).
    void ChangeAutoMode(TAutoStart NewMode, bool Force);

    QLabel* laSchedules;
    QTreeWidget* lvSchedules;
    QPushButton* bbSchedList;
    QWidget* pnAutoTaskBtns;
    QToolButton* AutoTaskBtn[AutoTaskSlots];
    QButtonGroup* AutoTaskBtnGroup;
    QGroupBox* gbAutoStart;
    QLabel* laAutoTaskName;
    QLineEdit* AutoTaskName;
    QPushButton* bbEditTask;
    QPushButton* bbLoadAutoTask;
    QPushButton* bbRemTask;
    QLabel* laAutoStart;
    TOwnerDrawComboBox* cbAutoStart;
    QPushButton* btbRunAuto;
    QLabel* laAutoTime;
    QTimeEdit* dtpAutoTime;
    QLabel* laWeekdays;
    TCheckComboBox* ccWeekdays;
    QCheckBox* cbRunIfMissed;
    QGroupBox* gbAltSched;
    QLabel* laSchedInfo;
    QPushButton* bbAltSched;
    QLabel* laAutoEnd;
    TOwnerDrawComboBox* AutoEndCbx;
    QLabel* laLastAutoBu;
    QLabel* LastAutoBuTime;
    QLabel* LastBackupStatus;
    QLabel* laAutoLog;
    QPushButton* bbShowLog;
    QLabel* laPriority;
    TOwnerDrawComboBox* PriorityCB;

private:
    // The slot shown, nullptr when none is.
    TAutoTask* ShownSlot() const;
    TAutoSlotControls ReadControls() const;
    void ShowControls(const TAutoSlotControls& controls);
    // A handler as a slot: an exception is logged by the program, never reaches the event loop.
    template<typename... TArgs> auto Guarded(void (TAutoBackupPage::*handler)(TArgs...))
    {
        return [this, handler](TArgs... args) {
            FProgram.RunHandler([this, handler, args...] { (this->*handler)(args...); });
        };
    }
    // "Keep running in background" ticked when a slot waits for its time.
    void TickKeepRunning();
    void BuildSlotEditor();

    TMainPageHost& FHost;
    TMainProgram& FProgram;
    TWindowAutoBackupDialogs FOwnDialogs;
    TAutoBackupDialogs* FDialogs;
};

} // namespace qv
