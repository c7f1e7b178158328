#include "shell/BackupTaskList.h"

#include "base/BuConsts.h"

#include "TestUtils.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// A list written as "Daily.buj|&==> weekly|Other.buj": "&" marks a comment line, as the
// settings file stores it.
TTaskList ListOf(const QString& text)
{
    TTaskList list;
    if (text.isEmpty())
        return list;
    for (const QString& s : text.split(u'|')) {
        if (s.startsWith(u'&'))
            list.append({s.mid(1), true});
        else
            list.append({s, false});
    }
    return list;
}

QString TextOf(const TTaskList& list)
{
    QStringList out;
    for (const TTaskListItem& item : list)
        out << (item.Comment ? u"&"_s : QString()) + item.Text;
    return out.join(u'|');
}

class BackupTaskListTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString SavedTaskDir = ActiveTaskDir;

    void SetUp() override { ActiveTaskDir = Dir.path() + u'/'; }
    void TearDown() override { ActiveTaskDir = SavedTaskDir; }

    QString Task(const QString& name) const { return Dir.filePath(name); }
};

} // namespace

TEST_F(BackupTaskListTest, SortKeepsCommentLinesAndSortsEachBlock)
{
    const struct
    {
        const char16_t* Before;
        const char16_t* After;
    } rows[] = {
        {u"B.buj|A.buj|&==> group|D.buj|C.buj", u"A.buj|B.buj|&==> group|C.buj|D.buj"},
        // Letter case does not decide the order; equal names keep theirs.
        {u"b.buj|A.buj|a.buj|C.buj", u"A.buj|a.buj|b.buj|C.buj"},
        // Comment lines at both ends and side by side stay where they are.
        {u"&top|Z.buj|Y.buj|&one|&two|X.buj|W.buj|&end",
         u"&top|Y.buj|Z.buj|&one|&two|W.buj|X.buj|&end"},
        // Folders sort by their whole text.
        {u"sub/B.buj|/srv/tasks/A.buj|sub/A.buj", u"/srv/tasks/A.buj|sub/A.buj|sub/B.buj"},
        {u"", u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(QString::fromUtf16(row.Before)));
        TTaskList list = ListOf(QString::fromUtf16(row.Before));
        SortBackupTasks(list);
        EXPECT_EQ(TextOf(list), QString::fromUtf16(row.After));
    }
}

TEST_F(BackupTaskListTest, MovesNeverPassTheEdgesNorALineThatStayed)
{
    const QString five = u"a|b|c|d|e"_s;
    const struct
    {
        QList<int> Selected;
        bool Down;
        const char16_t* After;
        QList<int> Moved;
    } rows[] = {
        // The two last lines selected: the block stays together at the bottom.
        {{3, 4}, true, u"a|b|c|d|e", {4, 3}},
        // Lines 1 and 3 of five go to 2 and 4.
        {{0, 2}, true, u"b|a|d|c|e", {3, 1}},
        {{0, 1}, false, u"a|b|c|d|e", {0, 1}},
        {{1, 3}, false, u"b|a|d|c|e", {0, 2}},
        // A block at the edge stays, the line apart from it moves.
        {{0, 2, 3}, true, u"b|a|e|c|d", {4, 3, 1}},
        {{4, 0, 1}, false, u"a|b|c|e|d", {0, 1, 3}},
        // The last line alone down, the first alone up: nothing moves.
        {{4}, true, u"a|b|c|d|e", {4}},
        {{0}, false, u"a|b|c|d|e", {0}},
        // Indexes outside the list are no lines.
        {{7, -1, 2}, true, u"a|b|d|c|e", {3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.Selected) + (row.Down ? " down" : " up"));
        TTaskList list = ListOf(five);
        const QList<int> moved = MoveBackupTasks(list, row.Selected, row.Down);
        EXPECT_EQ(TextOf(list), QString::fromUtf16(row.After));
        EXPECT_EQ(moved, row.Moved);
    }
}

