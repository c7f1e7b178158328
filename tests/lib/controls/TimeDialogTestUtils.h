#pragma once

#include "controls/ShowMessageDlg.h"

#include "DialogTestUtils.h"
#include "WindowTestFixture.h"

#include <QAbstractButton>
#include <QTest>

namespace qv::test {

// A click on the indicator: a button wider than its text takes no click beside the text.
inline void ClickRadio(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
}

// Focus tests need the dialog to be the active window.
inline void Activate(QWidget* window)
{
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// The dialogs are shown on the offscreen platform; their message boxes are recorded.
class TShownDialogTest : public TWindowTest
{
protected:
    TRecordingPrompts Prompts;
};

} // namespace qv::test
