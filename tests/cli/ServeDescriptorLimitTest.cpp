// How far serve raises the descriptor limit for its clients, and what it says when it can't.
#include "NamedRow.h"
#include "cli/serve/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

struct LimitCase {
    std::string name;
    int maxClients = 0;
    int openNow = 0;
    DescriptorLimits limits;
    std::uint64_t soft = 0;
    // Words the problem holds; empty: no problem.
    std::string problemHas;
};

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, RaisedAsFarAsNeededAndAllowed) {
    const auto& row = GetParam();
    const DescriptorLimitPlan plan = PlanDescriptorLimit(row.maxClients, row.openNow, row.limits);
    EXPECT_EQ(plan.soft, row.soft);
    if (row.problemHas.empty()) {
        EXPECT_EQ(plan.problem, "");
    } else {
        EXPECT_NE(plan.problem.find(row.problemHas), std::string::npos) << plan.problem;
    }
}

constexpr auto unlimited = std::numeric_limits<std::uint64_t>::max();

// The 16 descriptors kept beside the clients show in the figures: 10 open + 30 + 16 = 56.
INSTANTIATE_TEST_SUITE_P(
    Serve, Limits,
    testing::Values(LimitCase{"RoomEnoughStaysAsItIs", 30, 10, {1024, 4096}, 1024, ""},
                    LimitCase{"ExactlyEnough", 30, 10, {56, 56}, 56, ""},
                    LimitCase{"RaisedToWhatIsNeeded", 30, 10, {20, 4096}, 56, ""},
                    LimitCase{"RaisedUnderAnUnlimitedHardLimit", 256, 10, {20, unlimited}, 282, ""},
                    LimitCase{
                        "HardLimitTooLowRaisedToIt",
                        30,
                        10,
                        {20, 40},
                        40,
                        "the descriptor limit (ulimit -n) of 40 is too low for --max-clients 30, "
                        "which needs 56; about 14 clients get in"},
                    LimitCase{"NoRoomAtAll", 30, 10, {20, 20}, 20, "about 0 clients get in"}),
    RowName());

} // namespace
