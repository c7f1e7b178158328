#include "shell/ui/AutoBackupPage.h"

#include "base/BuConsts.h"
#include "base/LogNames.h"
#include "base/QvUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/StyledCombo.h"

#include "MainPageDoubles.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "SlotProgram.h"
#include "TaskFixture.h"
#include "TestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::At;
using test::Str;

const QDate Monday(2026, 12, 14);

// The page over a program with sixteen empty slots, a shown main window, a clock at 10:00 of a
// Monday, scripted questions and dialogs, and a task folder of its own.
class AutoBackupPageTest : public ::testing::Test, public test::TSlotProgram
{
protected:
    AutoBackupPageTest()
        : TSlotProgram(At(Monday, 10))
    {
        View.Visible = true;
        Page.SetDialogs(Dialogs);
    }
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ActiveTaskDir = Dir.path() + u'/';
        // The runner saves a slot's state after its run.
        IniName = Dir.path() + u"/Qarvon.ini"_s;
    }
    void TearDown() override
    {
        ActiveTaskDir = FTaskDir;
        IniName = FIniName;
    }

    // A slot with a task file of that name in the task folder (written when Write).
    TAutoTask& Fill(int i, const QString& name, TAutoStart mode, bool write = false)
    {
        TAutoTask& slot = TSlotProgram::Fill(i, Dir.path(), name, mode);
        if (write)
            test::WriteTaskFixture(slot.TaskPath, {{u"log"_s, QJsonObject {{u"mode"_s, 2 + 64}}}});
        return slot;
    }
    // Chooses a start mode in the combo as the user does.
    void Choose(TAutoStart mode)
    {
        Page.cbAutoStart->setCurrentIndex(int(mode));
        Page.cbAutoStartCloseUp(int(mode));
    }
    QTreeWidgetItem* Row(int i) const { return Page.lvSchedules->topLevelItem(i); }
    int RowData(int i) const { return Row(i)->data(0, Qt::UserRole).toInt(); }

    QString FTaskDir = ActiveTaskDir;
    QString FIniName = IniName;
    QTemporaryDir Dir;
    test::TScriptedPromptService Prompts;
    test::TRecordingPageHost Host {Program};
    test::TScriptedAutoBackupDialogs Dialogs;
    TAutoBackupPage Page {Host, Program};
};

TEST_F(AutoBackupPageTest, ShowsTheSlot)
{
    EXPECT_EQ(Page.objectName(), u"tsAutoBackup"_s);
    TAutoTask& slot = Fill(3, u"Documents"_s, asDailyAt, true);
    slot.NextTime = 0.75;
    slot.WeekDay = 0x11;
    slot.RunIfMissed = false;
    slot.ErrStatus = 2;
    slot.LastTime = At(Monday.addDays(-1), 20, 5);
    slot.AutoEnd = iaNone;
    slot.ThPr = QThread::HighPriority;
    Page.ShowAutoTask(3);
    EXPECT_EQ(Program.AutoTaskNr, 3);
    EXPECT_TRUE(Page.AutoTaskBtn[3]->isChecked());
    EXPECT_EQ(Str(Page.gbAutoStart->title()), "4th Backup schedule");
    EXPECT_EQ(Page.AutoTaskName->text(), u"Documents"_s);
    EXPECT_EQ(Page.AutoTaskName->toolTip(), slot.TaskPath);
    EXPECT_TRUE(Page.bbEditTask->isEnabled());
    EXPECT_EQ(Page.cbAutoStart->currentIndex(), int(asDailyAt));
    EXPECT_EQ(Page.AutoMode, asDailyAt);
    EXPECT_EQ(Page.dtpAutoTime->time(), QTime(18, 0));
    EXPECT_FALSE(Page.dtpAutoTime->isHidden());
    EXPECT_EQ(Str(Page.laAutoTime->text()), "at");
    EXPECT_FALSE(Page.ccWeekdays->isHidden());
    EXPECT_EQ(Page.ccWeekdays->Selected(), 0x11u);
    EXPECT_FALSE(Page.cbRunIfMissed->isHidden());
    EXPECT_FALSE(Page.cbRunIfMissed->isChecked());
    EXPECT_EQ(Page.LastAutoBuTime->text(), DateTimeToShortStr(slot.LastTime));
    EXPECT_EQ(Str(Page.LastBackupStatus->text()), "Destination path not found!");
    EXPECT_EQ(Str(Page.laAutoLog->text()), "Log: Long (P)");
    EXPECT_EQ(Str(Page.laSchedInfo->text()), "No schedule configured!");
    EXPECT_EQ(Page.AutoEndCbx->currentIndex(), 1);
    EXPECT_EQ(Page.PriorityCB->currentIndex(), 3);

    // A slot whose name was cleared shows "Never"; its missing task file logs nothing.
    TAutoTask& cleared = Fill(15, u"Gone"_s, asLogoff);
    cleared.TaskName.clear();
    Page.ShowAutoTask(15);
    EXPECT_TRUE(Page.AutoTaskBtn[15]->isChecked());
    EXPECT_EQ(cleared.BuProcess, asNone);
    EXPECT_EQ(Page.cbAutoStart->currentIndex(), int(asNone));
    EXPECT_FALSE(Page.bbEditTask->isEnabled());
    EXPECT_TRUE(Page.dtpAutoTime->isHidden());
    EXPECT_TRUE(Page.ccWeekdays->isHidden());
    EXPECT_TRUE(Page.cbRunIfMissed->isHidden());
    EXPECT_EQ(Str(Page.LastAutoBuTime->text()), "Not yet run");
    EXPECT_TRUE(Page.LastBackupStatus->text().isEmpty());
    EXPECT_EQ(Str(Page.laAutoLog->text()), "Log: Off");

    // A negative index shows nothing.
    Page.ShowAutoTask(-1);
    EXPECT_EQ(Program.AutoTaskNr, 15);

    // Showing fills the controls without storing anything.
    EXPECT_TRUE(Host.Calls.isEmpty());
}

