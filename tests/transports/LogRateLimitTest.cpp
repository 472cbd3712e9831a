// The log's rate limit: each source gets its few lines per period, what it held back is said
// once the period is over, and the table of sources stays bounded.
#include "transports/LogRateLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// A period no test lasts.
constexpr LogAllowance twoAnHour{.lines = 2, .period = 1h};

// The loop never runs here: the summary comes from the limit's destructor at the end of the inner
// scope, which is why `logged` is declared outside it. Of five lines from "a" two pass and three
// are counted; "b" stays within its allowance and gets no summary.
TEST(LogRateLimit, EachSourceHasItsOwnLinesAndSaysWhatItHeldBackAtTheEnd) {
    EventLoop loop;
    Lines logged;
    {
        LogRateLimit limit(
            loop, [&](const std::string& line) { logged.push_back(line); }, twoAnHour);
        for (int line = 1; line <= 5; ++line) {
            limit.Line("a", "a " + std::to_string(line));
        }
        limit.Line("b", "b 1");
        EXPECT_EQ(logged, (Lines{"a 1", "a 2", "b 1"}));
    }
    EXPECT_EQ(logged, (Lines{"a 1", "a 2", "b 1",
                             "a 3 more lines not logged (more than 2 in 3600000 ms)"}));
}

TEST(LogRateLimit, SaysWhatWasHeldBackOnceThePeriodIsOverAndStartsAfresh) {
    EventLoop loop;
    Lines logged;
    int summaries = 0;
    LogRateLimit limit(
        loop,
        [&](const std::string& line) {
            logged.push_back(line);
            // Stops at the second summary, once both sources have reported. "a" sent three lines
            // and held back two; "b" sent two and held back one, which also checks the singular
            // "line".
            if (line.find(" more ") != std::string::npos && ++summaries == 2) {
                loop.Stop();
            }
        },
        LogAllowance{.lines = 1, .period = 1s});
    // A loop that never sees the period end fails here instead of hanging.
    loop.StartTimer(EventLoop::Clock::now() + 60s, [&] { loop.Stop(); });
    limit.Line("a", "a 1");
    limit.Line("a", "a 2");
    limit.Line("a", "a 3");
    limit.Line("b", "b 1");
    limit.Line("b", "b 2");
    EXPECT_EQ(loop.Run(), 0);
    // The period is over, so "a" has its allowance again and this line passes at once.
    limit.Line("a", "a after");
    // The two summaries may come in either order, so just entries 2 and 3 are sorted; the lines
    // before them follow the order of the calls.
    std::sort(logged.begin() + 2, logged.begin() + 4);
    EXPECT_EQ(logged, (Lines{"a 1", "b 1", "a 2 more lines not logged (more than 1 in 1000 ms)",
                             "b 1 more line not logged (more than 1 in 1000 ms)", "a after"}));
}

TEST(LogRateLimit, SourcesBeyondTheTablesBoundShareOneCount) {
    EventLoop loop;
    Lines logged;
    {
        LogRateLimit limit(
            loop, [&](const std::string& line) { logged.push_back(line); },
            LogAllowance{.lines = 1, .period = 1h});
        // Fills the table with 1024 sources, each using up its single line.
        for (int source = 0; source < 1024; ++source) {
            limit.Line("host" + std::to_string(source), "first of " + std::to_string(source));
        }
        ASSERT_EQ(logged.size(), 1024u);
        limit.Line("host0", "again");
        // Six sources beyond the bound share one allowance: the first passes and the other five
        // are held back. "host0" is still in the table and keeps a count of its own.
        for (int source = 1024; source < 1030; ++source) {
            limit.Line("host" + std::to_string(source), "first of " + std::to_string(source));
        }
        EXPECT_EQ(logged.back(), "first of 1024");
        // Cleared so that only the summaries written by the destructor are compared below.
        logged.clear();
    }
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (Lines{"host0 1 more line not logged (more than 1 in 3600000 ms)",
                             "other sources 5 more lines not logged (more than 1 in 3600000 ms)"}));
}

} // namespace