TEST_F(BackupTaskListTest, AddingATaskKeepsOrMovesWhatIsListed)
{
    const struct
    {
        const char16_t* Before;
        QString File;
        int Index;
        const char16_t* After;
        int Line;
    } rows[] = {
        // A new name goes to the index, the top for none, the end beyond the list.
        {u"A.buj|B.buj", Task(u"New.buj"_s), 0, u"New.buj|A.buj|B.buj", 0},
        {u"A.buj|B.buj", Task(u"New.buj"_s), 1, u"A.buj|New.buj|B.buj", 1},
        {u"A.buj|B.buj", Task(u"New.buj"_s), -1, u"New.buj|A.buj|B.buj", 0},
        {u"A.buj|B.buj", Task(u"New.buj"_s), 9, u"A.buj|B.buj|New.buj", 2},
        // A listed name stays at an index, and goes to the top without one.
        {u"A.buj|B.buj", Task(u"B.buj"_s), 0, u"A.buj|B.buj", 1},
        {u"A.buj|B.buj", Task(u"B.buj"_s), -1, u"B.buj|A.buj", 0},
        {u"A.buj|B.buj", Task(u"A.buj"_s), -1, u"A.buj|B.buj", 0},
        // File names are exact: another letter case is another file; a comment of the same
        // text is no task.
        {u"A.buj|B.buj", Task(u"b.buj"_s), 0, u"b.buj|A.buj|B.buj", 0},
        {u"&B.buj|A.buj", Task(u"B.buj"_s), 0, u"B.buj|&B.buj|A.buj", 0},
        // Below the task folder relative, elsewhere the full name.
        {u"A.buj", Task(u"sub/C.buj"_s), 0, u"sub/C.buj|A.buj", 0},
        {u"A.buj", u"/srv/other/C.buj"_s, 0, u"/srv/other/C.buj|A.buj", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(row.File) + " at " + std::to_string(row.Index));
        TTaskList list = ListOf(QString::fromUtf16(row.Before));
        EXPECT_EQ(AddRecentBackupTask(list, row.File, row.Index), row.Line);
        EXPECT_EQ(TextOf(list), QString::fromUtf16(row.After));
    }
}

TEST_F(BackupTaskListTest, RemovingLinesNamesTheNextCurrentTask)
{
    const struct
    {
        const char16_t* Before;
        QList<int> Selected;
        const char16_t* After;
        QString Current;
    } rows[] = {
        {u"A.buj|B.buj|C.buj|D.buj", {1, 2}, u"A.buj|D.buj", Task(u"D.buj"_s)},
        // The list got shorter than the first removed line: its last line.
        {u"A.buj|B.buj|C.buj", {2, 1}, u"A.buj", Task(u"A.buj"_s)},
        {u"A.buj|B", {0, 1}, u"", QString()},
        // A comment line at that place names no task.
        {u"A.buj|&==> x|B.buj", {0}, u"&==> x|B.buj", QString()},
        // The task folder's placeholders and extension complete the name.
        {u"A.buj|sub/Weekly|C.buj", {0}, u"sub/Weekly|C.buj", Task(u"sub/Weekly.buj"_s)},
        {u"A.buj", {}, u"A.buj", QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(QString::fromUtf16(row.Before)));
        TTaskList list = ListOf(QString::fromUtf16(row.Before));
        EXPECT_EQ(RemoveBackupTasks(list, row.Selected), row.Current);
        EXPECT_EQ(TextOf(list), QString::fromUtf16(row.After));
    }
}

TEST_F(BackupTaskListTest, TheCurrentTasksLineOrTheFirstTaskLine)
{
    const struct
    {
        const char16_t* List;
        QString Current;
        int Line;
    } rows[] = {
        {u"&==> x|A.buj|B.buj", Task(u"B.buj"_s), 2},
        {u"&==> x|A.buj|B.buj", Task(u"Gone.buj"_s), 1},
        {u"&==> x|A.buj|B.buj", QString(), 1},
        // Exact names: another letter case is not the current task.
        {u"&==> x|A.buj|B.buj", Task(u"b.buj"_s), 1},
        // Only comment lines: no line.
        {u"&==> x|&==> y", Task(u"A.buj"_s), -1},
        {u"", Task(u"A.buj"_s), -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(QString::fromUtf16(row.List)) + " " + Str(row.Current));
        EXPECT_EQ(CurrentBackupTaskLine(ListOf(QString::fromUtf16(row.List)), row.Current),
                  row.Line);
    }
}

TEST_F(BackupTaskListTest, TaskListsForTimersAndShortcuts)
{
    const QStringList files
        = {u"/t/Daily.buj"_s, u"/t/My Tasks/Weekly.buj"_s, u"/t/a,b.buj"_s, u"/t/say \"x\".buj"_s};
    EXPECT_EQ(SchedulerTaskArgument(files),
              u"/t/Daily.buj,\"/t/My Tasks/Weekly.buj\",\"/t/a,b.buj\",\"/t/say \"\"x\"\".buj\""_s);
    EXPECT_EQ(SchedulerTaskArgument({u"/t/Daily.buj"_s}), u"/t/Daily.buj"_s);

    const TMultiShortcut s = MultiShortcutOf(u"/t/My Tasks/Weekly.buj"_s, files);
    EXPECT_EQ(s.Name, u"Qv-Bu-Weekly"_s);
    EXPECT_EQ(s.Description, u"Backup: Daily, Weekly, a,b, say \"x\""_s);
    EXPECT_EQ(s.Tasks,
              u"\"/t/Daily.buj\" \"/t/My Tasks/Weekly.buj\" \"/t/a,b.buj\" "
              u"\"/t/say \"\"x\"\".buj\""_s);
}
