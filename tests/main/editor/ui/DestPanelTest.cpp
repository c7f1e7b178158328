// The destination panel on a real editor window, offscreen: put in place of the window's own,
// its history through the window's settings, the text menu, the caret kept for placeholders,
// the placeholder button of the folder field and a cancelled switch to FTP.

#include "editor/ui/DestPanel.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "base/Prompts.h"
#include "editor/EditorSettings.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/ShellFolderTree.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace qv::test {
namespace {

// Answers the panel's dialog requests at once, so no test waits on a modal window. Asked keeps the
// order of the FTP and placeholder requests; the other three refuse without leaving a trace, so an
// empty Asked does not prove that they were not called.
class TPanelDialogs : public TDestinationDialogs
{
public:
    // False stands for a cancelled dialog, and the parameters stay untouched.
    bool EditFtpSettings(TFtpParams& /*aFtpPar*/, int /*aPage*/) override
    {
        Asked << u"ftp"_s;
        return false;
    }
    bool BrowseDirectory(const QString&, bool, bool, const QString&, QString&) override
    {
        return false;
    }
    QString SelectPlaceholder(QPoint /*pos*/, bool pathPlaceholders) override
    {
        // The flag tells the two callers apart: the folder field asks for path placeholders, the
        // destination box for the others.
        Asked << (pathPlaceholders ? u"path"_s : u"time"_s);
        return Placeholder;
    }
    bool EnterText(QPoint, const QString&, const QString&, QString&) override { return false; }
    bool PruneList(QPoint, const QString&, const QString&, QStringList&) override { return false; }
    QString Placeholder;
    QStringList Asked;
};

class DestPanelTest : public ::testing::Test
{
protected:
    // The history is filled to its limit, so that one more entry has to push out the oldest.
    // LastDest is deliberately not the first entry: a box that merely showed the top of its list
    // would fail. The window gets its settings before the panel is installed, so the new panel has
    // to take the history over.
    void SetUp() override
    {
        for (int i = 0; i < MaxDestHistory; ++i)
            Settings.DestHistory << u"/dest/%1"_s.arg(i);
        Settings.LastDest = u"/dest/3"_s;
        Form.SetSettings(&Settings);
        Panel = TDestPanel::Install(Form);
        Panel->SetDialogs(&Dialogs);
    }
    // Dialogs is declared after Form and so destroyed before it; detaching it here keeps the panel
    // from holding a dangling pointer while the window is torn down.
    void TearDown() override { Panel->SetDialogs(nullptr); }

