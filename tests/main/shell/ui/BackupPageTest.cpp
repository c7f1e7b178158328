/*
 * Runs a real backup page against doubles for its services, its host window and its dialogs.
 * Before each test the fixture builds a program with empty schedule slots and a page over it. A
 * test then writes task files into a temporary folder, puts names into the task list and works the
 * page's widgets. Results are read from the widgets, the program's state, the written files and
 * the calls the doubles recorded. Scripted answers must be set before the click that needs them,
 * because the dialogs answer while the click is being handled. The task folder is a global, so it
 * is pointed at the temporary folder for the test and put back afterwards.
 */
#include "shell/ui/BackupPage.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/LogNames.h"
#include "base/QvUtils.h"
#include "controls/NvButtons.h"
#include "controls/StyleUtils.h"
#include "shell/ui/MainPages.h"
#include "task/FtpParams.h"
#include "task/TaskFiles.h"

#include "MainPageDoubles.h"
#include "NetSharesDouble.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TaskFixture.h"
#include "TestUtils.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// Answers the page's dialogs from a script and notes each request in Asked before answering, so a
// cancelled box leaves a trace too. Texts are used up one per box, while Files and LogAnswer stay
// in force until a test changes them.
class TScriptedPageDialogs : public TBackupPageDialogs
{
public:
    // An empty Files list plays the cancelled dialog. The same files come back on each call, so a
    // test can press Open twice with one setting.
    QStringList OpenTaskFiles(const QString& initialDir, const QString& fileName) override
    {
        Asked << u"open %1|%2"_s.arg(initialDir, fileName);
        return Files;
    }
    bool InputText(QPoint /*pos*/, const QString& title, const QString& desc,
                   QString& text) override
    {
        Asked << u"input %1|%2|%3"_s.arg(title, desc, text);
        return Next(text);
    }
    // Shares the Texts script with InputText. The prefix "note" instead of "input" in Asked tells
    // a test which of the two boxes was opened.
    bool EditCommaTextLines(QPoint /*pos*/, const QString& title, const QString& desc,
                            QString& text) override
    {
        Asked << u"note %1|%2|%3"_s.arg(title, desc, text);
        return Next(text);
    }
    bool EditLogSettings(QPoint /*pos*/, TLogKind kind, int& logMode, QString& logName) override
    {
        // The log name is put in last, so a percent sign followed by a digit inside it can't be
        // taken for a place marker by a later arg call.
        Asked << u"log %1|%2|%3"_s.arg(int(kind)).arg(logMode).arg(logName);
        // A negative mode means the dialog was cancelled, and both out parameters keep what the
        // page passed in.
        if (LogAnswer.first < 0)
            return false;
        logMode = LogAnswer.first;
        logName = LogAnswer.second;
        return true;
    }

    QStringList Files;
    // Texts typed into the next input and note boxes; an empty script cancels.
    std::deque<QString> Texts;
    // Starts as cancelled. Once set it answers each later log dialog with OK as well, which
    // LogSettingsAreWrittenAtOnce uses for its second task.
    std::pair<int, QString> LogAnswer {-1, QString()};
    QStringList Asked;

private:
    // Takes the front text of the script. With nothing left it returns false and leaves the
    // caller's text alone, as a cancelled box does.
    bool Next(QString& text)
    {
        if (Texts.empty())
            return false;
        text = Texts.front();
        Texts.pop_front();
        return true;
    }
};

// Program, Host and Page are created in SetUp in that order, since each is built on the one
// before. The doubles are plain members declared ahead of Program, so they outlive it.
class BackupPageTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // Read while the fixture is constructed, which is before SetUp overwrites the global.
    QString SavedTaskDir = ActiveTaskDir;
    test::TRecordingServices Services;
    test::TScriptedJobRunner Jobs;
    std::unique_ptr<TMainProgram> Program;
    std::unique_ptr<test::TRecordingPageHost> Host;
    TScriptedPageDialogs Dialogs;
    test::TScriptedPromptService Prompts;
    std::unique_ptr<TBackupPage> Page;
    // The free-space queries asked: their paths and results.
    QStringList Queried;
    // The page's callbacks in the order of its queries. A test plays the end of a query by calling
    // one, at a moment of its choosing and even more than once.
    std::vector<TFreeSpaceEnd> QueryEnds;
    int Abandoned = 0;

    void SetUp() override
    {
        // The tests list tasks by bare file name and expect full paths in CurrentTask, so this
        // folder has to be the one in which Task writes its files.
        ActiveTaskDir = Dir.path() + u'/';
        TMainProgramEnvironment env;
        env.Services = &Services;
        env.Jobs = &Jobs;
        Program = std::make_unique<TMainProgram>(env);
        Program->AutoTasks.resize(AutoTaskSlots);
        // resize leaves null pointers behind, so each slot gets a task with an empty path. Tests
        // then replace single slots, such as number 6 in the summary test.
        for (int i = 0; i < AutoTaskSlots; ++i)
            Program->AutoTasks[size_t(i)] = std::make_unique<TAutoTask>(QString());
        Program->SchedulerAvailable = true;
        Host = std::make_unique<test::TRecordingPageHost>(*Program);
        NewPage();
    }
    void TearDown() override
    {
        // The page has to go here and not with the members. Destroying it can call the abandon
        // function, which counts in Abandoned, and that field is declared after Page and so would
        // already be gone by then.
        Page.reset();
        ActiveTaskDir = SavedTaskDir;
    }

    // Makes a page whose free-space queries start nothing. The path and the callback are kept for
    // the test, and the function handed back to the page counts how often a query is given up.
    void NewPage()
    {
        Page = std::make_unique<TBackupPage>(*Host, &Dialogs);
        Page->StartFreeSpaceQuery = [this](const QString& path, TFreeSpaceEnd onEnd) {
            Queried << path;
            QueryEnds.push_back(std::move(onEnd));
            return std::function<void()>([this] { ++Abandoned; });
        };
        Page->resize(700, 480);
    }

    // Writes a task file from the description into the temporary folder and returns its full path.
    // It does not put the task into the page's list.
    QString Task(const QString& name, const QJsonObject& desc = {})
    {
        const QString file = Dir.filePath(name);
        test::WriteTaskFixture(file, desc);
        return file;
    }
    // Sets the list and the current task behind the page's back, then lets the page fill its list
    // box, selection and summary from them.
    void List(const TTaskList& list, const QString& current = QString())
    {
        Program->MyBackups = list;
        Program->CurrentTask = current;
        Page->SelectCurrentBackupTask();
    }
    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < Page->lbMyBackups->count(); ++i)
            lines << Page->lbMyBackups->item(i)->text();
        return lines;
    }
    // Rows come in ascending order, whatever the order of selecting. The focused row is a separate
    // matter and is read with currentRow.
    QList<int> Selected() const
    {
        QList<int> rows;
        for (int i = 0; i < Page->lbMyBackups->count(); ++i)
            if (Page->lbMyBackups->item(i)->isSelected())
                rows << i;
        return rows;
    }
    // Sets selection and focus apart from each other, because the page's commands treat them
    // differently. A focused row of -1 leaves no current line.
    void Select(const QList<int>& rows, int focused)
    {
        QListWidget* list = Page->lbMyBackups;
        // Holds back the list's signals, so handlers connected to them don't run on half-made
        // selections and the current task stays as it was.
        const QSignalBlocker block(list);
        list->clearSelection();
        // NoUpdate moves the focus without selecting that row; the loop below alone decides what
        // is selected.
        list->setCurrentRow(focused, QItemSelectionModel::NoUpdate);
        for (int row : rows)
            list->item(row)->setSelected(true);
    }
};

} // namespace

