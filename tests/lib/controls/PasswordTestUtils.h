#pragma once

#include "base/Prompts.h"
#include "controls/PasswordDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"

#include "TestUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qv::test {

// Records every message box (answered OK); password requests open the password window, as
// in a program with windows.
class TWindowPrompts : public TPromptService
{
public:
    std::vector<TMessageRequest> Messages;
    std::vector<TPasswordRequest> Requests;

    int Message(const TMessageRequest& r) override
    {
        Messages.push_back(r);
        return mrOk;
    }
    int TimedMessage(const TTimedMessageRequest&) override { return mrCancel; }
    int Password(const TPasswordRequest& r, QString& pwd) override
    {
        Requests.push_back(r);
        return ShowPasswordWindow(r, pwd);
    }
};

// Password windows allowed offscreen, message boxes recorded, the light look.
class PasswordWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AllowOffscreenPrompts(true);
        SetPromptService(&FPrompts);
        UseLook(false);
    }
    void TearDown() override
    {
        UseLook(false);
        SetPromptService(nullptr);
        AllowOffscreenPrompts(false);
    }
    static void UseLook(bool dark)
    {
        SetDarkStyleName(QStringLiteral("Windows10 Dark"));
        UseDarkStyle(dark);
    }
    // Runs Script once the modal window is up; a window the script leaves open is a failure
    // and is closed, so that no test waits for ever.
    static void WhenShown(std::function<void()> script)
    {
        QTimer::singleShot(0, qApp, [script] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                window->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(window));
            }
            script();
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "window left open";
                open->done(QDialog::Rejected);
            }
        });
    }
    // Types any text, letters beyond ASCII included.
    static void Type(QWidget* control, const QString& text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    static void SaveShot(QWidget* window, const QString& name)
    {
        const QImage shot = window->grab().toImage();
        const QString path = QCoreApplication::applicationDirPath() + u'/' + name;
        EXPECT_TRUE(shot.save(path));
        // Enlarged, to judge glyphs and the bar pixel by pixel.
        EXPECT_TRUE(
            shot.scaled(shot.size() * 3)
                .save(QString(path).replace(QLatin1String(".png"), QLatin1String("-x3.png"))));
    }
    std::vector<TMessageRequest>& Messages() { return FPrompts.Messages; }
    std::vector<TPasswordRequest>& Requests() { return FPrompts.Requests; }

private:
    TWindowPrompts FPrompts;
};

} // namespace qv::test
