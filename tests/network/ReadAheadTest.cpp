// The read-ahead: which exchanges a caller's reads make, and that every value served is its
// read's own, fresh, and served once.
#include "devicelib/network/ReadAhead.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::network {
namespace {

// "a".."f" read inputs, "P" reads P1, "w" is a write, "+N" lets N milliseconds pass.
CardRead ReadOf(const std::string& word) {
    return word == "P" ? CardRead::PortP1() : CardRead::Input(static_cast<std::uint8_t>(word[0]));
}

std::string NameOf(CardRead read) {
    return read.kind == CardRead::Kind::PortP1 ? "P" : std::string(1, static_cast<char>(read.code));
}

struct Script {
    std::vector<std::string> exchanges;
    std::vector<std::string> faults;
};

// Runs a caller's calls over a ReadAhead as the card does: a read it can't serve is one
// exchange of the read and its plan. Each value fetched is unique, so a value served to the
// wrong read, or served twice, shows.
Script RunCalls(const std::string& calls) {
    ReadAhead ahead;
    auto now = ReadAhead::Clock::time_point{} + std::chrono::hours(1);
    Script script;
    std::map<double, CardRead> fetchedFor;
    std::set<double> served;
    std::istringstream words(calls);
    std::string word;
    while (words >> word) {
        if (word == "w") {
            ahead.Forget();
            continue;
        }
        if (word[0] == '+') {
            now += std::chrono::milliseconds(std::stoi(word.substr(1)));
            continue;
        }
        const CardRead read = ReadOf(word);
        auto value = ahead.Take(read, now);
        if (!value) {
            const auto plan = ahead.Plan(read);
            std::string exchange;
            std::vector<double> values;
            for (const CardRead& planned : plan) {
                exchange += (exchange.empty() ? "" : " ") + NameOf(planned);
                values.push_back(
                    static_cast<double>(script.exchanges.size() * 1000 + values.size()));
                fetchedFor[values.back()] = planned;
            }
            script.exchanges.push_back(exchange);
            ahead.Fetched(plan, values, now);
            value = values.front();
        }
        if (!(fetchedFor[*value] == read)) {
            script.faults.push_back(word + " was served " + NameOf(fetchedFor[*value]) +
                                    "'s value");
        }
        if (!served.insert(*value).second) {
            script.faults.push_back(word + " was served a value twice");
        }
    }
    return script;
}

struct ReadCase {
    std::string name;
    std::string calls;
    std::vector<std::string> exchanges;
};

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, MakeTheseExchanges) {
    const Script script = RunCalls(GetParam().calls);
    EXPECT_EQ(script.exchanges, GetParam().exchanges);
    EXPECT_EQ(script.faults, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Reads,
    testing::Values(
        ReadCase{"FirstTickOneByOne", "a b c P", {"a", "b", "c", "P"}},
        ReadCase{"LaterTicksOneExchangeEach",
                 "a b c P a b c P a b c P",
                 {"a", "b", "c", "P", "a b c P", "a b c P"}},
        ReadCase{"WriteInATickFetchesTheRestAfresh",
                 "a b P a b P a w b P",
                 {"a", "b", "P", "a b P", "a b P", "b P"}},
        ReadCase{"WriteBetweenTicks", "a b P a b P w a b P", {"a", "b", "P", "a b P", "a b P"}},
        ReadCase{"ValueOlderThanItsAgeFetchedAgain",
                 "a b P a b P a +51 b P",
                 {"a", "b", "P", "a b P", "a b P", "b P"}},
        ReadCase{
            "ValueWithinItsAgeServed", "a b P a b P a +50 b P", {"a", "b", "P", "a b P", "a b P"}},
        ReadCase{"AgeCountsFromTheExchange",
                 "a b P a b P a +30 b +30 P",
                 {"a", "b", "P", "a b P", "a b P", "P"}},
        ReadCase{"ReadOutOfOrderDropsTheRest",
                 "a b P a b P a P b",
                 {"a", "b", "P", "a b P", "a b P", "P", "b P"}},
        ReadCase{"TickCutShortLeavesNothingForTheNext",
                 "a b P a b P a +400 a b P",
                 {"a", "b", "P", "a b P", "a b P", "a", "b", "P"}},
        ReadCase{"NewCodesLearntAnew", "a b a b c d c d", {"a", "b", "a b", "c", "d", "c d"}},
        ReadCase{"TickStartingMidCycle", "a b c a b c b c", {"a", "b", "c", "a b c", "b c"}},
        ReadCase{"SameCodeTwiceInATick", "a a P a a P", {"a", "a", "P", "a P", "a", "P"}}),
    RowName());

// A cycle up to the bound is fetched whole; a longer one is never learnt, so one exchange never
// asks for more than the bound.
TEST(ReadAhead, CycleIsBounded) {
    for (const std::size_t length : {ReadAhead::maxCycle, ReadAhead::maxCycle + 1}) {
        ReadAhead ahead;
        const auto now = ReadAhead::Clock::now();
        for (int round = 0; round < 2; ++round) {
            for (std::size_t code = 0; code < length; ++code) {
                ahead.Take(CardRead::Input(static_cast<std::uint8_t>(code)), now);
            }
        }
        const std::size_t planned = ahead.Plan(CardRead::Input(0)).size();
        EXPECT_EQ(planned, length == ReadAhead::maxCycle ? length : 1U) << length;
    }
}

} // namespace
} // namespace zentavo::network