TEST_F(BackupPageTest, RemoveAllOnlyWithTheBoxTicked)
{
    const QString daily = Task(u"Daily.buj"_s);
    // The list is filled anew for each answer. With -1 and 0 both lines and the current task must
    // stay, and 256 clears them. It has to come last, since the check after the loop needs the
    // emptied list.
    for (int answer : {-1, 0, 256}) {
        SCOPED_TRACE(answer);
        List({{u"==> mine"_s, true}, {u"Daily.buj"_s, false}}, daily);
        Prompts.Choices.clear();
        Prompts.ChoiceAnswers = {answer};
        Page->bbBuRemAll->click();
        ASSERT_EQ(Prompts.Choices.size(), 1u);
        const TChoiceRequest& asked = Prompts.Choices[0];
        EXPECT_EQ(Str(asked.Title), "My backup tasks");
        EXPECT_EQ(Str(asked.Caption),
                  "Remove all items from list?\r\nAre you sure you wish to do this?");
        EXPECT_EQ(asked.Buttons, QStringList {u"Yes"_s});
        EXPECT_EQ(Str(asked.Option), "Check to confirm this action");
        EXPECT_EQ(asked.Type, mtWarning);
        if (answer == 256) {
            EXPECT_TRUE(Program->MyBackups.isEmpty());
            EXPECT_EQ(Page->lbMyBackups->count(), 0);
            EXPECT_TRUE(Program->CurrentTask.isEmpty());
            EXPECT_TRUE(Page->laBackupName->text().isEmpty());
            EXPECT_FALSE(Page->bbBuStart->isEnabled());
            // The task file itself stays.
            EXPECT_TRUE(QFile::exists(daily));
        } else {
            EXPECT_EQ(Program->MyBackups.size(), 2);
            EXPECT_EQ(Program->CurrentTask, daily);
        }
    }
    // Nothing to ask with an empty list.
    Prompts.Choices.clear();
    Page->bbBuRemAll->click();
    EXPECT_TRUE(Prompts.Choices.empty());
}

