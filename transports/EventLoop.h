// The one loop every transport of serve runs on: descriptors to watch and deadlines to keep,
// each with its handler, waited for together with poll(2) in one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <poll.h>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Called with poll's revents for the descriptor: what it was watched for that came, and
    // POLLHUP or POLLERR, which poll reports whether asked for or not.
    using DescriptorHandler = std::function<void(short revents)>;
    using TimerHandler = std::function<void()>;
    using TimerId = std::uint64_t;

    // stopRequested, if given, is a stop asked for from outside the loop (a signal's flag): it
    // ends Run before each wait and right after it, and Stopping() reports it, so a transport
    // in the middle of a long turn leaves it between two messages. A descriptor that turns
    // readable at that stop (watched with a handler that calls Stop) wakes the wait.
    explicit EventLoop(std::function<bool()> stopRequested = {});
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Watches descriptor for events (POLLIN, POLLOUT, or 0 for only the hangups and errors).
    // The descriptor stays its owner's, who unwatches it before closing it. One watch per
    // descriptor; a watch made inside a handler takes effect from the next wait on.
    void Watch(int descriptor, short events, DescriptorHandler handler);
    // What a watched descriptor is waited for from the next wait on.
    void ChangeEvents(int descriptor, short events);
    // Its handler is not called again, not even for what the wait under way found. Safe inside
    // any handler, its own included; the handler is destroyed only after it has returned.
    void Unwatch(int descriptor);

    // Calls handler once, in the first turn after deadline (a deadline already past: the next
    // turn, without waiting). Timers due together run in the order of their deadlines.
    TimerId StartTimer(Clock::time_point deadline, TimerHandler handler);
    // A timer that has already run, or was cancelled before, is no error. Safe inside a handler.
    void CancelTimer(TimerId timer);

    // Waits and calls the handlers, descriptors in the order they were watched, then the
    // timers that are due, until Stop or stopRequested. Returns 0 then, or the errno of a wait
    // that failed.
    int Run();
    // Run returns before the next handler; for good, a stopped loop stays stopped.
    void Stop();
    bool Stopping() const;

private:
    struct Watched;
    struct Timer;

    const timespec* TimeUntilFirstTimer(timespec& timeout) const;
    void CallDescriptorHandlers();
    void RunDueTimers();
    void ForgetUnwatched();

    std::function<bool()> m_stopRequested;
    bool m_stopped = false;
    // In the order watched; an unwatched one is forgotten when the next turn begins.
    std::vector<std::unique_ptr<Watched>> m_watched;
    std::unordered_map<int, Watched*> m_byDescriptor;
    bool m_unwatchedAny = false;
    // The wait's set, and the watch each entry belongs to.
    std::vector<pollfd> m_polled;
    std::vector<Watched*> m_polledWatches;
    std::vector<Timer> m_timers;
    std::vector<std::pair<Clock::time_point, TimerId>> m_dueTimers;
    TimerId m_lastTimer = 0;
};
