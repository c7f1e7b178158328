#include "shell/RunTasks.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The child: records its arguments (NUL-separated) in "args.<n>" of the folder in its first
// argument, n being its instance number, then waits for the file "release" (at most half a
// minute, so that a failing test leaves no process behind) and leaves "end.<n>".
const QString ChildScript = uR"(dir=$1
for a in "$@"; do case $a in /xinst:*) n=${a#/xinst:};; esac; done
printf '%s\0' "$@" > "$dir/args.$n.part" && mv "$dir/args.$n.part" "$dir/args.$n"
i=0
while [ ! -e "$dir/release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
: > "$dir/end.$n"
)"_s;

// Polls with the event loop running, as the callers of the runner do; false after 30 seconds.
bool PollUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000; ++i) {
        QCoreApplication::processEvents();
        if (condition()) {
            // What the runner handed to the main thread before it got there.
            QCoreApplication::processEvents();
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

class RunTasks : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return Dir.filePath(name); }
    bool Exists(const QString& name) const { return QFile::exists(Path(name)); }
    void Release() { QFile(Path(u"release"_s)).open(QIODevice::WriteOnly); }

    // The arguments child n received, after the program.
    QStringList Args(int n) const
    {
        QFile f(Path(u"args.%1"_s.arg(n)));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList args = QString::fromUtf8(f.readAll()).split(QChar(0));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }
    int Children() const
    {
        return int(QDir(Dir.path()).entryList({u"args.*"_s}, QDir::Files).size());
    }

    std::unique_ptr<TRunTasks> MakeRunner(bool startPaused)
    {
        auto runner = std::make_unique<TRunTasks>(
            u"/bin/sh"_s,
            QStringList {u"-c"_s, ChildScript, u"sh"_s, Dir.path(), u"/force"_s, u"/noaction"_s},
            startPaused);
        runner->OnStartError = [this](const QString& msg) { Errors << msg; };
        return runner;
    }

    QTemporaryDir Dir;
    QStringList Errors;
};

TEST_F(RunTasks, OneChildPerTaskWithItsInstanceNumber)
{
    const QString tricky = u"/t/my \"quoted\" task's, file.buj"_s;
    // Names that differ only in case are two files.
    const QStringList tasks {u"/t/a.buj"_s, tricky, u"/t/c d.buj"_s, u"/t/A.buj"_s};
    Release();
    auto runner = MakeRunner(true);
    for (const QString& task : tasks)
        EXPECT_TRUE(runner->AddTask(task));
    // The same task again: no second child.
    EXPECT_TRUE(runner->AddTask(u"/t/a.buj"_s));
    runner->SetPaused(false);

    ASSERT_TRUE(PollUntil([&] { return runner->Finished(); }));
    EXPECT_EQ(Children(), 4);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Args(n),
                  (QStringList {Dir.path(), u"/force"_s, u"/noaction"_s, u"/xinst:%1"_s.arg(n),
                                tasks[n - 1]}));
        EXPECT_TRUE(Exists(u"end.%1"_s.arg(n)));
    }
    EXPECT_TRUE(Errors.isEmpty());
    // A finished runner takes no more tasks: the caller makes a new one.
    EXPECT_FALSE(runner->AddTask(u"/t/late.buj"_s));
}

TEST_F(RunTasks, TaskAddedWhileAChildRunsStartsInTheNextPass)
{
    auto runner = MakeRunner(false);
    ASSERT_TRUE(runner->AddTask(u"/t/first.buj"_s));
    ASSERT_TRUE(PollUntil([&] { return Exists(u"args.1"_s); }));
    // Added again while it runs: still one child.
    ASSERT_TRUE(runner->AddTask(u"/t/first.buj"_s));
    ASSERT_TRUE(runner->AddTask(u"/t/second.buj"_s));
    ASSERT_TRUE(PollUntil([&] { return Exists(u"args.2"_s); }));
    EXPECT_EQ(Args(2).last(), u"/t/second.buj"_s);
    // Both children wait for the release: the runner waits for them.
    EXPECT_FALSE(runner->Finished());

    Release();
    ASSERT_TRUE(PollUntil([&] { return runner->Finished(); }));
    EXPECT_TRUE(Exists(u"end.1"_s));
    EXPECT_TRUE(Exists(u"end.2"_s));
    EXPECT_EQ(Children(), 2);
}

TEST_F(RunTasks, FailedStartsAreReportedOncePerTask)
{
    const QString expected
        = u"Error on starting Quillon: %1"_s.arg(WinErrorMessage(ERROR_FILE_NOT_FOUND));
    const QStringList tasks {u"/t/a.buj"_s, u"/t/b.buj"_s, u"/t/c.buj"_s};
    {
        TRunTasks runner(Path(u"no-such-program"_s), {u"/force"_s}, true);
        runner.OnStartError = [this](const QString& msg) { Errors << msg; };
        for (const QString& task : tasks)
            runner.AddTask(task);
        runner.SetPaused(false);
        ASSERT_TRUE(PollUntil([&] { return runner.Finished(); }));
        EXPECT_EQ(Errors, QStringList(3, expected));
    }
    // Without a handler each failure is an error box.
    TScriptedPromptService prompts;
    TRunTasks runner(Path(u"no-such-program"_s), {}, true);
    for (const QString& task : tasks)
        runner.AddTask(task);
    runner.SetPaused(false);
    ASSERT_TRUE(PollUntil([&] { return runner.Finished(); }));
    ASSERT_EQ(prompts.Messages.size(), 3u);
    for (const TMessageRequest& m : prompts.Messages) {
        EXPECT_EQ(m.Msg, expected);
        EXPECT_EQ(m.Type, mdtError);
    }
}

// Freeing the runner does not wait for its children: each is a batch run that ends by itself.
TEST_F(RunTasks, FreedRunnerLetsItsChildrenRunOn)
{
    auto runner = MakeRunner(false);
    ASSERT_TRUE(runner->AddTask(u"/t/long.buj"_s));
    ASSERT_TRUE(PollUntil([&] { return Exists(u"args.1"_s); }));
    runner.reset();
    EXPECT_FALSE(Exists(u"end.1"_s));
    Release();
    EXPECT_TRUE(PollUntil([&] { return Exists(u"end.1"_s); }));
}

} // namespace