TEST_F(BackupPageTest, SortMoveAndRemoveOnTheList)
{
    for (const char16_t* name : {u"A.buj", u"B.buj", u"C.buj", u"D.buj"})
        Task(QString::fromUtf16(name));
    // The comment line parts the list into two groups that are sorted on their own: B, A becomes
    // A, B above it, and D, C becomes C, D below it. The comment keeps its place at row 2.
    const TTaskList list {{u"B.buj"_s, false},
                          {u"A.buj"_s, false},
                          {u"==> weekly"_s, true},
                          {u"D.buj"_s, false},
                          {u"C.buj"_s, false}};
    List(list, Dir.filePath(u"D.buj"_s));
    EXPECT_EQ(Selected(), QList<int> {3});

    // Not confirmed: nothing changes.
    Prompts.Answers = {mrNo};
    Page->bbBuSort->click();
    EXPECT_EQ(Program->MyBackups, list);
    Prompts.Answers = {mrYes};
    Page->bbBuSort->click();
    EXPECT_EQ(Lines(),
              (QStringList {u"A.buj"_s, u"B.buj"_s, u"==> weekly"_s, u"C.buj"_s, u"D.buj"_s}));
    // The focused line is selected again where it went; the summary stays.
    EXPECT_EQ(Selected(), QList<int> {4});
    EXPECT_EQ(Page->lbMyBackups->currentRow(), 4);
    EXPECT_EQ(Program->CurrentTask, Dir.filePath(u"D.buj"_s));

    // Lines 1 and 3 down, then the two last ones, which stay.
    Select({0, 2}, 0);
    // Row 0 goes below row 1 and row 2 below row 3, so A, B, weekly, C, D becomes B, A, C, weekly,
    // D.
    Page->bbBuDown->click();
    EXPECT_EQ(Lines(),
              (QStringList {u"B.buj"_s, u"A.buj"_s, u"C.buj"_s, u"==> weekly"_s, u"D.buj"_s}));
    EXPECT_EQ(Selected(), (QList<int> {1, 3}));
    // The focus was on row 0, yet it ends on the last of the moved lines, row 3, and not on row 1
    // where A went.
    EXPECT_EQ(Page->lbMyBackups->currentRow(), 3);
    Select({3, 4}, 3);
    // D in the last row has nowhere to go, and the selected line above it must not swap places
    // with it.
    Page->bbBuDown->click();
    EXPECT_EQ(Lines()[3], u"==> weekly"_s);
    EXPECT_EQ(Selected(), (QList<int> {3, 4}));
    // Upwards the two selected lines move as a block. The comment passes C from row 3 to 2, then D
    // passes C from row 4 to 3, so C ends up last.
    Page->bbBuUp->click();
    EXPECT_EQ(Lines(),
              (QStringList {u"B.buj"_s, u"A.buj"_s, u"==> weekly"_s, u"D.buj"_s, u"C.buj"_s}));

    // Removing lines 2 and 3: the line now at 2 becomes the current task.
    Select({1, 2}, 1);
    Prompts.Answers = {mrYes};
    Page->bbBuRemove->click();
    EXPECT_EQ(Lines(), (QStringList {u"B.buj"_s, u"D.buj"_s, u"C.buj"_s}));
    // Rows 1 and 2 held A and the comment. With them gone D moves up to row 1, and the summary
    // changes to it along with the selection.
    EXPECT_EQ(Program->CurrentTask, Dir.filePath(u"D.buj"_s));
    EXPECT_EQ(Selected(), QList<int> {1});
    EXPECT_EQ(Page->laBackupName->text(), u"D"_s);
    EXPECT_TRUE(QFile::exists(Dir.filePath(u"A.buj"_s)));
}

TEST_F(BackupPageTest, OpenAddsOneOrSeveralTasks)
{
    const QString a = Task(u"A.buj"_s), b = Task(u"B.buj"_s), c = Task(u"C.buj"_s);
    const TTaskList list {{u"A.buj"_s, false}, {u"==> more"_s, true}, {u"B.buj"_s, false}};

    // Cancelled: nothing.
    List(list, a);
    Page->bbBuOpen->click();
    EXPECT_EQ(Dialogs.Asked, QStringList {u"open %1|"_s.arg(Dir.path())});
    EXPECT_EQ(Program->MyBackups, list);

    // One listed file with a focused line stays where it is; without one it goes to the top.
    Dialogs.Files = {b};
    Select({0}, 0);
    Page->bbBuOpen->click();
    EXPECT_EQ(Lines(), (QStringList {u"A.buj"_s, u"==> more"_s, u"B.buj"_s}));
    EXPECT_EQ(Program->CurrentTask, b);
    EXPECT_EQ(Selected(), QList<int> {2});
    // With neither selection nor focus the page has no place to keep to, so B moves from row 2 to
    // the top.
    Select({}, -1);
    Page->bbBuOpen->click();
    EXPECT_EQ(Lines(), (QStringList {u"B.buj"_s, u"A.buj"_s, u"==> more"_s}));

    // One new file: at the focused line.
    Dialogs.Files = {c};
    Select({2}, 2);
    // C takes row 2, where the focus was, and pushes the comment line down to row 3.
    Page->bbBuOpen->click();
    EXPECT_EQ(Lines(), (QStringList {u"B.buj"_s, u"A.buj"_s, u"C.buj"_s, u"==> more"_s}));
    EXPECT_EQ(Selected(), QList<int> {2});

    // Several: each to the top in turn; those after the first also into the editor's list.
    Dialogs.Files = {c, a, b};
    // C, A and B go to the top one after the other, so the last one chosen ends up first and is
    // the current task. The result B, A, C equals the order from before the click, so the
    // selection and the editor's list are checked as well.
    Page->bbBuOpen->click();
    EXPECT_EQ(Lines(), (QStringList {u"B.buj"_s, u"A.buj"_s, u"C.buj"_s, u"==> more"_s}));
    // C was the first of the three files, so it must not be among the additions.
    EXPECT_EQ(Services.EditorList.Calls.filter(u"add "_s),
              (QStringList {u"add A.buj"_s, u"add B.buj"_s}));
    EXPECT_EQ(Program->CurrentTask, b);
    EXPECT_EQ(Selected(), QList<int> {0});

    // The dialog opens in the current task's folder with the name when asked for it.
    Dialogs.Asked.clear();
    // Files still names three tasks, and the returned text has to contain the separator "|".
    EXPECT_TRUE(Page->SelectBackupTaskFiles(true).contains(u'|'));
    EXPECT_EQ(Dialogs.Asked, QStringList {u"open %1|B.buj"_s.arg(Dir.path())});
}

