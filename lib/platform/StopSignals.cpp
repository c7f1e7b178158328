#include "platform/StopSignals.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

// The write end of the pipe of the instance in place; -1 while there is none.
std::atomic<int> WakeFd {-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

extern "C" void OnStopSignal(int signal)
{
    const int saved = errno;
    const int fd = WakeFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a request; nothing is lost by dropping this one.
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(std::function<void(int)> onSignal)
    : FOnSignal(std::move(onSignal))
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FRead = fds[0];
    FWrite = fds[1];
    WakeFd.store(FWrite);
    FNotifier = std::make_unique<QSocketNotifier>(FRead, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                     [this] { Drain(); });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of any thread go on; the request waits in the pipe.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &FOldTerm);
    ::sigaction(SIGINT, &action, &FOldInt);
}

TStopSignals::~TStopSignals()
{
    if (!FNotifier)
        return;
    ::sigaction(SIGTERM, &FOldTerm, nullptr);
    ::sigaction(SIGINT, &FOldInt, nullptr);
    WakeFd.store(-1);
    FNotifier.reset();
    ::close(FRead);
    ::close(FWrite);
}

void TStopSignals::Drain()
{
    unsigned char numbers[16];
    int last = 0;
    for (;;) {
        const ssize_t n = ::read(FRead, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        last = numbers[n - 1];
    }
    // Several signals before the loop got here are one request.
    if (last != 0 && FOnSignal)
        FOnSignal(last);
}

} // namespace qv
