// The event loop calls what came and nothing else: readable descriptors, timers due and not
// cancelled, nothing after a watch ended or a stop came.
#include "transports/EventLoop.h"
#include "transports/OwnedDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// A pipe whose reading end turns readable when the test writes a byte.
struct Pipe {
    OwnedDescriptor reader;
    OwnedDescriptor writer;

    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        reader = OwnedDescriptor(ends[0]);
        writer = OwnedDescriptor(ends[1]);
    }
    void MakeReadable() { EXPECT_EQ(write(writer.Get(), "x", 1), 1); }
};

// Stops the loop once the handlers of this turn have run.
void StopAfterThisTurn(EventLoop& loop) {
    loop.StartTimer(EventLoop::Clock::now(), [&loop] { loop.Stop(); });
}

TEST(EventLoop, CallsTheHandlerOfAReadableDescriptorOnly) {
    EventLoop loop;
    Pipe quiet;
    Pipe ready;
    ready.MakeReadable();
    Calls calls;
    loop.Watch(quiet.reader.Get(), POLLIN, [&](short) { calls.push_back("quiet"); });
    loop.Watch(ready.reader.Get(), POLLIN, [&](short revents) {
        calls.push_back((revents & POLLIN) != 0 ? "ready: readable" : "ready: other");
        loop.Stop();
    });
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(calls, Calls{"ready: readable"});
}

TEST(EventLoop, UnwatchInsideAHandlerEndsThatTurnsCallsToo) {
    EventLoop loop;
    Pipe first;
    Pipe second;
    first.MakeReadable();
    second.MakeReadable();
    Calls calls;
    const std::string name = "first";
    loop.Watch(first.reader.Get(), POLLIN, [&, name](short) {
        // Its own watch ended while it runs: what it captured must still be there.
        loop.Unwatch(first.reader.Get());
        loop.Unwatch(second.reader.Get());
        calls.push_back(name);
    });
    loop.Watch(second.reader.Get(), POLLIN, [&](short) { calls.push_back("second"); });
    StopAfterThisTurn(loop);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(calls, Calls{"first"});
}

TEST(EventLoop, ANumberReusedInTheSameTurnGetsNothingOfTheOldOnes) {
    // A client dropped and a new one accepted under its number in one turn: the new one's
    // handler must not take what the wait found on the old one.
    EventLoop loop;
    Pipe trigger;
    Pipe old;
    Pipe fresh;
    trigger.MakeReadable();
    old.MakeReadable();
    const int number = old.reader.Get();
    OwnedDescriptor reused;
    Calls calls;
    loop.Watch(trigger.reader.Get(), POLLIN, [&](short) {
        loop.Unwatch(number);
        old.reader = OwnedDescriptor();
        reused = OwnedDescriptor(fcntl(fresh.reader.Get(), F_DUPFD_CLOEXEC, number));
        ASSERT_EQ(reused.Get(), number);
        loop.Watch(number, POLLIN, [&](short) { calls.push_back("new"); });
        calls.push_back("trigger");
    });
    loop.Watch(number, POLLIN, [&](short) { calls.push_back("old"); });
    StopAfterThisTurn(loop);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(calls, Calls{"trigger"});
}

TEST(EventLoop, TimersRunInDeadlineOrderUnlessCancelled) {
    EventLoop loop;
    Calls calls;
    const auto now = EventLoop::Clock::now();
    // A deadline ahead: the loop waits for it with nothing else to wait for.
    loop.StartTimer(now + 2ms, [&] {
        calls.push_back("later");
        loop.Stop();
    });
    const auto cancelledBefore = loop.StartTimer(now, [&] { calls.push_back("cancelled"); });
    EventLoop::TimerId cancelledInside = 0;
    loop.StartTimer(now - 1ms, [&] {
        calls.push_back("first");
        loop.CancelTimer(cancelledInside);
    });
    cancelledInside = loop.StartTimer(now, [&] { calls.push_back("cancelled inside"); });
    loop.CancelTimer(cancelledBefore);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(calls, (Calls{"first", "later"}));
}

TEST(EventLoop, AStopFromOutsideEndsTheTurnBetweenTwoHandlers) {
    // As a stop signal during a long turn: the handler running sees it, nothing after runs.
    bool stopSignal = false;
    EventLoop loop([&stopSignal] { return stopSignal; });
    Pipe first;
    Pipe second;
    first.MakeReadable();
    second.MakeReadable();
    Calls calls;
    loop.Watch(first.reader.Get(), POLLIN, [&](short) {
        stopSignal = true;
        calls.push_back(loop.Stopping() ? "first, stopping" : "first");
    });
    loop.Watch(second.reader.Get(), POLLIN, [&](short) { calls.push_back("second"); });
    loop.StartTimer(EventLoop::Clock::now(), [&] { calls.push_back("timer"); });
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(calls, Calls{"first, stopping"});
}

} // namespace
