#pragma once

#include "base/Prompts.h"
#include "controls/StyleUtils.h"

#include "WhenShown.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace qv::test {

// Runs Action on the modal dialog of type D as soon as its event loop runs. A dialog of
// another type is closed, so a failing test never hangs.
template<class D> void WhenShown(std::function<void(D*)> action)
{
    WhenShown<D>(std::move(action), [] { ADD_FAILURE() << "expected dialog is not shown"; });
}

// Records the message boxes asked for and answers each with Answer.
class TRecordingPrompts : public TPromptService
{
public:
    TRecordingPrompts() { SetPromptService(this); }
    ~TRecordingPrompts() override { SetPromptService(nullptr); }

    int Message(const TMessageRequest& request) override
    {
        Messages.push_back(request);
        return Answer;
    }
    int TimedMessage(const TTimedMessageRequest&) override { return mrCancel; }
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }

    std::vector<TMessageRequest> Messages;
    int Answer = mrOk;
};

// Every test starts from the light look and leaves it behind.
class TLookTest : public ::testing::Test
{
protected:
    void SetUp() override { UseLook(false); }
    void TearDown() override { UseLook(false); }
    static void UseLook(bool dark)
    {
        SetDarkStyleName(QStringLiteral("Windows10 Dark"));
        UseDarkStyle(dark);
    }
};

// Saves a grab of the widget beside the test program; the file name for looking at it.
inline QString SaveShot(QWidget& widget, const QString& name)
{
    const QString file
        = QCoreApplication::applicationDirPath() + u'/' + name + QStringLiteral(".png");
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return file;
}

} // namespace qv::test
