// The windows of adding sources: single files picked in the dialog of a folder's files come back
// exactly, and the local paths of a drop onto the editor.
#include "editor/ui/SourceEditDialogs.h"

#include "base/TextFilter.h"
#include "task/SingleFiles.h"
#include "task/ui/SelectFilesDlg.h"

#include "TestUtils.h"
#include "WhenShown.h"
#include "lib/controls/DialogTestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WhenShown;

// Clicks at half height and at most 8 pixels from the left edge, where the indicator of a check
// box or radio button lies; a button 10 pixels wide is hit at 5.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(qMin(8, button->width() / 2), button->height() / 2));
}

QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Replaces the selection of the list. Names that the list does not hold are passed over silently,
// so the checks after it have to notice a missing file.
void Select(QListWidget* list, const QStringList& names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

// A window test over a temporary folder whose file names contain characters that mean something in
// a mask.
class SingleFilesDialogTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        // This override hides the SetUp() of the base fixture, which therefore has to be called
        // here.
        test::TWindowTest::SetUp();
        ASSERT_TRUE(FDir.isValid());
        for (const QString& name : FNames) {
            QFile f(FDir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Str(name);
        }
    }
    // The folder's files the filter lets pass.
    QStringList Passing(TTextFilter& filter) const
    {
        QStringList passing;
        for (const QString& name : QDir(FDir.path()).entryList(QDir::Files, QDir::Name))
            if (filter.MatchesFilter(name))
                passing << name;
        return passing;
    }

    // Several names have a partner that a careless mask would catch as well: c[1.txt and c1.txt,
    // q?.txt and qq.txt, README and README.md. Read as two masks, a|b.txt would select the files a
    // and b.txt.
    const QStringList FNames {u"c[1.txt"_s, u"c1.txt"_s, u"README"_s, u"README.md"_s, u"a|b.txt"_s,
                              u"a"_s,       u"b.txt"_s,  u"q?.txt"_s, u"qq.txt"_s};
    QTemporaryDir FDir;
};

TEST_F(SingleFilesDialogTest, ThePickedFilesAreTheFilesTheFilterSelects)
{
    // The filter and the recorder of messages are made anew in both rounds, so the count of one
    // message below belongs to the round at hand.
    for (const bool fileFilter : {true, false}) {
        SCOPED_TRACE(fileFilter ? "file filter" : "name filter of single files");
        test::TRecordingPrompts prompts;
        TTextFilter filter(fileFilter, true);
        // The handler is set up before SelectFilesOfDir(), which returns with the dialog's result
        // and so needs someone to press OK meanwhile.
        WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
            Select(d->FileListBox, {u"c[1.txt"_s, u"README"_s, u"a|b.txt"_s, u"q?.txt"_s});
            Click(d->btnAdd);
            // A name no mask list can hold is refused at once and not added.
            EXPECT_EQ(Items(d->lbFiles), (QStringList {u"c[1.txt"_s, u"q?.txt"_s, u"README"_s}));
            Click(d->btnOk);
        });
        ASSERT_TRUE(SelectFilesOfDir(FDir.path(), filter));
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, RefusedFileNamesText({u"a|b.txt"_s}));
        EXPECT_EQ(filter.Mode(), fmInclude);
        // QDir sorts by name with capitals first, so README leads here, while the dialog's list
        // puts it last.
        EXPECT_EQ(Passing(filter), (QStringList {u"README"_s, u"c[1.txt"_s, u"q?.txt"_s}))
            << Str(filter.Filter());

        // Opened again, the names show as they are and come back unchanged.
        const QString text = filter.Filter();
        // Nothing is changed in the second dialog, so reading the filter into the list and writing
        // it back must give the same text.
        WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
            EXPECT_EQ(Items(d->lbFiles), (QStringList {u"c[1.txt"_s, u"q?.txt"_s, u"README"_s}));
            Click(d->btnOk);
        });
        ASSERT_TRUE(SelectFilesOfDir(FDir.path(), filter));
        EXPECT_EQ(filter.Filter(), text);
    }
}

TEST_F(SingleFilesDialogTest, AMaskTypedByTheUserStaysAMask)
{
    TTextFilter filter(true, true);
    filter.SetFilter(u"*.txt"_s);
    WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
        EXPECT_EQ(Items(d->lbFiles), QStringList {u"*.txt"_s});
        Select(d->FileListBox, {u"README"_s});
        Click(d->btnAdd);
        Click(d->btnOk);
    });
    ASSERT_TRUE(SelectFilesOfDir(FDir.path(), filter));
    // The new name is appended after the separator |, and README, having no extension, is written
    // with a closing dot. The typed *.txt keeps its asterisk as a wildcard.
    EXPECT_EQ(filter.Filter(), u"*.txt|README."_s);
}

TEST(DroppedPaths, OnlyLocalFilesInTheirOrder)
{
    QMimeData data;
    // The trailing slash of the folder is cut off, the web address is left out, and the comma,
    // space and brackets of the file name come through unchanged.
    data.setUrls({QUrl::fromLocalFile(u"/data/photos/"_s), QUrl(u"https://example.org/x"_s),
                  QUrl::fromLocalFile(u"/data/a,b [1].txt"_s)});
    EXPECT_EQ(DroppedLocalPaths(data), (QStringList {u"/data/photos"_s, u"/data/a,b [1].txt"_s}));
    // Plain text that looks like a path is not a list of URLs and yields nothing.
    QMimeData text;
    text.setText(u"/not/a/url"_s);
    EXPECT_TRUE(DroppedLocalPaths(text).isEmpty());
}

} // namespace
} // namespace qv
