/*
 * Tests helpers that work on list widgets and window positions. The list tests fill a QListWidget,
 * call the helper and compare the texts in order, along with the value under ListObjectRole, which
 * marks an item as having an object. The window test sends one TFormPos through storing and
 * restoring on the first monitor.
 */
#include "controls/QvUtilsUi.h"

#include "base/BuConsts.h"
#include "base/WinUtils.h"

#include <QListWidget>
#include <QWidget>

#include "FakeHistory.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

QStringList Texts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts.append(list.item(i)->text());
    return texts;
}

class TaskListTest : public ::testing::Test
{
protected:
    // ActiveTaskDir is global, so it is cleared after the test. Files inside it are listed by bare
    // name: "/home/u/Tasks/n.rsj" becomes "n.rsj".
    void SetUp() override { ActiveTaskDir = QStringLiteral("/home/u/Tasks"); }
    void TearDown() override { ActiveTaskDir.clear(); }
};

TEST_F(TaskListTest, HistoryListsTakeTheItemsWithoutObject)
{
    TFakeHistory history;
    history.Items = {QStringLiteral("Daily.buj"), QStringLiteral("Other.buj")};
    QListWidget source;
    source.addItems(
        {QStringLiteral("a.rsj"), QStringLiteral("; comment"), QStringLiteral("b.rsj")});
    source.item(1)->setData(ListObjectRole, 1);
    CopyToHistoryList(source, history);
    EXPECT_EQ(history.Items, (QStringList {QStringLiteral("a.rsj"), QStringLiteral("b.rsj")}))
        << "same order, items with an object left out";
}

TEST_F(TaskListTest, AddRecentTaskInsertsOrMovesToTheTop)
{
    // A negative index means the top, and moves a name already listed; with an index of 0 or more
    // such a name keeps its place. Names match without regard to case, so C.RSJ finds c.rsj and
    // the listed spelling stays.
    const struct
    {
        const char* What;
        const char* FileName;
        int Index;
        QStringList Expected;
    } cases[] = {
        {"new at its index", "/home/u/Tasks/n.rsj", 1, {"a.rsj", "n.rsj", "b.rsj", "c.rsj"}},
        {"new, negative index", "n.rsj", -1, {"n.rsj", "a.rsj", "b.rsj", "c.rsj"}},
        {"new, index past the end", "n.rsj", 9, {"a.rsj", "b.rsj", "c.rsj", "n.rsj"}},
        {"listed with an index stays", "/home/u/Tasks/C.RSJ", 0, {"a.rsj", "b.rsj", "c.rsj"}},
        {"listed, negative index", "/home/u/Tasks/c.rsj", -1, {"c.rsj", "a.rsj", "b.rsj"}},
        {"first already", "a.rsj", -1, {"a.rsj", "b.rsj", "c.rsj"}},
    };
    for (const auto& c : cases) {
        QListWidget list;
        list.addItems({QStringLiteral("a.rsj"), QStringLiteral("b.rsj"), QStringLiteral("c.rsj")});
        AddRecentTask(list, QLatin1String(c.FileName), c.Index, QVariant(7));
        EXPECT_EQ(Texts(list), c.Expected) << c.What;
    }
    QListWidget list;
    list.addItems({QStringLiteral("a.rsj"), QStringLiteral("b.rsj")});
    AddRecentTask(list, QStringLiteral("b.rsj"), -1, QVariant(7));
    EXPECT_EQ(list.item(0)->data(ListObjectRole), QVariant(7)) << "moved with the data";
    // An invalid QVariant leaves the item without an object, the kind that CopyToHistoryList takes
    // over.
    AddRecentTask(list, QStringLiteral("n.rsj"), 0, QVariant());
    EXPECT_FALSE(list.item(0)->data(ListObjectRole).isValid());
}

// On the real (offscreen) desktop.
TEST(QvUtilsFormPos, StoreAndRestoreAWindow)
{
    const TMonitorList desktop = DesktopMonitors();
    ASSERT_FALSE(desktop.isEmpty());
    const QRect wa = desktop.at(0).WorkArea;
    QWidget form;
    form.setMinimumWidth(250);
    TFormPos saved;
    saved.xprim = saved.xmult = wa.x() + 60;
    saved.yprim = saved.ymult = wa.y() + 70;
    saved.w = 200;
    saved.h = 150;
    // Using the monitor's own resolution lets the size of 200 x 150 apply unscaled.
    saved.dpi = desktop.at(0).Ppi;
    StoreForm(saved, &form);
    EXPECT_EQ(saved.w, 200) << "a hidden window is not stored";
    RestoreForm(saved, &form);
    EXPECT_EQ(form.pos(), QPoint(wa.x() + 60, wa.y() + 70));
    EXPECT_EQ(form.size(), QSize(250, 150)) << "the minimum width wins";
    // The width the window gained over the stored one: 250 - 200 = 50.
    EXPECT_EQ(saved.wdiff, 50);
    form.show();
    form.resize(300, 200);
    StoreForm(saved, &form);
    EXPECT_EQ(QSize(saved.w, saved.h), QSize(300, 200));
}

} // namespace