TEST_F(AutoBackupPageTest, ChangeAutoModeDefaultsAndQuestions)
{
    TAutoTask& slot = Fill(0, u"Daily"_s, asNone);
    Page.ShowAutoTask(0);

    // From "Never" nothing is asked; the current time, every day, run-if-missed and closing.
    Now = At(Monday, 14, 37);
    Choose(asDailyAt);
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_EQ(slot.BuProcess, asDailyAt);
    EXPECT_EQ(Page.dtpAutoTime->time(), QTime(14, 37));
    EXPECT_EQ(Page.ccWeekdays->Selected(), 127u);
    EXPECT_TRUE(Page.cbRunIfMissed->isChecked());
    EXPECT_EQ(Str(Page.AutoEndCbx->currentText()), "Close automatically");
    // The next time is the picker's time on the next allowed day: tomorrow, as now has passed.
    EXPECT_EQ(QDateTimeFromDateTime(slot.NextTime), QDateTime(Monday.addDays(1), QTime(14, 37)));
    EXPECT_EQ(slot.WeekDay, 127u);
    EXPECT_TRUE(Host.Keep);
    EXPECT_TRUE(Program.WaitActive);

    struct TCase
    {
        TAutoStart Mode;
        int Answer;
        const char* Question;
        TAutoStart After;
        const char* AutoEnd;
    };
    const TCase cases[] = {
        {asLogon, mrNo, "Do you really want to change this automatic backup (Daily)?", asDailyAt,
         "Close automatically"},
        {asLogoff, mrYes, "Do you really want to change this automatic backup (Daily)?", asLogoff,
         "Close automatically"},
        {asLogon, mrYes, "Do you really want to change this automatic backup (Daily)?", asLogon,
         "Wait for prompt"},
        // The slot got no end interaction from the defaults yet: the refilled combo shows its own.
        {asNone, mrNo, "Do you really want to disable this automatic backup (Daily)?", asLogon,
         "Close automatically"},
        {asNone, mrYes, "Do you really want to disable this automatic backup (Daily)?", asNone,
         "Wait for prompt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        Prompts.Asked.clear();
        Prompts.Messages.clear();
        Prompts.Answers = {c.Answer};
        Choose(c.Mode);
        ASSERT_EQ(Prompts.Asked.size(), 1);
        EXPECT_EQ(Str(Prompts.Asked[0]), c.Question);
        EXPECT_EQ(slot.BuProcess, c.After);
        // A declined question shows the slot again, the combo included.
        EXPECT_EQ(Page.cbAutoStart->currentIndex(), int(c.After));
        EXPECT_EQ(Page.AutoMode, c.After);
        EXPECT_EQ(Str(Page.AutoEndCbx->currentText()), c.AutoEnd);
    }
    // Always on logoff: 08:00, "not before".
    Prompts.Answers = {};
    Choose(asLogoff);
    EXPECT_EQ(Page.dtpAutoTime->time(), QTime(8, 0));
    EXPECT_EQ(Str(Page.laAutoTime->text()), "not before");
    EXPECT_FALSE(Page.dtpAutoTime->isHidden());
    EXPECT_TRUE(Page.ccWeekdays->isHidden());

    // The same mode chosen again, or the wheel over the closed box, changes nothing.
    Prompts.Answers = {mrYes};
    Page.dtpAutoTime->setTime(QTime(18, 30));
    const TDateTime before = slot.NextTime;
    Choose(asLogoff);
    EXPECT_EQ(slot.NextTime, before);
    EXPECT_EQ(Page.dtpAutoTime->time(), QTime(18, 30));
    QWheelEvent wheel(QPointF(5, 5), Page.cbAutoStart->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Page.cbAutoStart, &wheel);
    EXPECT_EQ(Page.cbAutoStart->currentIndex(), int(asLogoff));
    EXPECT_EQ(Prompts.Answers.size(), 1u);
    Prompts.Answers = {};

    // While the main window is hidden a choice does nothing.
    Prompts.Answers = {mrYes};
    View.Visible = false;
    Choose(asByRequest);
    EXPECT_EQ(slot.BuProcess, asLogoff);
    EXPECT_EQ(Prompts.Answers.size(), 1u);
}

TEST_F(AutoBackupPageTest, FirstLogonAndLogoffChosenOnAMonday)
{
    TAutoTask& slot = Fill(0, u"Weekly"_s, asNone);
    struct TCase
    {
        TAutoStart Mode;
        QDate Day;
    };
    for (const TCase& c : {TCase {asWeekly, Monday.addDays(7)}, TCase {asWeekDay, Monday}}) {
        slot.BuProcess = asNone;
        Page.ShowAutoTask(0);
        Choose(c.Mode);
        EXPECT_EQ(Page.ccWeekdays->Selected(), 1u);
        EXPECT_TRUE(Page.cbRunIfMissed->isChecked());
        EXPECT_EQ(slot.WeekDay, 1u);
        EXPECT_EQ(QDateTimeFromDateTime(slot.NextTime).date(), c.Day) << c.Mode;
        // Stored again unchanged (the page is left), the day stays.
        Page.StoreAutoTask(0);
        EXPECT_EQ(QDateTimeFromDateTime(slot.NextTime).date(), c.Day) << c.Mode;
    }
    // Another day ticked in the combo moves the next time when the combo closes.
    Page.ccWeekdays->SetSelected(1u << 3);
    emit Page.ccWeekdays->CloseUp();
    EXPECT_EQ(QDateTimeFromDateTime(slot.NextTime).date(), Monday.addDays(3));
}

TEST_F(AutoBackupPageTest, ScheduleListAndItsClicks)
{
    Page.UpdateSchedules(0);
    ASSERT_EQ(Page.lvSchedules->topLevelItemCount(), 1);
    EXPECT_EQ(Str(Row(0)->text(1)), "No automatic backups configured");
    Page.lvSchedulesClick(Row(0));
    Page.lvSchedulesDblClick(Row(0));
    EXPECT_EQ(Program.AutoTaskNr, -1);
    EXPECT_TRUE(Host.Calls.isEmpty());

    Fill(1, u"First"_s, asLogon, true).ErrStatus = 5;
    Fill(6, u"Second"_s, asNone);
    Page.ShowAutoTask(1);
    Page.UpdateSchedules(6);
    ASSERT_EQ(Page.lvSchedules->topLevelItemCount(), 4);
    EXPECT_EQ(RowData(0), 2);
    EXPECT_EQ(RowData(1), 2 + 128 + 256);
    EXPECT_EQ(RowData(2), 7);
    EXPECT_EQ(RowData(3), 7);
    EXPECT_EQ(Page.lvSchedules->currentItem(), Row(2));

    // A click on a schedule row selects the title row above it; the slot shown before is stored.
    Page.AutoTaskName->setText(u"Renamed"_s);
    Page.lvSchedulesClick(Row(3));
    EXPECT_EQ(Page.lvSchedules->currentItem(), Row(2));
    EXPECT_EQ(Program.AutoTaskNr, 6);
    EXPECT_EQ(Slot(1).TaskName, u"Renamed"_s);
    EXPECT_EQ(Page.AutoTaskName->text(), u"Second"_s);
    EXPECT_EQ(Host.Calls, QStringList({u"keep 0"_s}));

    // A double click opens the slot's task on the backup page, when its file exists.
    Page.lvSchedulesDblClick(Row(2));
    EXPECT_TRUE(Program.CurrentTask.isEmpty());
    Page.lvSchedulesDblClick(Row(1));
    EXPECT_EQ(Program.CurrentTask, Slot(1).TaskPath);
    ASSERT_FALSE(Program.MyBackups.isEmpty());
    EXPECT_EQ(Program.MyBackups[0].Text, u"First.buj"_s);
    EXPECT_EQ(Host.Calls.last(), u"backup tasks"_s);

    // The slot buttons store the shown slot and show theirs; their hints are the slots' names.
    Page.AutoTaskName->setText(u"Second one"_s);
    Page.AutoTaskBtn[1]->click();
    EXPECT_EQ(Program.AutoTaskNr, 1);
    EXPECT_EQ(Slot(6).TaskName, u"Second one"_s);
    Page.UpdateSlotButtonHints();
    EXPECT_EQ(Page.AutoTaskBtn[6]->toolTip(), u"Second one"_s);
    EXPECT_EQ(Page.lvSchedules->currentItem(), Row(0));
}

TEST_F(AutoBackupPageTest, ClipboardListingReadBack)
{
    Fill(0, u"Documents"_s, asLogon);
    Fill(4, u"Photos"_s, asByRequest);
    Page.bbSchedList->click();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text, SchedulesListing(Program.AutoTasks));
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(Str(lines[4]), " 1:  Documents                Always on logon");
    EXPECT_EQ(Str(lines[5]), " 5:  Photos                   By request");
}