TEST_F(BackupPageTest, ACommentOnlyListSelectsNothing)
{
    Program->MyBackups = {{u"==> one"_s, true}, {u"==> two"_s, true}};
    // The file exists but is not in the list. The page must not keep it as the current task, since
    // the list offers no task line to select.
    Program->CurrentTask = Task(u"A.buj"_s);
    EXPECT_FALSE(Page->SelectCurrentBackupTask());
    EXPECT_TRUE(Selected().isEmpty());
    EXPECT_TRUE(Program->CurrentTask.isEmpty());
    EXPECT_FALSE(Page->bbBuStart->isEnabled());
    // "Edit" without a task is "New".
    EXPECT_TRUE(Page->bbBuEdit->isEnabled());
    Page->bbBuEdit->click();
    // Without a current task there is neither a folder nor a server to propose, so both places in
    // the recorded call are empty.
    EXPECT_TRUE(Services.Calls.contains(u"new |0|"_s)) << Str(Services.Calls.join(u'\n'));
}

TEST_F(BackupPageTest, CommentLinesAreInsertedEditedAndDrawnInTheirColours)
{
    const QString a = Task(u"A.buj"_s);
    List({{u"A.buj"_s, false}}, a);
    Dialogs.Texts = {u"==> daily"_s};
    Page->bbComment->click();
    // The box opens with the comment prefix already filled in. The new line goes in at the focused
    // row 0 and pushes A.buj down.
    EXPECT_EQ(Dialogs.Asked.last(), u"input Insert comment line|Description:|==> "_s);
    EXPECT_EQ(Program->MyBackups, (TTaskList {{u"==> daily"_s, true}, {u"A.buj"_s, false}}));

    Select({0}, 0);
    Dialogs.Texts = {u"==> every day"_s};
    emit Page->lbMyBackups->itemDoubleClicked(Page->lbMyBackups->item(0));
    EXPECT_EQ(Dialogs.Asked.last(), u"input Edit comment|Description:|==> daily"_s);
    EXPECT_EQ(Program->MyBackups[0], (TTaskListItem {u"==> every day"_s, true}));

    // Without a focused line at the end; the page's colours of comment lines.
    Select({}, -1);
    Dialogs.Texts = {u"==> end"_s};
    Page->bbComment->click();
    EXPECT_EQ(Program->MyBackups.last(), (TTaskListItem {u"==> end"_s, true}));
    // The view settings are global, so the colour is put back at the end. The checks in between
    // are EXPECTs, which don't leave the test early and skip that step.
    const int savedBg = ProgramSettings.ViewSettings.ComBgCol;
    ProgramSettings.ViewSettings.ComBgCol = RGBColor(0x20, 0x40, 0x60);
    // A selected row could be painted in the selection colour, which would hide the comment colour
    // being checked.
    Select({}, -1);
    Page->show();
    const QRect row = Page->lbMyBackups->visualItemRect(Page->lbMyBackups->item(2));
    const QImage image = Page->lbMyBackups->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // Samples two pixels from the right edge, clear of the short text. The image is in device
    // pixels and the row rectangle in logical ones, hence the factor dpr. Three different channel
    // values would also show red and blue being swapped.
    EXPECT_EQ(QColor(image.pixel(int((row.right() - 2) * dpr), int(row.center().y() * dpr))),
              QColor(0x20, 0x40, 0x60));
    ProgramSettings.ViewSettings.ComBgCol = savedBg;
}

