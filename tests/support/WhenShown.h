// Runs code on a modal window once its event loop runs: how the tests and the screenshot program
// answer the windows they open; and whether an action ends the event loop.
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

// Runs Action inside the event loop; true when that ended the loop (the program ends). The
// loop is ended afterwards only when the action did not end it already, and never left for a
// later loop to find.
inline bool EndsTheLoop(const std::function<void()>& action)
{
    QObject guard;
    QTimer::singleShot(0, &guard, [&guard, action] {
        action();
        QTimer::singleShot(0, &guard, [] { QCoreApplication::exit(7); });
    });
    return QCoreApplication::exec() == 0;
}

} // namespace qv::test
