// avahi's poll interface on the event loop: two watches on one descriptor (as D-Bus makes them),
// watches freed inside their own callback, and wall-clock timeouts.
#include "transports/AvahiLoopPoll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

class AvahiLoopPollTest : public testing::Test {
protected:
    void SetUp() override {
        // A byte written to m_pair[1] makes m_pair[0] readable, and a fresh m_pair[0] is writable
        // at once. The tests watch m_pair[0] and write to the other end.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair), 0);
        // The test ends by a stop, or fails when nothing comes.
        m_loop.StartTimer(EventLoop::Clock::now() + std::chrono::seconds(10), [this] {
            // Run ends by a stop either way; this flag tells a test that finished from one that
            // hung.
            m_timedOut = true;
            m_loop.Stop();
        });
    }
    void TearDown() override {
        close(m_pair[0]);
        close(m_pair[1]);
    }

    // The user data of a watch. It lives on the test's stack, so it must outlast the loop's run.
    struct Seen {
        AvahiLoopPollTest* test;
        const char* name;
    };

    // avahi takes a plain function pointer, hence static, with the fixture reached through Seen.
    // It notes "name:event/watch_get_events" and only then calls m_onEvent, which may free the
    // watch; asking the watch afterwards would touch freed memory.
    static void record(AvahiWatch* watch, int /*descriptor*/, AvahiWatchEvent event, void* seen) {
        auto* note = static_cast<Seen*>(seen);
        const AvahiPoll* api = note->test->m_poll.Api();
        note->test->m_events.push_back(std::string(note->name) + ":" + std::to_string(event) + "/" +
                                       std::to_string(api->watch_get_events(watch)));
        note->test->m_onEvent(watch);
    }

    std::function<void(AvahiWatch*)> m_onEvent = [](AvahiWatch*) {};

    EventLoop m_loop;
    // Built on m_loop, so it is declared after it and destroyed before it.
    AvahiLoopPoll m_poll{m_loop};
    int m_pair[2] = {-1, -1};
    std::vector<std::string> m_events;
    bool m_timedOut = false;
};

TEST_F(AvahiLoopPollTest, TwoWatchesOnOneDescriptorEachGetTheirEvents) {
    const AvahiPoll* api = m_poll.Api();
    Seen reader{this, "in"};
    Seen writer{this, "out"};
    AvahiWatch* in = api->watch_new(api, m_pair[0], AVAHI_WATCH_IN, record, &reader);
    AvahiWatch* out = api->watch_new(api, m_pair[0], AVAHI_WATCH_OUT, record, &writer);
    // The socket is writable but empty at first, so "out" runs first. It switches its own events
    // off and writes the byte that makes "in" run, and "in" stops the loop.
    m_onEvent = [&](AvahiWatch* watch) {
        if (watch == out) {
            // Written once, as D-Bus does: then only reading is waited for.
            api->watch_update(out, AvahiWatchEvent{});
            ASSERT_EQ(write(m_pair[1], "x", 1), 1);
        } else {
            m_loop.Stop();
        }
    };
    EXPECT_EQ(m_loop.Run(), 0);
    EXPECT_FALSE(m_timedOut);
    // IN is 1 and OUT is 4, both in the event and in what watch_get_events returns. Had the update
    // not taken hold, the still writable socket could add further "out" entries.
    EXPECT_EQ(m_events, (std::vector<std::string>{"out:4/4", "in:1/1"}));
    api->watch_free(in);
    api->watch_free(out);
}

TEST_F(AvahiLoopPollTest, WatchFreedInItsCallbackIsNotCalledAgain) {
    const AvahiPoll* api = m_poll.Api();
    Seen first{this, "first"};
    Seen second{this, "second"};
    AvahiWatch* one = api->watch_new(api, m_pair[0], AVAHI_WATCH_IN, record, &first);
    AvahiWatch* other = api->watch_new(api, m_pair[0], AVAHI_WATCH_IN, record, &second);
    // Nothing reads this byte, so both watches are ready in the same wait and the descriptor stays
    // readable to the end.
    ASSERT_EQ(write(m_pair[1], "x", 1), 1);
    m_onEvent = [&](AvahiWatch* watch) {
        // The first frees both; the second, ready in the same wait, must not run.
        api->watch_free(watch == one ? other : one);
        api->watch_free(watch);
        // Still readable: a descriptor left watched would call again at once.
        m_loop.StartTimer(EventLoop::Clock::now() + std::chrono::milliseconds(50),
                          [this] { m_loop.Stop(); });
    };
    EXPECT_EQ(m_loop.Run(), 0);
    EXPECT_FALSE(m_timedOut);
    EXPECT_EQ(m_events, (std::vector<std::string>{"first:1/1"}));
}

TEST_F(AvahiLoopPollTest, TimeoutsFireOnceAtTheirWallClockTimeUntilSetAgain) {
    const AvahiPoll* api = m_poll.Api();
    struct Count {
        EventLoop* loop;
        const AvahiPoll* api;
        int fired = 0;
    } count{&m_loop, api};
    timeval soon{};
    // Now, so both timeouts are already due when the loop starts.
    gettimeofday(&soon, nullptr);
    AvahiTimeout* disabled = api->timeout_new(
        api, &soon, [](AvahiTimeout*, void*) { ADD_FAILURE() << "a disabled timeout fired"; },
        nullptr);
    // A null time disables the timeout, though its time has come.
    api->timeout_update(disabled, nullptr);
    AvahiTimeout* timeout = api->timeout_new(
        api, &soon,
        [](AvahiTimeout* self, void* counted) {
            auto* c = static_cast<Count*>(counted);
            // The first call sets the timeout again for the present moment; the second frees it
            // and leaves the loop 50 ms more, in which a stray third call would raise the count.
            if (++c->fired == 2) {
                c->api->timeout_free(self);
                c->loop->StartTimer(EventLoop::Clock::now() + std::chrono::milliseconds(50),
                                    [c] { c->loop->Stop(); });
                return;
            }
            timeval again{};
            gettimeofday(&again, nullptr);
            c->api->timeout_update(self, &again);
        },
        &count);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(m_loop.Run(), 0);
    EXPECT_FALSE(m_timedOut);
    EXPECT_EQ(count.fired, 2) << "once per setting, and never after it was freed";
    // The other timeout was freed in its own callback, so only this one is left to free.
    api->timeout_free(disabled);
}

} // namespace
