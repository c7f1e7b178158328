#pragma once

#include "base/Prompts.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv::test {

// Closes every dialog still open after a while and fails the test, so a test that forgot to
// answer a window never hangs. Runs for the lifetime of the object.
class TDialogWatchdog
{
public:
    explicit TDialogWatchdog(int ms = 30000)
    {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "a dialog was left open: "
                                  << dialog->windowTitle().toStdString();
                    dialog->done(mrNone);
                }
        });
        FTimer.start(ms);
    }

private:
    QTimer FTimer;
};

} // namespace qv::test
