// Starting the tasks selected on the backup page: a stand-in program in a program folder with a
// blank in its name writes the arguments it was started with, so the tests read the command
// lines of the further instances element by element, started as the system starts them.

#include "shell/StartBackups.h"

#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/ExtSysUtils.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "shell/RunTasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

const QPoint ButtonCorner {10, 20};

class StartBackups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSaved = {SettingsDir, ActiveTaskDir, IniName};
        SettingsDir = Path(u"settings dir/"_s);
        ActiveTaskDir = Path(u"tasks/"_s);
        IniName = SettingsDir + u"Qarvon.ini"_s;
        QDir().mkpath(ActiveTaskDir);
        QDir().mkpath(Out());
        // The stand-in writes its own name and its arguments, one a line, under its process
        // number (complete before the name appears); a release file lets it end.
        test::WriteFile(Stub(),
                        "#!/bin/sh\nout='" + QFile::encodeName(Out())
                            + "'\nprintf '%s\\n' \"$0\" \"$@\" > \"$out/.$$\"\n"
                              "mv \"$out/.$$\" \"$out/$$\"\n"
                              "while [ ! -e '"
                            + QFile::encodeName(Release()) + "' ]; do sleep 0.05; done\n",
                        mode_t(0755));
        Fresh();
    }
    void TearDown() override
    {
        Release(true);
        FProgram.reset();
        SettingsDir = FSaved[0];
        ActiveTaskDir = FSaved[1];
        IniName = FSaved[2];
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }
    QString Out() const { return Path(u"out"_s); }
    QString Stub() const { return Path(u"prog dir/Qarvon stub"_s); }
    QString Release() const { return Path(u"release"_s); }
    void Release(bool on)
    {
        if (on)
            test::WriteFile(Release(), "");
        else
            QFile::remove(Release());
    }
    QString Task(const QString& name) const { return ActiveTaskDir + name; }
    void MakeTask(const QString& name) { test::WriteFile(Task(name), "[Global]\n"); }

    // A new program whose further instances are the stand-in; the interaction mode of the
    // command line and the copy speed, the log folder with a blank.
    void Fresh()
    {
        FProgram.reset();
        FServices = {};
        FPrompts.Messages.clear();
        FPrompts.Choices.clear();
        FNewCalls = FSummaryCalls = 0;
        TMainProgramEnvironment env;
        env.View = &FView;
        env.Services = &FServices;
        env.Jobs = &FJobs;
        FProgram = std::make_unique<TMainProgram>(env);
        FProgram->ChildProgramFile = Stub();
        FProgram->Cmd.InterActiveMode = iaQuiet;
        FProgram->Cmd.BuThPr = QThread::HighPriority;
        FProgram->CmdLogDir = Path(u"log dir"_s);
    }
    void Start(const QStringList& files)
    {
        TStartBackupsPage page;
        page.Pos = ButtonCorner;
        page.Title = u"Start backup "_s;
        page.NewTask = [this] { ++FNewCalls; };
        page.ShowSummary = [this] { ++FSummaryCalls; };
        StartSelectedBackups(*FProgram, files, page);
    }
    // The command lines the children wrote, each as its lines, sorted; waits for Count of them.
    QStringList Children(int count) const
    {
        const QDeadlineTimer deadline(120000);
        QStringList names;
        do {
            QCoreApplication::processEvents();
            names = QDir(Out()).entryList(QDir::Files);
            if (names.size() >= count)
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        QStringList children;
        for (const QString& name : std::as_const(names))
            children << QString::fromUtf8(test::ReadAll(Out() + u'/' + name));
        children.sort();
        return children;
    }
    // Lets the children end and waits for the runner, with its reports delivered.
    void FinishRunner()
    {
        Release(true);
        while (FProgram->RunTasks && !FProgram->RunTasks->Finished()) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        QCoreApplication::processEvents();
    }
    QString Head(const QString& prompt) const
    {
        return QStringList {Stub(),           u"/force"_s,
                            u"/noaction"_s,   u"/ini:"_s + IniName,
                            u"/hide"_s,       u"/prompt:"_s + prompt,
                            u"/speed:fast"_s, u"/logdir:"_s + Path(u"log dir"_s)}
                   .join(u'\n')
            + u'\n';
    }

    QTemporaryDir FDir;
    test::TRecordingView FView;
    test::TRecordingServices FServices;
    test::TScriptedJobRunner FJobs;
    test::TScriptedPromptService FPrompts;
    std::unique_ptr<TMainProgram> FProgram;
    int FNewCalls = 0, FSummaryCalls = 0;

private:
    QStringList FSaved;
};