TEST_F(AutoBackupPageTest, SelectDeleteAndRun)
{
    TAutoTask& slot = Fill(2, u"Old"_s, asWeekly);
    slot.WeekDay = 0x08;
    Page.ShowAutoTask(2);

    // Select: a named slot asks first; declined, no dialog opens.
    Prompts.Answers = {mrNo};
    Page.bbLoadAutoTask->click();
    EXPECT_EQ(Str(Prompts.Asked.value(0)), "Replace automatic task no. 3?");
    EXPECT_TRUE(Dialogs.FileDialog.Requests.empty());
    // Cancelled dialog: nothing changes.
    Prompts.Answers = {mrYes};
    Page.bbLoadAutoTask->click();
    ASSERT_EQ(Dialogs.FileDialog.Requests.size(), 1u);
    EXPECT_EQ(Str(Dialogs.FileDialog.Requests[0].Title), "Select backup task");
    EXPECT_EQ(Dialogs.FileDialog.Requests[0].InitialDir, ActiveTaskDir);
    EXPECT_EQ(Str(Dialogs.FileDialog.Requests[0].Filter), "Backup tasks|*.buj|all|*.*");
    EXPECT_EQ(Str(Dialogs.FileDialog.Requests[0].DefaultExt), "buj");
    EXPECT_EQ(slot.TaskName, u"Old"_s);
    // A chosen file: new task, start mode and days kept.
    const QString chosen = Dir.path() + u"/New task.buj"_s;
    Prompts.Answers = {mrYes};
    Dialogs.FileDialog.Files = {chosen};
    Page.bbLoadAutoTask->click();
    EXPECT_EQ(slot.TaskPath, chosen);
    EXPECT_EQ(slot.TaskName, u"New task"_s);
    EXPECT_EQ(slot.BuProcess, asWeekly);
    EXPECT_EQ(slot.WeekDay, 0x08u);
    EXPECT_EQ(Page.AutoTaskName->text(), u"New task"_s);
    EXPECT_EQ(Page.AutoTaskBtn[2]->toolTip(), u"New task"_s);

    // Run unscheduled backup: asked at "Delete", then the slot runs by its number.
    Prompts.Answers = {mrNo};
    Page.btbRunAuto->click();
    EXPECT_TRUE(Jobs.Calls.empty());
    Prompts.Answers = {mrYes};
    Page.btbRunAuto->click();
    ASSERT_EQ(Jobs.Calls.size(), 1u);
    EXPECT_EQ(Jobs.Calls[0].Nr, 3);
    EXPECT_EQ(Jobs.Calls[0].TaskPath, chosen);
    EXPECT_FALSE(Program.TaskActive);

    // Delete: declined keeps the slot; accepted empties and resets it.
    Prompts.Asked.clear();
    Prompts.Answers = {mrNo};
    Page.bbRemTask->click();
    EXPECT_EQ(Str(Prompts.Asked.value(0)),
              "Do you really want to remove this automatic backup (New task)?");
    EXPECT_EQ(slot.TaskPath, chosen);
    Prompts.Answers = {mrYes};
    slot.ErrStatus = 4;
    Page.bbRemTask->click();
    EXPECT_TRUE(slot.TaskPath.isEmpty());
    EXPECT_TRUE(slot.TaskName.isEmpty());
    EXPECT_EQ(slot.BuProcess, asNone);
    EXPECT_EQ(slot.ErrStatus, 0);
    EXPECT_EQ(Page.cbAutoStart->currentIndex(), int(asNone));
    EXPECT_EQ(Page.lvSchedules->topLevelItemCount(), 1);
    EXPECT_EQ(Host.Calls.last(), u"keep 0"_s);
    EXPECT_EQ(GetFreeAutoTask(Program), 0);
}