TEST_F(BackupPageTest, SummaryOfATaskOnThePage)
{
    Services.SchedIndex = 4;
    const QString daily = Task(
        u"Daily.buj"_s,
        {{u"destination"_s, u"//server/share"_s},
         {u"layout"_s, 5},
         {u"zip_name"_s, u"Arc"_s},
         {u"form"_s, u"zip"_s},
         {u"note"_s, u"first,\"with, comma\""_s},
         {u"user"_s, QJsonObject {{u"name"_s, u"anna"_s}}},
         {u"keys"_s, QJsonObject {{u"SendMail"_s, 1}, {u"LastBackup"_s, u"2026-12-01 10:00"_s}}}});
    // Slot 6 points at the same task file as the list entry. That link by path is what puts a line
    // into the page's schedule list, where the slot is counted from one and so reads "(7)".
    Program->AutoTasks[6] = std::make_unique<TAutoTask>(daily);
    Program->AutoTasks[6]->BuProcess = asLogon;
    List({{u"Daily.buj"_s, false}}, daily);

    EXPECT_EQ(Page->laBackupName->text(), u"Daily"_s);
    // The note is stored as comma text: the first comma parts two lines, and the quotes keep the
    // second comma inside "with, comma".
    EXPECT_EQ(Page->meBackupDesc->toPlainText(), u"first\nwith, comma"_s);
    EXPECT_EQ(Page->meBackupDesc->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Page->paBackupInfo->toolTip(), daily);
    // The destination shown is put together from the folder, the zip name "Arc" and the ending
    // ".zip".
    EXPECT_EQ(Page->edBuDest->text(), u"//server/share/Arc.zip"_s);
    EXPECT_EQ(Page->Summary().DestKind, sdZip);
    EXPECT_FALSE(Page->imgMode->isHidden());
    EXPECT_EQ(Str(Page->imgMode->toolTip()), "Compress files");
    EXPECT_FALSE(Page->imgUser->isHidden());
    EXPECT_FALSE(Page->imgMail->isHidden());
    EXPECT_TRUE(Page->imgExec->isHidden());
    EXPECT_TRUE(Page->imgSec->isHidden());
    EXPECT_FALSE(Page->imgSched->isHidden());
    EXPECT_EQ(Page->SchedIndex(), 4);
    EXPECT_EQ(Str(Page->laLastBuTime->text()), "Last backed up: 2026-12-01 10:00");
    EXPECT_EQ(Page->paTaskLog->text(), u"Log: "_s + LogModeText(1));
    EXPECT_EQ(Program->CurrentLogMode, 1);
    ASSERT_EQ(Page->lbTimeSched->count(), 1);
    EXPECT_EQ(Str(Page->lbTimeSched->item(0)->text()), "1: Always on logon (7)");
    EXPECT_TRUE(Page->lbTimeSched->isEnabled());
    EXPECT_TRUE(Page->bbBuEditSchedule->isEnabled());
    // A share: its free space is asked, and the strip says so in the colour of a server.
    EXPECT_EQ(Queried, QStringList {u"//server/share/Arc.zip"_s});
    EXPECT_EQ(Page->pbInfo->Tag, 1);
    EXPECT_EQ(Str(Page->pbInfo->HintText), "Backup destination on server");
    EXPECT_EQ(Page->pbInfo->HintCol, QColor(0, 0, 0xFF));
    for (QWidget* b : {Page->bbBuStart, Page->bbBuViewLog, Page->bbBuShortcut,
                       Page->bbBuAddSchedule, Page->bbBuScheduler, Page->bbBuEdit})
        EXPECT_TRUE(b->isEnabled()) << Str(b->objectName());

    // The query's answer completes the strip.
    QueryEnds.back()(true, 1024, 4096);
    EXPECT_EQ(Page->pbInfo->HintText, FreeSpaceText(true, 1024, 4096));
    EXPECT_EQ(Program->HintText, Page->pbInfo->HintText);
    EXPECT_EQ(Page->pbInfo->Tag, 1);

    // The icons and buttons lead where they should.
    Page->imgSched->clicked();
    Page->bbBuViewLog->click();
    // Looks at the last two calls only, in the order of the clicks, as showing the task may have
    // left others before them.
    EXPECT_EQ(Host->Calls.mid(Host->Calls.size() - 2),
              (QStringList {u"scheduler 4"_s, u"log %1 0"_s.arg(GetTaskLogName(daily))}));
    Page->imgMode->clicked();
    Page->imgMail->clicked();
    EXPECT_EQ(Services.Calls.mid(Services.Calls.size() - 2),
              (QStringList {u"edit %1 at 1"_s.arg(daily), u"edit %1 at 2"_s.arg(daily)}));
    Page->bbBuEditSchedule->click();
    // The host gets the slot's index counted from zero, 6, although the list shows it as 7.
    EXPECT_EQ(Host->Calls.last(), u"auto 6"_s);

    // The dark look has colours of its own for the states.
    Task(u"Local.buj"_s, {{u"destination"_s, Dir.path()}});
    // The light colour of a server was checked above, so the table needs just the other three. The
    // entries are given without ".buj", and Local is not in the list at all; the summary has to
    // find both files all the same.
    const struct
    {
        bool Dark;
        QString Entry;
        QColor Colour;
    } looks[] = {
        {false, u"Local"_s, QColor(0x00, 0x80, 0x00)},
        {true, u"Local"_s, QColor(0x90, 0xEE, 0x90)},
        {true, u"Daily"_s, QColor(0xAD, 0xD8, 0xE6)},
    };
    SetDarkStyleName(u"Windows10 Dark"_s);
    for (const auto& look : looks) {
        SCOPED_TRACE(Str(look.Entry) + (look.Dark ? " dark" : " light"));
        UseDarkStyle(look.Dark);
        ASSERT_EQ(IsCustomStyleActive(), look.Dark);
        Page->ShowBackupTaskSummary(look.Entry);
        EXPECT_EQ(Page->pbInfo->HintCol, look.Colour);
    }
    // The style applies beyond this page, so it is switched back for what follows.
    UseDarkStyle(false);

    // Without the user's timers their button stays off.
    Program->SchedulerAvailable = false;
    Page->ShowBackupTaskSummary(u"Daily"_s);
    EXPECT_FALSE(Page->bbBuScheduler->isEnabled());
    EXPECT_TRUE(Page->bbBuStart->isEnabled());
}