TEST_F(StartBackups, ChildrenGetTheirArgumentsWholeAndMissingTasksAreSkipped)
{
    MakeTask(u"a b.buj"_s);
    MakeTask(u"c \"q\".buj"_s);
    // A comment line among them stands for no file.
    const QStringList selected {Task(u"a b.buj"_s), QString(), Task(u"gone.buj"_s),
                                Task(u"c \"q\".buj"_s)};
    const QString a = Task(u"a b.buj\n"_s), c = Task(u"c \"q\".buj\n"_s);
    struct TRow
    {
        int Answer;
        QStringList Children;
    };
    const TRow rows[] = {
        // In sequence: one instance for the existing tasks, in list order.
        {0, {Head(u"wait"_s) + a + c}},
        {256, {Head(u"delay"_s) + a + c}},
        // In parallel: one instance each, numbered in the runner's list.
        {1, {Head(u"wait"_s) + u"/xinst:1\n"_s + a, Head(u"wait"_s) + u"/xinst:2\n"_s + c}},
        {257, {Head(u"delay"_s) + u"/xinst:1\n"_s + a, Head(u"delay"_s) + u"/xinst:2\n"_s + c}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Answer);
        Fresh();
        Release(true);
        QDir(Out()).removeRecursively();
        QDir().mkpath(Out());
        FProgram->CurrentTask = selected.first();
        FPrompts.ChoiceAnswers = {row.Answer};

        Start(selected);
        FinishRunner();

        ASSERT_EQ(FPrompts.Choices.size(), 1u);
        const TChoiceRequest& choice = FPrompts.Choices.front();
        EXPECT_EQ(choice.Pos, ButtonCorner);
        EXPECT_EQ(choice.Title, u"Start backup "_s);
        EXPECT_EQ(choice.Caption, u"4 backup tasks selected\nChoose how to run the backups:"_s);
        EXPECT_EQ(choice.Buttons, (QStringList {u"In sequence"_s, u"In parallel"_s}));
        EXPECT_EQ(choice.Option, u"Status window: Close automatically"_s);
        EXPECT_EQ(Children(int(row.Children.size())), row.Children);
        EXPECT_TRUE(FPrompts.Messages.empty());
        EXPECT_EQ(FSummaryCalls, 1);
        // Every selected line went to the top of the editor's list, in its short form.
        EXPECT_EQ(FServices.EditorList.Calls,
                  (QStringList {u"rem "_s + selected[0], u"add a b.buj"_s, u"rem "_s + selected[2],
                                u"add gone.buj"_s, u"rem "_s + selected[3], u"add c \"q\".buj"_s}));
    }
}

