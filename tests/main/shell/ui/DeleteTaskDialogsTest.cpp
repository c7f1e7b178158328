// The file dialog of the deletion of task files, shown offscreen and answered by typing names.

#include "shell/ui/DeleteTaskDialogs.h"

#include "controls/ShowMessageDlg.h"

#include "TestFiles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Drives the real multi-file dialog without a user: offscreen prompts are allowed for the length
// of the test, a callback waits for the dialog, and SelectFiles then blocks until that callback
// accepts or rejects it. What the callback sees is copied into a local record and checked after
// the dialog has gone. The permission is withdrawn in the destructor, so it also ends when an
// ASSERT leaves the test early.
struct TModalWindowsAllowed
{
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

TEST(DeleteTaskDialogs, SeveralFilesOfTheTypeChosenAtTheStart)
{
    TModalWindowsAllowed allowed;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One name has a space, one a leading dot and one another extension, so quoting, hidden files
    // and the filter each have something to act on.
    for (const QString& name : {u"a b.rsj"_s, u"c.rsj"_s, u".hidden.rsj"_s, u"d.buj"_s})
        test::WriteFile(dir.filePath(name), "[Global]\n");
    TDeleteTaskDialogs::TFilesRequest request;
    request.Title = u"Delete selected tasks"_s;
    request.InitialDir = dir.path();
    request.Filter = DeleteTaskFilter();
    request.FilterIndex = 2;

    struct TSeen
    {
        QString Title, Filter, Accept;
        QStringList Filters;
        bool Hidden = false, Several = false;
    } seen;
    // Set up before SelectFiles, which does not return until the dialog is answered.
    qv::test::WhenShown<QFileDialog>(
        [&seen](QFileDialog* d) {
            seen.Title = d->windowTitle();
            seen.Filter = d->selectedNameFilter();
            seen.Filters = d->nameFilters();
            seen.Hidden = d->filter().testFlag(QDir::Hidden);
            seen.Several = d->fileMode() == QFileDialog::ExistingFiles;
            // Quotes keep "a b.rsj" one name; unquoted, its space could not be told from the
            // separator.
            d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"\"a b.rsj\" \".hidden.rsj\""_s);
            auto* box = d->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(box);
            for (QAbstractButton* button : box->buttons()) {
                // Found by role, so the button's text can be checked separately.
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                    seen.Accept = button->text();
                    button->click();
                }
            }
        },
        [] { ADD_FAILURE() << "no file dialog"; });
    QStringList files;
    ASSERT_TRUE(TWindowDeleteTaskDialogs().SelectFiles(request, files));
    EXPECT_EQ(files, (QStringList {dir.filePath(u"a b.rsj"_s), dir.filePath(u".hidden.rsj"_s)}));
    EXPECT_EQ(seen.Title, u"Delete selected tasks"_s);
    EXPECT_EQ(seen.Filter, u"Restore tasks (*.rsj)"_s);
    EXPECT_EQ(seen.Filters.size(), 5);
    EXPECT_EQ(seen.Accept, u"Select"_s);
    EXPECT_TRUE(seen.Hidden);
    EXPECT_TRUE(seen.Several);

    // Cancelled: nothing chosen.
    qv::test::WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); },
                                     [] { ADD_FAILURE() << "no file dialog"; });
    // Emptied first, since the accepted call left two paths in it.
    files.clear();
    EXPECT_FALSE(TWindowDeleteTaskDialogs().SelectFiles(request, files));
    EXPECT_TRUE(files.isEmpty());
}

} // namespace
