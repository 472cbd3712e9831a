// avahi's deadlines are wall-clock times (gettimeofday); the loop's are steady: each is turned
// into time from now when it is set, so a clock step never fires or stalls the announcement.
#include "transports/AvahiLoopPoll.h"

#include <algorithm>
#include <sys/time.h>

// Turns avahi's requests for watches and timeouts into descriptors and timers of one EventLoop.
// The function table filled in the constructor leads each call from avahi to a method, by the
// table's userdata when something is made and by the object's owner afterwards. Watches on the
// same descriptor share a single loop entry, which Rewatch recomputes after each change and from
// which Dispatch hands events back to the watches concerned. Freeing only marks an object; a timer
// set by SweepLater deletes it, so pointers held while callbacks run stay valid.
struct AvahiWatch {
    AvahiLoopPoll* owner = nullptr;
    int descriptor = -1;
    AvahiWatchEvent events{};
    // What came, while its callback runs.
    AvahiWatchEvent happened{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    bool freed = false;
};

struct AvahiTimeout {
    AvahiLoopPoll* owner = nullptr;
    EventLoop::TimerId timer = 0;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    bool freed = false;
};

namespace {

// The constructor stores this in the table's userdata, so the table is usable only while the
// object stays at its address.
AvahiLoopPoll& Owner(const AvahiPoll* api) {
    return *static_cast<AvahiLoopPoll*>(api->userdata);
}

EventLoop::Clock::time_point SteadyDeadline(const timeval& when) {
    timeval now{};
    gettimeofday(&now, nullptr);
    // The microsecond part may be negative and the sum still holds: from 10.9 s to 12.1 s is 2 s
    // minus 800000 us, so 1.2 s. A time already past gives zero, due at once.
    const auto fromNow = std::chrono::seconds(when.tv_sec - now.tv_sec) +
                         std::chrono::microseconds(when.tv_usec - now.tv_usec);
    return EventLoop::Clock::now() + std::max<std::chrono::microseconds>(fromNow, {});
}

} // namespace

AvahiLoopPoll::AvahiLoopPoll(EventLoop& loop) : m_loop(loop) {
    m_api.userdata = this;
    m_api.watch_new = [](const AvahiPoll* api, int descriptor, AvahiWatchEvent events,
                         AvahiWatchCallback callback, void* userdata) {
        return Owner(api).NewWatch(descriptor, events, callback, userdata);
    };
    m_api.watch_update = [](AvahiWatch* watch, AvahiWatchEvent events) {
        watch->owner->UpdateWatch(*watch, events);
    };
    // Outside the watch's own callback this is 0, as Dispatch clears the field after each call.
    m_api.watch_get_events = [](AvahiWatch* watch) { return watch->happened; };
    m_api.watch_free = [](AvahiWatch* watch) { watch->owner->FreeWatch(*watch); };
    m_api.timeout_new = [](const AvahiPoll* api, const timeval* when, AvahiTimeoutCallback callback,
                           void* userdata) {
        return Owner(api).NewTimeout(when, callback, userdata);
    };
    m_api.timeout_update = [](AvahiTimeout* timeout, const timeval* when) {
        timeout->owner->UpdateTimeout(*timeout, when);
    };
    m_api.timeout_free = [](AvahiTimeout* timeout) { timeout->owner->FreeTimeout(*timeout); };
}

// The loop's handlers hold this object or its timeouts by plain pointer, so all of them are
// withdrawn before the members go. The loop must therefore outlive this object.
AvahiLoopPoll::~AvahiLoopPoll() {
    for (const auto& [descriptor, watched] : m_watchedDescriptors) {
        m_loop.Unwatch(descriptor);
    }
    for (const auto& timeout : m_timeouts) {
        m_loop.CancelTimer(timeout->timer);
    }
    m_loop.CancelTimer(m_sweep);
}

AvahiWatch* AvahiLoopPoll::NewWatch(int descriptor, AvahiWatchEvent events,
                                    AvahiWatchCallback callback, void* userdata) {
    auto watch = std::make_unique<AvahiWatch>();
    watch->owner = this;
    watch->descriptor = descriptor;
    watch->events = events;
    watch->callback = callback;
    watch->userdata = userdata;
    AvahiWatch* made = watch.get();
    m_watches.push_back(std::move(watch));
    Rewatch(descriptor);
    return made;
}

void AvahiLoopPoll::UpdateWatch(AvahiWatch& watch, AvahiWatchEvent events) {
    watch.events = events;
    Rewatch(watch.descriptor);
}

void AvahiLoopPoll::FreeWatch(AvahiWatch& watch) {
    watch.freed = true;
    Rewatch(watch.descriptor);
    SweepLater();
}

AvahiTimeout* AvahiLoopPoll::NewTimeout(const timeval* when, AvahiTimeoutCallback callback,
                                        void* userdata) {
    auto timeout = std::make_unique<AvahiTimeout>();
    timeout->owner = this;
    timeout->callback = callback;
    timeout->userdata = userdata;
    AvahiTimeout* made = timeout.get();
    m_timeouts.push_back(std::move(timeout));
    UpdateTimeout(*made, when);
    return made;
}

// Also serves to switch a timeout off: a null time cancels the old timer and starts none. Timer
// ids begin at 1, so cancelling 0 does nothing.
void AvahiLoopPoll::UpdateTimeout(AvahiTimeout& timeout, const timeval* when) {
    m_loop.CancelTimer(timeout.timer);
    timeout.timer = 0;
    if (when == nullptr || timeout.freed) {
        return;
    }
    AvahiTimeout* due = &timeout;
    timeout.timer = m_loop.StartTimer(SteadyDeadline(*when), [due] {
        // Disabled once it fired, until avahi sets it again.
        due->timer = 0;
        due->callback(due, due->userdata);
    });
}

void AvahiLoopPoll::FreeTimeout(AvahiTimeout& timeout) {
    m_loop.CancelTimer(timeout.timer);
    timeout.timer = 0;
    timeout.freed = true;
    SweepLater();
}

void AvahiLoopPoll::Rewatch(int descriptor) {
    short events = 0;
    bool any = false;
    for (const auto& watch : m_watches) {
        if (watch->descriptor == descriptor && !watch->freed) {
            events = static_cast<short>(events | watch->events);
            // Kept apart from the events, since a watch that asks for none still needs the
            // descriptor watched for hangups and errors.
            any = true;
        }
    }
    // The loop throws when a descriptor is watched twice, so a second watch must go through
    // ChangeEvents. With one watch for POLLIN and one for POLLOUT the loop waits for both; freeing
    // either leaves the other's.
    const bool watched = m_watchedDescriptors.contains(descriptor);
    if (!any) {
        if (watched) {
            m_loop.Unwatch(descriptor);
            m_watchedDescriptors.erase(descriptor);
        }
    } else if (watched) {
        m_loop.ChangeEvents(descriptor, events);
    } else {
        m_loop.Watch(descriptor, events,
                     [this, descriptor](short revents) { Dispatch(descriptor, revents); });
        m_watchedDescriptors[descriptor] = true;
    }
}

void AvahiLoopPoll::Dispatch(int descriptor, short revents) {
    // Callbacks may add watches (the vector grows) or free them (only marked until the sweep).
    std::vector<AvahiWatch*> ready;
    for (const auto& watch : m_watches) {
        if (watch->descriptor == descriptor && !watch->freed) {
            ready.push_back(watch.get());
        }
    }
    for (AvahiWatch* watch : ready) {
        // Each watch gets just its share: POLLIN alone skips a watch that wants only POLLOUT,
        // while an error or hangup reaches both. Events and the freed mark are read here, not when
        // collecting, because an earlier callback may have changed them.
        const auto happened =
            static_cast<AvahiWatchEvent>(revents & (watch->events | POLLERR | POLLHUP));
        if (watch->freed || happened == 0) {
            continue;
        }
        watch->happened = happened;
        watch->callback(watch, descriptor, happened, watch->userdata);
        watch->happened = {};
    }
}

void AvahiLoopPoll::SweepLater() {
    if (m_sweep != 0) {
        return;
    }
    // Due at once, but run by the loop as a timer of its own, when no avahi callback is on the
    // stack. One pending sweep covers everything freed until it runs.
    m_sweep = m_loop.StartTimer(EventLoop::Clock::now(), [this] {
        m_sweep = 0;
        std::erase_if(m_watches, [](const auto& watch) { return watch->freed; });
        std::erase_if(m_timeouts, [](const auto& timeout) { return timeout->freed; });
    });
}