TEST_F(AutoBackupPageTest, EditLogAndAlternatingSchedule)
{
    TAutoTask& slot = Fill(5, u"Cycle"_s, asDaily, true);
    Page.ShowAutoTask(5);

    Page.bbShowLog->click();
    EXPECT_EQ(Host.Calls.last(), u"log "_s + GetTaskLogName(slot.TaskPath) + u" 0"_s);

    Services.EditResult = Dir.path() + u"/Saved.buj"_s;
    Page.bbEditTask->click();
    EXPECT_EQ(Services.Calls.last(), u"edit "_s + slot.TaskPath);
    EXPECT_EQ(Program.CurrentTask, Services.EditResult);
    EXPECT_EQ(Program.MyBackups.value(0).Text, u"Saved.buj"_s);
    EXPECT_EQ(Host.Calls.last(), u"select current"_s);

    // Cancelled, the schedule stays; on OK the text and the list follow.
    Page.bbAltSched->click();
    EXPECT_EQ(Dialogs.ScheduleDialogs, 1);
    EXPECT_EQ(slot.SchedProps.StepMode, 0);
    TSchedule cycle;
    cycle.StepMode = 1;
    cycle.NumZyk = 5;
    cycle.SchedMode = smDiff;
    Dialogs.Schedule = cycle;
    Page.bbAltSched->click();
    EXPECT_EQ(slot.SchedProps.NumZyk, 5);
    EXPECT_EQ(Page.laSchedInfo->text(), slot.GetScheduleInfo());
    EXPECT_EQ(Str(Page.lvSchedules->topLevelItem(1)->data(1, Qt::UserRole + 1).toString()),
              " (D5-D)");
}

