// avahi's poll interface (AvahiPoll) on our event loop, so libavahi-client talks to the
// machine's avahi-daemon in the loop's thread, between two handlers like every transport.
#pragma once

#include "transports/EventLoop.h"

#include <avahi-common/watch.h>

#include <memory>
#include <unordered_map>
#include <vector>

class AvahiLoopPoll {
public:
    explicit AvahiLoopPoll(EventLoop& loop);
    // Frees what avahi left; call it after the avahi client was freed.
    ~AvahiLoopPoll();
    AvahiLoopPoll(const AvahiLoopPoll&) = delete;
    AvahiLoopPoll& operator=(const AvahiLoopPoll&) = delete;

    const AvahiPoll* Api() const { return &m_api; }

    // For avahi's callbacks, which are plain functions.
    AvahiWatch* NewWatch(int descriptor, AvahiWatchEvent events, AvahiWatchCallback callback,
                         void* userdata);
    void UpdateWatch(AvahiWatch& watch, AvahiWatchEvent events);
    void FreeWatch(AvahiWatch& watch);
    AvahiTimeout* NewTimeout(const timeval* when, AvahiTimeoutCallback callback, void* userdata);
    void UpdateTimeout(AvahiTimeout& timeout, const timeval* when);
    void FreeTimeout(AvahiTimeout& timeout);

private:
    // D-Bus watches one descriptor twice (to read and to write), the loop once per descriptor:
    // the loop waits for what all of a descriptor's watches want.
    void Rewatch(int descriptor);
    void Dispatch(int descriptor, short revents);
    // A freed watch or timeout may be the one whose callback runs: it is forgotten after the
    // handlers of this turn.
    void SweepLater();

    EventLoop& m_loop;
    AvahiPoll m_api{};
    std::vector<std::unique_ptr<AvahiWatch>> m_watches;
    std::vector<std::unique_ptr<AvahiTimeout>> m_timeouts;
    std::unordered_map<int, bool> m_watchedDescriptors;
    EventLoop::TimerId m_sweep = 0;
};
