// A short busy watch before a thread goes to sleep on something.
#pragma once

#include <chrono>
#include <thread>

namespace qv {

// Watches Ready for at most Limit and tells whether it came true. A thread that goes to sleep
// takes some tens of microseconds to be woken, longer than many of the hand-overs between a run
// and its copy threads last: a small file's copy, the owner's answer to a report. The caller
// sleeps as before when it did not come true. With a single processor the watch would only keep
// the awaited thread from running: it is not made.
template <class TReady>
bool WatchBriefly(TReady&& ready, std::chrono::microseconds limit)
{
    static const bool severalProcessors = std::thread::hardware_concurrency() > 1;
    if (!severalProcessors)
        return ready();
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() >= until)
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    return true;
}

} // namespace qv