// Pixels of exactly Color inside Rect of Image.
int CountPixels(const QImage& image, const QRect& rect, QRgb color)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                ++n;
    return n;
}

void Settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

TEST_F(AutoBackupPageTest, RowsDrawnByTheirStateAndWeekdaysInThePickersPlace)
{
    Fill(0, u"Active"_s, asLogon);
    Fill(1, u"Off"_s, asNone);
    Page.resize(720, 520);
    Page.show();
    Page.UpdateSchedules(-1);
    Settle();
    const QRgb green = qRgb(0, 128, 0), red = qRgb(255, 0, 0);
    const auto rowRect = [this](int i) {
        QRect rect = Page.lvSchedules->visualItemRect(Row(i));
        rect.setRight(Page.lvSchedules->viewport()->width() - 1);
        return rect;
    };
    QImage image = Page.lvSchedules->viewport()->grab().toImage();
    EXPECT_GT(CountPixels(image, rowRect(1), green), 0);
    EXPECT_EQ(CountPixels(image, rowRect(1), red), 0);
    EXPECT_GT(CountPixels(image, rowRect(3), red), 0);
    EXPECT_EQ(CountPixels(image, rowRect(3), green), 0);
    // A failed run adds the error sign before the schedule.
    const QRect sign(rowRect(3).topLeft(),
                     QSize(Page.lvSchedules->columnWidth(0), rowRect(3).height()));
    const QImage before = image.copy(sign);
    Slot(1).ErrStatus = 4;
    Page.UpdateSchedules(-1);
    Settle();
    image = Page.lvSchedules->viewport()->grab().toImage();
    EXPECT_NE(image.copy(sign), before);

    Page.ShowAutoTask(1);
    Choose(asDailyAt);
    Settle();
    const int pickerX = Page.dtpAutoTime->x();
    EXPECT_GT(Page.ccWeekdays->x(), pickerX + Page.dtpAutoTime->width());
    Prompts.Answers = {mrYes};
    Choose(asWeekly);
    Settle();
    EXPECT_TRUE(Page.dtpAutoTime->isHidden());
    EXPECT_EQ(Page.ccWeekdays->x(), pickerX);
    Page.hide();
}

} // namespace
} // namespace qv
