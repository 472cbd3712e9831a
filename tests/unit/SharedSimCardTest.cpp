// The simulated card's shared state as its file holds it, and where the user's cards live.
#include "devicelib/SharedSimCard.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace zentavo::sim;

TEST(SimCardStateFile, ReadsBackWhatItWrote) {
    SimCardState state;
    state.boot = "09cf448d-86ee-4c21-8d47-f757f10b7edd";
    state.clockStartNs = 962502402282;
    // 0.1f widened to double is about 0.1000000015, not the double 0.1. The file shows it as 0.1,
    // so reading must arrive at the float's value again for the states to be equal.
    state.outputVolts = {static_cast<double>(0.1f), -10.0};
    // The outputs' range and the clock's start are a state too.
    SimCardState edges = state;
    // The limits themselves are valid: 0 ns and 10 V must be read back, while the rows below
    // refuse -1e300 and 50.
    edges.clockStartNs = 0;
    edges.outputVolts = {10.0, -10.0};
    // Set after edges was copied, so edges keeps the default p0 while state carries 165.
    state.p0 = 0xA5;

    std::string problem;
    const auto read = ParseSimCardState(SimCardStateText(state, 3), problem);

    EXPECT_EQ(problem, "");
    // Must be fatal, as the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, state);
    // The same text was parsed above without a problem, so the words naming the card do not get in
    // the parser's way.
    EXPECT_NE(SimCardStateText(state, 3).find("simulated card 3"), std::string::npos);
    // Comparing the optional directly needs no check first: an empty one equals no state, and the
    // problem is then printed.
    EXPECT_EQ(ParseSimCardState(SimCardStateText(edges, 0), problem), edges) << problem;
}

// The card keeps floats; its file shows each as it was set, and -0 as 0.
TEST(SimCardStateFile, WritesOutputsAsTheyWereSet) {
    SimCardState state;
    state.outputVolts = {0.1F, -0.0F};
    // The leading newline and the joined lines pin whole lines and their order. Printing the
    // widened float in full would give 0.10000000149 and so on, and -0 would keep its sign.
    EXPECT_NE(SimCardStateText(state, 0).find("\naout1 = 0.1\naout2 = 0\n"), std::string::npos)
        << SimCardStateText(state, 0);
}

struct BadStateCase {
    const char* name;
    const char* text;
    const char* problem;
};

class BadSimCardState : public testing::TestWithParam<BadStateCase> {};

// A state cut short, or edited by hand, is no state: the card starts afresh.
TEST_P(BadSimCardState, IsNoState) {
    std::string problem;
    EXPECT_FALSE(ParseSimCardState(GetParam().text, problem));
    EXPECT_EQ(problem, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadSimCardState,
    testing::Values(
        BadStateCase{"Empty", "", "not all of boot, clock_ns, aout1, aout2 and p0"},
        BadStateCase{"CutShort", "boot = x\nclock_ns = 5\naout1 = 1\naout2 = 2\n",
                     "not all of boot, clock_ns, aout1, aout2 and p0"},
        BadStateCase{"ClockNotANumber", "boot = x\nclock_ns = soon\naout1 = 1\naout2 = 2\np0 = 1",
                     "line 2: clock_ns is no whole number"},
        BadStateCase{"OutputNotANumber", "boot = x\nclock_ns = 5\naout1 = nan\naout2 = 2\np0 = 1",
                     "line 3: aout1 is no number"},
        BadStateCase{"OutputOutOfRange", "boot = x\nclock_ns = 5\naout1 = 1\naout2 = 1e300\np0 = 1",
                     "line 4: aout2 is not -10 to 10 V"},
        BadStateCase{"P0TooLarge", "boot = x\nclock_ns = 5\naout1 = 1\naout2 = 2\np0 = 256",
                     "line 5: p0 is not 0 to 255"},
        BadStateCase{"UnknownKey", "boot = x\nclock_ns = 5\naout1 = 1\naout2 = 2\np0 = 1\np2 = 0",
                     "line 6: unknown key 'p2'"},
        BadStateCase{"NoKeyValueLine", "garbage", "line 1: expected 'key = value'"},
        // Values the card never writes: it clamps its outputs, and its clock starts at 0.
        BadStateCase{"OutputBeyondTheRange",
                     "boot = x\nclock_ns = 5\naout1 = 50\naout2 = 2\np0 = 1",
                     "line 3: aout1 is not -10 to 10 V"},
        BadStateCase{"OutputHuge", "boot = x\nclock_ns = 5\naout1 = 1\naout2 = -1e300\np0 = 1",
                     "line 4: aout2 is not -10 to 10 V"},
        BadStateCase{"ClockBelowZero",
                     "boot = x\nclock_ns = -9223372036854775808\naout1 = 1\naout2 = 2\np0 = 1",
                     "line 2: clock_ns is below 0"},
        // Five lines, but not the five keys: P0 would be taken as 0.
        BadStateCase{"KeyTwice", "boot = x\nclock_ns = 5\naout1 = 1\naout2 = 2\naout1 = 3",
                     "line 5: aout1 is given twice"}),
    RowName());

struct FolderCase {
    const char* name;
    const char* simDir;  // nullptr: not set
    const char* runtime; // XDG_RUNTIME_DIR, nullptr: not set
    // A std::string, since two rows build theirs from the user's id when the program runs.
    std::string expected;
};

class SimCardFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(SimCardFolders, FollowTheEnvironment) {
    // Keeps nullptr and "" apart: the first removes the variable, the second sets it to nothing,
    // and the rows test both.
    const auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because changing the environment may invalidate getenv's pointer. Afterwards
    // savedRuntime is only compared with nullptr, to tell unset from empty.
    const std::string runtime = savedRuntime != nullptr ? savedRuntime : "";
    set("ZENTAVO_SIM_DIR", GetParam().simDir);
    set("XDG_RUNTIME_DIR", GetParam().runtime);

    // Kept until the environment is cleaned up, so the check comes last.
    const std::string folder = SimCardFolder();

    unsetenv("ZENTAVO_SIM_DIR");
    set("XDG_RUNTIME_DIR", savedRuntime != nullptr ? runtime.c_str() : nullptr);
    EXPECT_EQ(folder, GetParam().expected);
}

// ZENTAVO_SIM_DIR wins and is used as it stands; next comes zentavo-sim inside XDG_RUNTIME_DIR;
// last a folder in /tmp. That one carries the user's id, for instance zentavo-sim-1000, since all
// users share /tmp.
INSTANTIATE_TEST_SUITE_P(
    Environments, SimCardFolders,
    testing::Values(
        FolderCase{"OwnCard", "/tmp/x/card", "/run/user/1000", "/tmp/x/card"},
        FolderCase{"RuntimeFolder", nullptr, "/run/user/1000", "/run/user/1000/zentavo-sim"},
        FolderCase{"EmptyMeansUnset", "", "/run/user/1000", "/run/user/1000/zentavo-sim"},
        FolderCase{"NoRuntimeFolder", nullptr, nullptr,
                   "/tmp/zentavo-sim-" + std::to_string(geteuid())},
        FolderCase{"EmptyRuntimeFolder", nullptr, "",
                   "/tmp/zentavo-sim-" + std::to_string(geteuid())}),
    RowName());

} // namespace
