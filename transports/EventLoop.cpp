// One turn of the loop: wait on every watched descriptor until the first timer's deadline,
// call the handlers of what came, then the timers that are due.
#include "transports/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

struct EventLoop::Watched {
    int descriptor = -1;
    short events = 0;
    DescriptorHandler handler;
    bool unwatched = false;
};

struct EventLoop::Timer {
    TimerId id = 0;
    Clock::time_point deadline;
    TimerHandler handler;
};

EventLoop::EventLoop(std::function<bool()> stopRequested)
    : m_stopRequested(std::move(stopRequested)) {}

EventLoop::~EventLoop() = default;

void EventLoop::Watch(int descriptor, short events, DescriptorHandler handler) {
    if (descriptor < 0 || m_byDescriptor.contains(descriptor)) {
        throw std::logic_error("descriptor " + std::to_string(descriptor) +
                               " cannot be watched: not open, or watched already");
    }
    auto watched = std::make_unique<Watched>();
    watched->descriptor = descriptor;
    watched->events = events;
    watched->handler = std::move(handler);
    m_byDescriptor[descriptor] = watched.get();
    m_watched.push_back(std::move(watched));
}

void EventLoop::ChangeEvents(int descriptor, short events) {
    if (const auto found = m_byDescriptor.find(descriptor); found != m_byDescriptor.end()) {
        found->second->events = events;
    }
}

void EventLoop::Unwatch(int descriptor) {
    const auto found = m_byDescriptor.find(descriptor);
    if (found == m_byDescriptor.end()) {
        return;
    }
    // Only marked: the handler may be the one running now, and the wait's set still points at
    // the watch. The descriptor may be closed and its number opened again and watched anew
    // before the turn ends; what the wait found belongs to the old one.
    found->second->unwatched = true;
    m_byDescriptor.erase(found);
    m_unwatchedAny = true;
}

EventLoop::TimerId EventLoop::StartTimer(Clock::time_point deadline, TimerHandler handler) {
    m_timers.push_back({++m_lastTimer, deadline, std::move(handler)});
    return m_lastTimer;
}

void EventLoop::CancelTimer(TimerId timer) {
    std::erase_if(m_timers, [timer](const Timer& each) { return each.id == timer; });
}

int EventLoop::Run() {
    while (!Stopping()) {
        ForgetUnwatched();
        m_polled.clear();
        m_polledWatches.clear();
        for (const auto& watched : m_watched) {
            m_polled.push_back({watched->descriptor, watched->events, 0});
            m_polledWatches.push_back(watched.get());
        }
        timespec timeout{};
        const int ready =
            ::ppoll(m_polled.data(), m_polled.size(), TimeUntilFirstTimer(timeout), nullptr);
        const int waitError = errno;
        if (Stopping()) {
            break;
        }
        if (ready < 0 && waitError != EINTR) {
            return waitError;
        }
        if (ready > 0) {
            CallDescriptorHandlers();
        }
        RunDueTimers();
    }
    return 0;
}

void EventLoop::Stop() {
    m_stopped = true;
}

bool EventLoop::Stopping() const {
    return m_stopped || (m_stopRequested && m_stopRequested());
}

const timespec* EventLoop::TimeUntilFirstTimer(timespec& timeout) const {
    if (m_timers.empty()) {
        return nullptr;
    }
    const auto first =
        std::min_element(m_timers.begin(), m_timers.end(),
                         [](const Timer& a, const Timer& b) { return a.deadline < b.deadline; });
    const auto left = std::max(first->deadline - Clock::now(), Clock::duration::zero());
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timeout = {static_cast<time_t>(nanoseconds / 1'000'000'000),
               static_cast<long>(nanoseconds % 1'000'000'000)};
    return &timeout;
}

void EventLoop::CallDescriptorHandlers() {
    for (std::size_t i = 0; i < m_polled.size() && !Stopping(); ++i) {
        Watched& watched = *m_polledWatches[i];
        if (m_polled[i].revents != 0 && !watched.unwatched) {
            watched.handler(m_polled[i].revents);
        }
    }
}

void EventLoop::RunDueTimers() {
    if (m_timers.empty()) {
        return;
    }
    // Only those due now: a handler that starts a timer due at once (work it left for the next
    // turn) must not keep this turn from ending and the descriptors from being waited on.
    const auto now = Clock::now();
    m_dueTimers.clear();
    for (const auto& timer : m_timers) {
        if (timer.deadline <= now) {
            m_dueTimers.emplace_back(timer.deadline, timer.id);
        }
    }
    std::sort(m_dueTimers.begin(), m_dueTimers.end());
    for (const auto& due : m_dueTimers) {
        const TimerId id = due.second;
        if (Stopping()) {
            return;
        }
        // Looked up again: an earlier handler may have cancelled it, or started timers.
        const auto found = std::find_if(m_timers.begin(), m_timers.end(),
                                        [id](const Timer& timer) { return timer.id == id; });
        if (found == m_timers.end()) {
            continue;
        }
        const TimerHandler handler = std::move(found->handler);
        m_timers.erase(found);
        handler();
    }
}

void EventLoop::ForgetUnwatched() {
    if (m_unwatchedAny) {
        std::erase_if(m_watched, [](const auto& watched) { return watched->unwatched; });
        m_unwatchedAny = false;
    }
}