TEST_F(StartBackups, OneTaskStartsHere)
{
    MakeTask(u"a.buj"_s);
    struct TRow
    {
        QString Current;
        QStringList Calls;
        QStringList Messages;
        int NewCalls, SummaryCalls;
    };
    const TRow rows[] = {
        {Task(u"a.buj"_s), {u"start 10,20 "_s + Task(u"a.buj"_s)}, {}, 0, 1},
        {Task(u"gone.buj"_s),
         {},
         {u"File\n\""_s + Task(u"gone.buj"_s) + u"\"\nnot found!"_s},
         0,
         1},
        // Without a current task the page's "New" runs, and nothing else.
        {QString(), {}, {}, 1, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(Str(row.Current));
        Fresh();
        FProgram->CurrentTask = row.Current;
        Start({row.Current.isEmpty() ? Task(u"a.buj"_s) : row.Current});
        EXPECT_TRUE(FPrompts.Choices.empty());
        EXPECT_EQ(FServices.Calls, row.Calls);
        QStringList messages;
        for (const TMessageRequest& m : FPrompts.Messages)
            messages << m.Msg;
        EXPECT_EQ(messages, row.Messages);
        EXPECT_EQ(FNewCalls, row.NewCalls);
        EXPECT_EQ(FSummaryCalls, row.SummaryCalls);
        EXPECT_EQ(FServices.EditorList.Calls.isEmpty(), row.Current.isEmpty());
        EXPECT_FALSE(FProgram->RunTasks);
    }
}

TEST_F(StartBackups, AWorkingRunnerQueuesLaterTasksWithItsFirstArguments)
{
    for (const QString& name : {u"a.buj"_s, u"b.buj"_s, u"c.buj"_s})
        MakeTask(name);
    Release(false);
    FProgram->CurrentTask = Task(u"a.buj"_s);
    // Close automatically: the runner's children get "/prompt:delay".
    FPrompts.ChoiceAnswers = {257, 1};
    Start({Task(u"a.buj"_s), Task(u"b.buj"_s)});
    ASSERT_EQ(Children(2).size(), 2);
    const TRunTasks* runner = FProgram->RunTasks.get();
    ASSERT_TRUE(runner);

    // One line while the runner works: the choice is asked, and the task joins its queue.
    FProgram->CurrentTask = Task(u"c.buj"_s);
    Start({Task(u"c.buj"_s)});
    ASSERT_EQ(FPrompts.Choices.size(), 2u);
    EXPECT_EQ(FPrompts.Choices.back().Caption,
              u"1 backup tasks selected\nChoose how to run the backups:"_s);
    EXPECT_EQ(FProgram->RunTasks.get(), runner);
    const QStringList children = Children(3);
    FinishRunner();
    EXPECT_EQ(children,
              (QStringList {Head(u"delay"_s) + u"/xinst:1\n"_s + Task(u"a.buj\n"_s),
                            Head(u"delay"_s) + u"/xinst:2\n"_s + Task(u"b.buj\n"_s),
                            Head(u"delay"_s) + u"/xinst:3\n"_s + Task(u"c.buj\n"_s)}));
    EXPECT_TRUE(FServices.Calls.isEmpty());

    // A finished runner is freed: one line then starts here again.
    Start({Task(u"c.buj"_s)});
    EXPECT_FALSE(FProgram->RunTasks);
    EXPECT_EQ(FServices.Calls, QStringList {u"start 10,20 "_s + Task(u"c.buj"_s)});
    EXPECT_EQ(FPrompts.Choices.size(), 2u);
}

TEST_F(StartBackups, NothingToStartStillShowsTheSummary)
{
    MakeTask(u"a.buj"_s);
    FProgram->CurrentTask = Task(u"a.buj"_s);
    const QStringList missing {Task(u"gone.buj"_s), Task(u"lost.buj"_s)};
    struct TRow
    {
        int Answer;
        QStringList Files;
    };
    const TRow rows[] = {
        {-1, {Task(u"a.buj"_s), Task(u"a.buj"_s)}},
        {0, missing},
        {1, missing},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Answer);
        FSummaryCalls = 0;
        FPrompts.ChoiceAnswers = {row.Answer};
        Start(row.Files);
        FinishRunner();
        EXPECT_EQ(FSummaryCalls, 1);
        EXPECT_TRUE(FPrompts.Messages.empty());
        EXPECT_TRUE(QDir(Out()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(StartBackups, AChildThatCannotBeStartedIsReportedInAnErrorBox)
{
    MakeTask(u"a.buj"_s);
    MakeTask(u"b.buj"_s);
    const QString expected
        = u"Error on starting Quillon: "_s + WinErrorMessage(ERROR_FILE_NOT_FOUND);
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        Fresh();
        FProgram->ChildProgramFile = Path(u"prog dir/no such program"_s);
        FProgram->CurrentTask = Task(u"a.buj"_s);
        FPrompts.ChoiceAnswers = {answer};
        EXPECT_NO_THROW(Start({Task(u"a.buj"_s), Task(u"b.buj"_s)}));
        FinishRunner();
        QStringList messages;
        for (const TMessageRequest& m : FPrompts.Messages) {
            EXPECT_EQ(m.Type, mdtError);
            messages << m.Msg;
        }
        // The runner reports each of its children; the sequence had one.
        EXPECT_EQ(messages, QStringList(answer == 0 ? 1 : 2, expected));
        EXPECT_EQ(FSummaryCalls, 1);
    }
}

} // namespace
} // namespace qv
