// SIGTERM and SIGINT (a stopped service, the end of a session, Ctrl-C) turned into a call on
// the main thread, so that the program can end what it does in order instead of dying halfway.
#pragma once

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

namespace qv {

// While it lives, SIGTERM and SIGINT call OnSignal with the signal's number from the event loop
// of the thread that made it. The handler itself only writes the number into a pipe, which is
// all a signal handler may safely do; a program started meanwhile gets the default
// dispositions back at exec. One instance at a time; the previous dispositions return with its
// end.
class TStopSignals
{
public:
    explicit TStopSignals(std::function<void(int signal)> onSignal);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The handlers are in place (false when the pipe could not be made).
    bool Installed() const { return FNotifier != nullptr; }

private:
    void Drain();

    std::function<void(int)> FOnSignal;
    int FRead = -1;
    int FWrite = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOldTerm = {};
    struct sigaction FOldInt = {};
};

} // namespace qv
