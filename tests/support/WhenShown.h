// Runs code on a modal window once its event loop runs: how the tests and the screenshot program
// answer the windows they open.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qv::test {

// Runs Action on the modal window of class D as soon as its event loop runs. When another modal
// window is shown instead, or none within Tries rounds, Missing is called and that window is
// closed, so that a caller never waits for ever.
template<class D>
void WhenShown(std::function<void(D*)> action, std::function<void()> missing, int tries = 200)
{
    QTimer::singleShot(0, qApp, [action, missing, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<D*>(modal);
        if (!dialog) {
            if (tries > 0 && (!modal || !modal->isVisible())) {
                WhenShown<D>(action, missing, tries - 1);
                return;
            }
            missing();
            if (modal)
                modal->close();
            return;
        }
        action(dialog);
    });
}

} // namespace qv::test
