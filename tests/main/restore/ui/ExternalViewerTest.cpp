/*
 * Drives the dialog for choosing a file viewer and a comparison program through its real widgets,
 * both alone and through SelectExternalPrograms. Dialogs and pickers block their caller, so each
 * test arms WhenShown or PickWith first and then makes the call or click that opens the window;
 * the armed handler acts inside that call. The fixture supplies executable files in a temporary
 * folder, so the paths that the pickers select exist on disk.
 */
#include "restore/ui/ExternalViewer.h"

#include "restore/ViewFiles.h"

#include "controls/ShowMessageDlg.h"

#include "TestUtils.h"
#include "WhenShown.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::WhenShown;

class ExternalViewerTest : public ::testing::Test
{
protected:
    void SetUp() override { AllowOffscreenPrompts(true); }
    void TearDown() override { AllowOffscreenPrompts(false); }

    // An executable file at Rel below the test's folder.
    QString Program(const QString& rel)
    {
        const QString path = FDir.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        return path;
    }

    // Answers the next program picker with File (none: cancels); Seen gets its folder and title.
    static void PickWith(const QString& file, QString* seenDir = nullptr,
                         QString* seenTitle = nullptr)
    {
        // The handler runs after PickWith has returned, so the pointers and the file name are
        // captured by value. The variables behind seenDir and seenTitle must still be alive when
        // the picker opens.
        WhenShown<QFileDialog>(
            [=](QFileDialog* d) {
                if (seenDir)
                    *seenDir = d->directory().absolutePath();
                if (seenTitle)
                    *seenTitle = d->windowTitle();
                if (file.isEmpty()) {
                    d->reject();
                    return;
                }
                d->selectFile(file);
                // QFileDialog::accept is protected, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(d, "accept");
            },
            [] { ADD_FAILURE() << "no program picker"; });
    }

    QTemporaryDir FDir;
};

TEST_F(ExternalViewerTest, CancelKeepsTheValuesEvenAfterPicking)
{
    const QString viewer = Program(u"bin/viewer"_s);
    const QString merge = Program(u"WinMerge/WinMergeU"_s);
    // The lambda captures by reference because it runs inside SelectExternalPrograms below, while
    // this test's locals are still alive. The two pickers open nested in the dialog's own handler.
    WhenShown<TExternalViewerDialog>(
        [&](TExternalViewerDialog* d) {
            EXPECT_EQ(d->windowTitle(), u"Select external programs"_s);
            EXPECT_EQ(d->edViewer->text(), u"/opt/view"_s);
            PickWith(viewer);
            d->btViewerClick();
            PickWith(merge);
            d->btCompareClick();
            // The field did take the picked path, so the unchanged values after Cancel come from
            // the dialog discarding its edits and not from a picker that failed.
            EXPECT_EQ(d->edViewer->text(), viewer);
            QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
        },
        [] { ADD_FAILURE() << "no dialog"; });
    QString view = u"/opt/view"_s, comp = u"/opt/comp"_s, opt = u"-x"_s;
    EXPECT_FALSE(SelectExternalPrograms(view, comp, opt));
    EXPECT_EQ(view, u"/opt/view"_s);
    EXPECT_EQ(comp, u"/opt/comp"_s);
    EXPECT_EQ(opt, u"-x"_s);
}

TEST_F(ExternalViewerTest, PickingAComparisonProgramSetsItsOptions)
{
    const QString merge = Program(u"Tools/winmerge/WinMergeU"_s);
    const QString diff = Program(u"Tools/other/meld"_s);
    const QString viewer = Program(u"Tools/other/viewer"_s);
    TExternalViewerDialog dialog;
    QString dir, title;

    // Text typed earlier is replaced by WinMergeOptions once WinMergeU is picked, and picking meld
    // afterwards empties the field again.
    dialog.edOptions->setText(u"typed before"_s);
    PickWith(merge, &dir, &title);
    dialog.btCompareClick();
    EXPECT_EQ(title, u"Select external file-comparison program"_s);
    EXPECT_EQ(dir, u"/usr/bin"_s) << "an empty field starts in the system's programs";
    EXPECT_EQ(dialog.edCompare->text(), merge);
    EXPECT_EQ(dialog.edOptions->text(), WinMergeOptions);

    PickWith(diff, &dir);
    dialog.btCompareClick();
    EXPECT_EQ(dir, QFileInfo(merge).absolutePath()) << "the folder of the field's program";
    EXPECT_EQ(dialog.edOptions->text(), QString());

    // Cancelling the picker changes nothing; typing a path leaves the options alone.
    dialog.edOptions->setText(u"-a"_s);
    PickWith(QString());
    dialog.btCompareClick();
    EXPECT_EQ(dialog.edCompare->text(), diff);
    // The keys are appended to the path already in the field, which then ends in "meld/WinMerge".
    // Only a pick sets the options, so "-a" stays.
    QTest::keyClicks(dialog.edCompare, u"/WinMerge"_s);
    EXPECT_EQ(dialog.edOptions->text(), u"-a"_s);

    PickWith(viewer, &dir, &title);
    dialog.btViewerClick();
    EXPECT_EQ(title, u"Select external file viewer"_s);
    EXPECT_EQ(dir, u"/usr/bin"_s);
    EXPECT_EQ(dialog.edViewer->text(), viewer);
    // The last path component is dropped, blank included: "/srv/tools/view er" gives "/srv/tools".
    EXPECT_EQ(TExternalViewerDialog::InitialDir(u"/srv/tools/view er"_s), u"/srv/tools"_s);
}

TEST_F(ExternalViewerTest, OkReturnsTheTextsAsTheyStand)
{
    // The second row has outer blanks, a missing file, a relative name and quotes, none of which
    // may be trimmed, checked or rewritten.
    const struct
    {
        QString view, comp, opt;
    } rows[] = {
        {QString(), QString(), QString()},
        {u" /no/such viewer "_s, u"relative prog"_s, u" /e  \"x y\" "_s},
    };
    for (const auto& r : rows) {
        WhenShown<TExternalViewerDialog>(
            [&](TExternalViewerDialog* d) {
                d->edViewer->setText(r.view);
                d->edCompare->setText(r.comp);
                d->edOptions->setText(r.opt);
                QTest::mouseClick(d->OKBtn, Qt::LeftButton);
            },
            [] { ADD_FAILURE() << "no dialog"; });
        // These start values differ from both rows, so a text that was not handed back would show,
        // even for the row of empty strings.
        QString view = u"/old/v"_s, comp = u"/old/c"_s, opt = u"-o"_s;
        EXPECT_TRUE(SelectExternalPrograms(view, comp, opt));
        EXPECT_EQ(view, r.view);
        EXPECT_EQ(comp, r.comp);
        EXPECT_EQ(opt, r.opt);
    }
}

} // namespace
} // namespace qv