TEST_F(BackupPageTest, MissingAndUnreadableTasks)
{
    // The test rests on a file that may not be read, and permissions don't keep root from reading
    // it. When the call returns true the body is left out.
    if (test::RanAsNobody())
        return;
    const QString daily = Task(u"Daily.buj"_s, {{u"note"_s, u"mine"_s}});
    const QString other
        = Task(u"Other.buj"_s, {{u"keys"_s, QJsonObject {{u"LastBackup"_s, u"2026-12-01"_s}}}});
    List({{u"Other.buj"_s, false}, {u"Daily.buj"_s, false}, {u"Gone.buj"_s, false}}, other);
    // Makes sure that a time of the last backup is on show, as the later check for an empty label
    // would prove nothing otherwise.
    ASSERT_FALSE(Page->laLastBuTime->text().isEmpty());

    // Leaves write permission only, so the file still exists but can't be opened for reading.
    ASSERT_TRUE(QFile::setPermissions(daily, QFileDevice::WriteOwner));
    EXPECT_FALSE(Page->ShowBackupTaskSummary(u"Daily.buj"_s));
    // An unreadable task stays the current one although the call returns false. A missing one,
    // further down, is cleared from CurrentTask.
    EXPECT_EQ(Program->CurrentTask, daily);
    EXPECT_EQ(Str(Page->laBackupName->text()), "Error reading backup task!");
    EXPECT_TRUE(Page->meBackupDesc->toPlainText().isEmpty());
    EXPECT_TRUE(Page->edBuDest->text().isEmpty());
    // Nothing of the task shown before stays.
    EXPECT_TRUE(Page->laLastBuTime->text().isEmpty());
    EXPECT_EQ(Program->CurrentLogMode, -1);
    EXPECT_FALSE(Page->lbTimeSched->isEnabled());
    for (QWidget* b :
         {Page->bbBuStart, Page->bbBuViewLog, Page->bbBuShortcut, Page->bbBuAddSchedule,
          Page->bbBuScheduler, Page->bbBuEdit, Page->bbBuEditSchedule})
        EXPECT_FALSE(b->isEnabled()) << Str(b->objectName());
    // Neither the note nor the log settings of another task go into it.
    Dialogs.Texts = {u"other"_s};
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // A text edit gets its mouse events through its viewport, so the double click is sent there
    // and not to the widget itself.
    QApplication::sendEvent(Page->meBackupDesc->viewport(), &dbl);
    Page->EditCurrentLog();
    EXPECT_TRUE(Dialogs.Asked.filter(u"note"_s).isEmpty());
    EXPECT_TRUE(Dialogs.Asked.filter(u"log"_s).isEmpty());

    EXPECT_FALSE(Page->ShowBackupTaskSummary(u"Gone.buj"_s));
    EXPECT_TRUE(Program->CurrentTask.isEmpty());
    EXPECT_TRUE(Page->laBackupName->text().isEmpty());
    // With no current task "Edit" acts as "New" and stays enabled, while for the unreadable task
    // above it was off.
    EXPECT_TRUE(Page->bbBuEdit->isEnabled());
    EXPECT_FALSE(Page->bbBuStart->isEnabled());
    ASSERT_TRUE(QFile::setPermissions(daily, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

TEST_F(BackupPageTest, AFreeSpaceQueryThatNeverEndsHoldsUpNothing)
{
    // Queries on threads of their own that hang until the test lets them go, and whose results
    // arrive even when abandoned: the page alone decides to drop them.
    QSemaphore release;
    std::vector<QThread*> threads;
    Page->StartFreeSpaceQuery = [&](const QString& path, TFreeSpaceEnd onEnd) {
        Queried << path;
        // The semaphore starts at zero, so the thread blocks until the test releases it.
        QThread* thread = QThread::create([&release] { release.acquire(); });
        // The signal comes from the other thread and qApp lives in this one, so the callback is
        // queued and runs when the test processes events. Tying it to qApp and not to the page
        // means it is delivered even after the page has gone.
        QObject::connect(thread, &QThread::finished, qApp,
                         [onEnd = std::move(onEnd)] { onEnd(true, 1, 2); });
        threads.push_back(thread);
        thread->start();
        return std::function<void()>([this] { ++Abandoned; });
    };
    const QString share = Task(u"Share.buj"_s, {{u"destination"_s, u"//server/share/bu"_s}});
    Task(u"Local.buj"_s, {{u"destination"_s, Dir.path()}});
    List({{u"Share.buj"_s, false}, {u"Local.buj"_s, false}}, share);
    ASSERT_EQ(threads.size(), 1u);
    ASSERT_FALSE(threads[0]->isFinished());

    // A new summary does not wait for it, and abandons it; its late result changes nothing.
    EXPECT_TRUE(Page->ShowBackupTaskSummary(u"Local.buj"_s));
    // The local destination starts no query of its own, so the next one, for the share, is the
    // second thread.
    EXPECT_EQ(Abandoned, 1);
    EXPECT_EQ(Page->pbInfo->Tag, 0);
    const QString localHint = Page->pbInfo->HintText;
    EXPECT_TRUE(localHint.startsWith(u"Backup destination on local drive"_s)) << Str(localHint);
    release.release(1);
    threads[0]->wait();
    // wait only ends the thread. The late result is delivered here, and it must not alter the hint
    // kept above.
    QCoreApplication::processEvents();
    EXPECT_EQ(Page->pbInfo->HintText, localHint);
    EXPECT_EQ(Program->HintText, localHint);

    // Another query for the share, and the page is closed while it hangs.
    EXPECT_TRUE(Page->ShowBackupTaskSummary(u"Share.buj"_s));
    ASSERT_EQ(threads.size(), 2u);
    // Destroying the page has to abandon the query without waiting for it; waiting would hang the
    // test, as the thread is released further down.
    Page.reset();
    EXPECT_EQ(Abandoned, 2);
    EXPECT_FALSE(threads[1]->isFinished());
    // Its result, when it comes at last, reaches no page.
    const QString hint = Program->HintText;
    release.release(1);
    threads[1]->wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(Program->HintText, hint);
    // A QThread may be deleted only once it has finished, and both have been waited for by now.
    for (QThread* thread : threads)
        delete thread;
}

// Calls the callbacks directly, without threads or an event loop, so the page itself has to tell
// an outdated answer from the valid one. Both destinations are servers with the same first hint,
// so an accepted old answer would show up as sizes in the text.
TEST_F(BackupPageTest, ALateResultOfAnAbandonedQueryIsDropped)
{
    const QString share = Task(u"Share.buj"_s, {{u"destination"_s, u"//server/share/bu"_s}});
    Task(u"Other.buj"_s, {{u"destination"_s, u"//server/other"_s}});
    List({{u"Share.buj"_s, false}, {u"Other.buj"_s, false}}, share);
    Page->ShowBackupTaskSummary(u"Other.buj"_s);
    ASSERT_EQ(QueryEnds.size(), 2u);
    // The first answers after the summary moved on: dropped; the second is taken.
    QueryEnds[0](true, 1, 2);
    EXPECT_EQ(Str(Page->pbInfo->HintText), "Backup destination on server");
    QueryEnds[1](false, 0, 0);
    EXPECT_EQ(Str(Page->pbInfo->HintText), "Backup destination on server (not connected)");
    // An answer that comes twice, or after the tag was reset, changes nothing either.
    QueryEnds[1](true, 1, 2);
    EXPECT_EQ(Str(Page->pbInfo->HintText), "Backup destination on server (not connected)");
}

TEST_F(BackupPageTest, TheFreeSpaceOfAConnectedShare)
{
    // The page's own query, on a thread, through the scripted network.
    QTemporaryDir shareDir;
    test::TRecordingNetShares net;
    net.Shares.insert(u"//nas/data"_s, {shareDir.path(), QString(), QString()});
    net.Connect(u"//nas/data"_s, QString(), true);
    SetNetShares(&net);
    Page = std::make_unique<TBackupPage>(*Host, &Dialogs);
    const QString task = Task(u"Nas.buj"_s, {{u"destination"_s, u"//nas/data"_s}});
    List({{u"Nas.buj"_s, false}}, task);
    EXPECT_EQ(Page->pbInfo->Tag, 1);
    // The result comes from another thread and needs the event loop to reach the page, so the test
    // runs events until the text has changed.
    EXPECT_TRUE(test::RunEventsUntil([&] {
        return Page->pbInfo->HintText.contains(u" free of "_s);
    })) << Str(Page->pbInfo->HintText);
    // The page goes first, then the pointer to the network is cleared, because net is a local that
    // ends with this test.
    Page.reset();
    SetNetShares(nullptr);
}

TEST_F(BackupPageTest, TheNoteEditorWarnsOfAHash)
{
    const QString daily = Task(u"Daily.buj"_s, {{u"note"_s, u"old"_s}});
    List({{u"Daily.buj"_s, false}}, daily);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);

    // Cancelled: nothing written.
    QApplication::sendEvent(Page->meBackupDesc->viewport(), &dbl);
    EXPECT_EQ(Dialogs.Asked.last(), u"note Backup task: Daily|Description for backup task:|old"_s);
    EXPECT_EQ(ReadIniString(daily, u"Global"_s, u"Note"_s, QString()), u"old"_s);

    // A "#": warned; No returns to the editor with the text, then the text without it is saved.
    Dialogs.Texts = {u"C# code,\"say \"\"hi\"\"\""_s, u"C code,\"say \"\"hi\"\"\""_s};
    Prompts.Answers = {mrNo};
    QApplication::sendEvent(Page->meBackupDesc->viewport(), &dbl);
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked[0].contains(u"\"#\""_s)) << Str(Prompts.Asked[0]);
    EXPECT_EQ(Dialogs.Asked.last(),
              u"note Backup task: Daily|Description for backup task:|C# code,\"say \"\"hi\"\"\""_s);
    // Quotes are written to the file as "#", so the three quotes at the end become "###". Read
    // back, each "#" turns into a quote again, which gives the line say "hi".
    EXPECT_EQ(ReadIniString(daily, u"Global"_s, u"Note"_s, QString()), u"C code,#say ##hi###"_s);
    EXPECT_EQ(Page->meBackupDesc->toPlainText(), u"C code\nsay \"hi\""_s);

    // Yes: saved, and shown as it will be read back.
    Dialogs.Texts = {u"C# code"_s};
    Prompts.Answers = {mrYes};
    QApplication::sendEvent(Page->meBackupDesc->viewport(), &dbl);
    EXPECT_EQ(ReadIniString(daily, u"Global"_s, u"Note"_s, QString()), u"C# code"_s);
    // This is the reason for the warning: a typed "#" can't be told from a stored quote, so "C#
    // code" comes back as C" code.
    EXPECT_EQ(Page->meBackupDesc->toPlainText(), u"C\" code"_s);
    EXPECT_EQ(Program->TaskNote, u"C\" code"_s);
}

TEST_F(BackupPageTest, LogSettingsAreWrittenAtOnce)
{
    const QString daily
        = Task(u"Daily.buj"_s, {{u"log"_s, QJsonObject {{u"mode"_s, 2}, {u"name"_s, u"a.log"_s}}}});
    List({{u"Daily.buj"_s, false}}, daily);
    // LogAnswer still says cancelled, so the dialog is asked with the stored mode and name, and
    // the file keeps mode 2.
    Page->paTaskLog->clicked();
    EXPECT_EQ(Dialogs.Asked.last(), u"log %1|2|a.log"_s.arg(int(lkBackup)));
    EXPECT_EQ(ReadIniInteger(daily, u"Global"_s, u"LogFile"_s, 0), 2);

    Dialogs.LogAnswer = {3, u"%taskname%.log"_s};
    Page->EditCurrentLog();
    EXPECT_EQ(ReadIniInteger(daily, u"Global"_s, u"LogFile"_s, 0), 3);
    EXPECT_EQ(ReadIniString(daily, u"Global"_s, u"LogName"_s, QString()), u"%taskname%.log"_s);
    EXPECT_EQ(Page->paTaskLog->text(), u"Log: "_s + LogModeText(3));
    EXPECT_EQ(Program->CurrentLogMode, 3);

    // An FTP task gets the FTP kind; a task file gone meanwhile is reported, not made anew.
    const QString ftp = Task(u"Ftp.buj"_s, {{u"ftp"_s, true}});
    Page->ShowBackupTaskSummary(u"Ftp.buj"_s);
    // Removed only after the summary has read it, so the page still knows the task's kind and log
    // mode. LogAnswer is still set to OK from above, so the page gets as far as trying to write.
    QFile::remove(ftp);
    Page->EditCurrentLog();
    EXPECT_EQ(Dialogs.Asked.last(), u"log %1|1|"_s.arg(int(lkFtpBackup)));
    EXPECT_FALSE(QFile::exists(ftp));
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_TRUE(Prompts.Messages[0].Msg.contains(ftp)) << Str(Prompts.Messages[0].Msg);
}

TEST_F(BackupPageTest, NewEditTimersAndShortcuts)
{
    const QString zip
        = Task(u"Zip.buj"_s, {{u"destination"_s, Dir.filePath(u"out"_s)}, {u"layout"_s, 4}});
    const QString ftp = Task(
        u"Ftp.buj"_s,
        {{u"ftp"_s, true},
         {u"sections"_s, QJsonObject {{u"Ftp"_s, QJsonObject {{u"Host"_s, u"127.0.0.1"_s}}}}}});
    const QString blank = Task(u"My Task.buj"_s);
    List({{u"Zip.buj"_s, false}, {u"Ftp.buj"_s, false}, {u"My Task.buj"_s, false}}, zip);

    // "New" proposes the folder of a zip destination, or the server of an FTP task.
    Page->bbBuNew->click();
    EXPECT_EQ(Services.Calls.last(), u"new %1|0|"_s.arg(Dir.filePath(u"out"_s)));
    Page->ShowBackupTaskSummary(u"Ftp.buj"_s);
    Services.NewResult = Dir.filePath(u"Made.buj"_s);
    // The file must exist before the call, since the page clears the current task when its file is
    // missing.
    test::WriteTaskFixture(Services.NewResult, {});
    Page->NewTask();
    EXPECT_EQ(Services.Calls.last(), u"new |1|127.0.0.1"_s);
    EXPECT_EQ(Program->CurrentTask, Services.NewResult);
    EXPECT_EQ(Lines().first(), u"Made.buj"_s);
    EXPECT_EQ(Selected(), QList<int> {0});

    // "Edit": the log viewer closes, the saved task becomes the current one.
    Services.EditResult = blank;
    Page->bbBuEdit->click();
    EXPECT_EQ(Host->Calls.last(), u"log closed"_s);
    EXPECT_EQ(Services.Calls.last(), u"edit %1 at 0"_s.arg(Services.NewResult));
    EXPECT_EQ(Program->CurrentTask, blank);
    EXPECT_EQ(Page->laBackupName->text(), u"My Task"_s);

    // The mail-profile task: made, listed and edited.
    Services.EditResult.clear();
    Services.TbResult = zip;
    Page->pmiNewTb->trigger();
    EXPECT_EQ(Services.Calls.mid(Services.Calls.size() - 2),
              (QStringList {u"new tb %1"_s.arg(blank), u"edit %1 at 0"_s.arg(zip)}));

    // One task or several for a timer and a shortcut.
    Page->bbBuScheduler->click();
    EXPECT_EQ(Services.Calls.last(), u"timer "_s + zip);
    EXPECT_EQ(Host->Calls.mid(Host->Calls.size() - 3),
              (QStringList {u"title The user's systemd timers"_s,
                            u"help The user's systemd timers 2"_s, u"page 2"_s}));
    Page->bbBuShortcut->click();
    EXPECT_EQ(Services.Calls.last(), u"shortcut "_s + zip);
    // The rows depend on the insertions made so far, so they are looked up. Several tasks are
    // passed on in the order of the list and not by focus.
    const int zipLine = int(Lines().indexOf(u"Zip.buj"_s));
    const int blankLine = int(Lines().indexOf(u"My Task.buj"_s));
    Select({zipLine, blankLine}, zipLine);
    Page->bbBuScheduler->click();
    // In the timer's comma-separated list a path is quoted when it has a space in it, as "My
    // Task.buj" does. The shortcut call below quotes both paths and parts them with a space.
    const QString first = zipLine < blankLine ? zip : u"\"%1\""_s.arg(blank);
    const QString second = zipLine < blankLine ? u"\"%1\""_s.arg(blank) : zip;
    EXPECT_EQ(Services.Calls.last(), u"timer %1,%2"_s.arg(first, second));
    Page->bbBuShortcut->click();
    // The shortcut is named after Zip, the focused task, in either order, while the description
    // and the paths follow the list.
    EXPECT_EQ(Services.Calls.last(),
              u"shortcuts Qv-Bu-Zip|Backup: %1|\"%2\" \"%3\""_s.arg(
                  zipLine < blankLine ? u"Zip, My Task"_s : u"My Task, Zip"_s,
                  zipLine < blankLine ? zip : blank, zipLine < blankLine ? blank : zip));

    // A timer that was not made leaves the page.
    Services.TimerMade = false;
    // Emptied so that a title, help or page change made in spite of the failure would be seen.
    Host->Calls.clear();
    Page->bbBuScheduler->click();
    EXPECT_TRUE(Host->Calls.isEmpty());

    // "Start backup" and "Add time schedule" go to what the window wired.
    QStringList wired;
    Page->StartBackups = [&](QPoint) { wired << u"start"_s; };
    Page->AddSchedule = [&](QPoint, const QString& task, bool noPrompt) {
        wired << u"add %1 %2"_s.arg(task).arg(noPrompt);
        return true;
    };
    Page->bbBuStart->click();
    Page->bbBuAddSchedule->click();
    // The schedule is added for Zip.buj alone, although two lines were selected for the timer
    // above. The 0 is noPrompt being false, so questions are allowed.
    EXPECT_EQ(wired, (QStringList {u"start"_s, u"add %1 0"_s.arg(zip)}));
}