    TScriptedPromptService Prompts;
    // Declared before Form so that it outlives it: the window keeps the pointer and writes its
    // settings back through it.
    TEditorSettings Settings;
    TBackupForm Form;
    TDestPanel* Panel = nullptr;
    TPanelDialogs Dialogs;
};

TEST_F(DestPanelTest, TakesThePlaceOfTheWindowsPanelWithItsHistory)
{
    EXPECT_EQ(Form.DestPanel, Panel);
    // The search covers the whole widget tree, so a count of one shows that the replaced panel is
    // gone and not just out of sight.
    EXPECT_EQ(Form.findChildren<QGroupBox*>(u"DestPanel"_s).size(), 1);
    EXPECT_EQ(Form.findChildren<QComboBox*>(u"BuZiel"_s).size(), 1);
    EXPECT_EQ(Form.BuZiel, Panel->BuZiel);
    EXPECT_EQ(Form.rbWin, Panel->rbWin);
    EXPECT_EQ(Form.lblSum, Panel->lblSum);
    EXPECT_EQ(Form.StartBtn, Panel->StartBtn);
    // The window is not shown here, so isVisible() would be false for every control; isHidden() is
    // true only for one hidden on its own account.
    EXPECT_TRUE(Panel->pcDest->tabBar()->isHidden());
    EXPECT_TRUE(Panel->edtFtp->isReadOnly());
    EXPECT_EQ(Panel->pcDest->currentWidget(), Panel->tsWin);
    EXPECT_EQ(Panel->btnDestDir->toolTip(), u"Select backup destination directory"_s);

    // Eight shown at a time, fifty kept: the window's settings go round whole.
    EXPECT_EQ(Panel->BuZiel->maxVisibleItems(), 8);
    EXPECT_EQ(Panel->BuZiel->count(), MaxDestHistory);
    EXPECT_EQ(Panel->BuZiel->currentText(), u"/dest/3"_s);
    Form.Editor().Destination().AddDestinationHistory(u"/new"_s);
    Form.StoreSettings();
    ASSERT_EQ(Settings.DestHistory.size(), MaxDestHistory);
    EXPECT_EQ(Settings.DestHistory.first(), u"/new"_s);
    // SetUp stored /dest/0 to /dest/49. With /new in front, /dest/49 drops out and /dest/48
    // becomes the last.
    EXPECT_EQ(Settings.DestHistory.last(), u"/dest/48"_s);

    // The log summary comes from the log settings.
    Form.Editor().Destination().ShowLogSummary(u"Log: short"_s);
    EXPECT_EQ(Panel->paTaskLog->text(), u"Log: short"_s);
}

TEST_F(DestPanelTest, TextMenuAndClearWholeList)
{
    Form.Editor().Destination().SetHistory({u"/a"_s, u"/b"_s, u"/c"_s, u"/d"_s, u"/current"_s});
    Panel->BuZiel->setCurrentIndex(4);
    QApplication::clipboard()->setText(u"pasted"_s);
    Panel->pmComboBoxPopup();
    EXPECT_TRUE(Panel->itmPaste->isEnabled());
    EXPECT_FALSE(Panel->itmCut->isEnabled());
    EXPECT_TRUE(Panel->itmClearList->isEnabled());
    Panel->BuZiel->lineEdit()->setSelection(1, 3);
    // The menu's items are enabled as it pops up, so it has to be opened again after the selection
    // changed.
    Panel->pmComboBoxPopup();
    EXPECT_TRUE(Panel->itmCut->isEnabled());
    EXPECT_TRUE(Panel->itmDelete->isEnabled());

    // Back to saved first, so that the changed status below can only come from the Delete item.
    Form.Editor().ChangeEditStatus(esSaved);
    Panel->itmDelete->trigger();
    // Three characters from index 1 are "cur", which leaves "/rent".
    EXPECT_EQ(Panel->BuZiel->currentText(), u"/current"_s.remove(1, 3));
    EXPECT_EQ(Form.Task().Destination, Panel->BuZiel->currentText());
    EXPECT_EQ(Form.Editor().EditStatus, esChanged);

    Panel->BuZiel->setEditText(u"/current"_s);
    // Clearing asks first; after Yes the current text survives as the only entry, and with nothing
    // else to clear the item is then disabled.
    Prompts.Answers = {mrYes};
    Panel->itmClearList->trigger();
    ASSERT_EQ(Panel->BuZiel->count(), 1);
    EXPECT_EQ(Panel->BuZiel->itemText(0), u"/current"_s);
    EXPECT_EQ(Panel->BuZiel->currentText(), u"/current"_s);
    Panel->pmComboBoxPopup();
    EXPECT_FALSE(Panel->itmClearList->isEnabled());
}

// The caret the user left in the box is where a placeholder goes; a box left with the caret
// at 0 takes it at the end.
TEST_F(DestPanelTest, PlaceholderFollowsTheCaretOfTheBox)
{
    QLineEdit* line = Panel->BuZiel->lineEdit();
    Panel->BuZiel->setEditText(u"/backup/x"_s);
    Dialogs.Placeholder = u"%date%"_s;
    QFocusEvent in(QEvent::FocusIn);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(line, &in);
    // The window is never shown, so focus and key events are sent by hand; sendEvent returns only
    // after they are handled.
    line->setCursorPosition(7);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(line, &release);
    // Moved without a key event: the placeholder still goes to 7, right after "/backup", where the
    // key release left the caret.
    line->setCursorPosition(2);
    QApplication::sendEvent(line, &out);
    Panel->itmPlaceholder->trigger();
    EXPECT_EQ(Panel->BuZiel->currentText(), u"/backup%date%/x"_s);
    EXPECT_EQ(Form.Task().Destination, Panel->BuZiel->currentText());

    // A second visit without a key release: the 7 from before must not linger, or the result would
    // be "/backup%date%%date%/x".
    QApplication::sendEvent(line, &in);
    line->setCursorPosition(0);
    QApplication::sendEvent(line, &out);
    Panel->itmPlaceholder->trigger();
    EXPECT_EQ(Panel->BuZiel->currentText(), u"/backup%date%/x%date%"_s);
    EXPECT_EQ(Dialogs.Asked, (QStringList {u"time"_s, u"time"_s}));
}

TEST_F(DestPanelTest, PlaceholderButtonOfTheFolderField)
{
    // The button is looked up below the folder tree because it sits there beside the field,
    // although the panel holds the pointer to it.
    auto* button = Form.ShellTree->findChild<QToolButton*>(u"PhPathBtn"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button, Panel->PhPathBtn);
    QLineEdit* edFolder = Form.ShellTree->edFolder;
    EXPECT_TRUE(Form.ShellTree->isAncestorOf(edFolder));
    edFolder->setText(u"/data/old"_s);
    // Selects "old", which the placeholder replaces instead of being inserted next to it.
    edFolder->setSelection(6, 3);
    Dialogs.Placeholder = u"%username%"_s;
    button->click();
    EXPECT_EQ(edFolder->text(), u"/data/%username%"_s);
    EXPECT_EQ(Dialogs.Asked, QStringList {u"path"_s});
}

TEST_F(DestPanelTest, CancelledFtpSwitchChecksLocalAgain)
{
    // Even with host and user already filled in, the switch goes through the settings dialog.
    Form.Task().FtpPar.Host = u"127.0.0.1"_s;
    Form.Task().FtpPar.Username = u"qv"_s;
    Panel->rbFtp->click();
    EXPECT_EQ(Dialogs.Asked, QStringList {u"ftp"_s});
    // click() checks the FTP button before its handler runs, so the cancel has to undo the button
    // as well as leave the task and the page local.
    EXPECT_TRUE(Panel->rbWin->isChecked());
    EXPECT_FALSE(Panel->rbFtp->isChecked());
    EXPECT_FALSE(Form.Task().BuFtp);
    EXPECT_EQ(Panel->pcDest->currentWidget(), Panel->tsWin);
    EXPECT_TRUE(Panel->LocalDestItems);
}

// The window's own opening and closing work on the panel's controls.
TEST_F(DestPanelTest, WindowOpensAndClosesOverThePanel)
{
    Form.show();
    EXPECT_TRUE(Panel->isVisible());
    EXPECT_TRUE(Panel->rbWin->isChecked());
    Panel->BuZiel->setEditText(u"/typed/dest"_s);
    EXPECT_EQ(Form.Task().Destination, u"/typed/dest"_s);
    EXPECT_EQ(Form.Editor().EditStatus, esChanged);
    Form.Editor().ChangeEditStatus(esSaved);
    Form.hide();
    // No StoreSettings() call here: hiding the window is what writes the typed path back.
    EXPECT_EQ(Settings.LastDest, u"/typed/dest"_s);
    // The list was full from the start, so this holds the limit on the closing path too.
    EXPECT_EQ(Settings.DestHistory.size(), MaxDestHistory);
}

} // namespace
} // namespace qv::test
