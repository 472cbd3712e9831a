// serve's --idle-timeout as the parser takes it or refuses it.
#include "cli/serve/ServeOptions.h"
#include "NamedRow.h"
#include "cli/UsageError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Calls ParseServeOptions once per row with the row's whole argument list and checks the resulting
// idleTimeoutSeconds, or that UsageError is thrown where the row holds no number.
struct IdleTimeoutCase {
    std::string name;
    std::vector<std::string> arguments;
    // Nothing: refused as a usage error.
    std::optional<int> seconds;
};

class IdleTimeouts : public testing::TestWithParam<IdleTimeoutCase> {};

TEST_P(IdleTimeouts, TakenOrRefused) {
    const auto& row = GetParam();
    // Asks whether a number is there, not whether it is non-zero, so the row that expects 0 still
    // checks the parsed value.
    if (row.seconds) {
        EXPECT_EQ(ParseServeOptions(row.arguments).idleTimeoutSeconds, *row.seconds);
    } else {
        EXPECT_THROW(ParseServeOptions(row.arguments), UsageError);
    }
}

// 0 and 86400 are the ends of the range and are taken, while -1 and 86401, just beyond them, are
// refused. The last row ends after the option's name, with no value to read.
INSTANTIATE_TEST_SUITE_P(
    Serve, IdleTimeouts,
    testing::Values(IdleTimeoutCase{"FiveMinutesByDefault", {}, 300},
                    IdleTimeoutCase{"ZeroIsNever", {"--idle-timeout", "0"}, 0},
                    IdleTimeoutCase{"OneSecond", {"--idle-timeout", "1"}, 1},
                    IdleTimeoutCase{"ADay", {"--idle-timeout", "86400"}, 86400},
                    IdleTimeoutCase{"LongerThanADay", {"--idle-timeout", "86401"}, std::nullopt},
                    IdleTimeoutCase{"Negative", {"--idle-timeout", "-1"}, std::nullopt},
                    IdleTimeoutCase{"NotWhole", {"--idle-timeout", "1.5"}, std::nullopt},
                    IdleTimeoutCase{"WithAUnit", {"--idle-timeout", "5s"}, std::nullopt},
                    IdleTimeoutCase{"Missing", {"--idle-timeout"}, std::nullopt}),
    RowName());

} // namespace
