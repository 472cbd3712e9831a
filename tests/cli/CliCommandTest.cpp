// zentavo-cli read and set, its usage errors and a card that can't be opened.
#include "CliProcess.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>

namespace {

// Starts the command-line program with a simulated card and checks what its caller can see: the
// exit status, standard output and error text, together with the recorded calls to the card
// library. A test describes the card in a short configuration text, or takes the default one, runs
// a command line and compares the results. The larger groups pair a case struct with a table of
// rows, so a new case is usually just a new row. Status 0 stands for success, 2 for a refused
// command line and 3 for a card that could not be opened. Tests that follow a card to its end
// expect DeInitZentavo as the last call.
struct ReadCase {
    std::string name;
    std::vector<std::string> modeArguments;
    // The twelve readings expected from the configuration below.
    std::vector<double> volts;
};

// Values that need every digit to read back, a tiny one, and broken readings.
const std::string readConfig = "a0 = 1.5\nb0 = 0.1\na1 = -1e-7\nb1 = 0.30000000000000004\n"
                               "a2 = nan\nb2 = -inf\na3 = 3\nb3 = 0\np1 = 165\n";

class ReadModes : public testing::TestWithParam<ReadCase> {};

// Compares by value, not by text, so the program may choose its own notation as long as each
// number reads back to the identical double. 0.30000000000000004, for example, needs all 17 digits
// to stay distinct from 0.3.
TEST_P(ReadModes, CsvReadsBackExactlyWithADot) {
    CliProcess cli(readConfig);
    // A copy, because the parameter is const. The mode's options end up between the subcommand and
    // the format, as in "read --single-ended --format csv".
    auto arguments = GetParam().modeArguments;
    arguments.insert(arguments.begin(), "read");
    arguments.insert(arguments.end(), {"--format", "csv"});
    cli.run(arguments);

    // The checks that later indexing relies on are ASSERTs: after a failed run, lines[1] or
    // fields[12] would be read out of bounds.
    ASSERT_EQ(cli.exitStatus(), 0) << cli.errors();
    const auto lines = Lines(cli.output());
    ASSERT_EQ(lines.size(), 2U) << cli.output();
    EXPECT_EQ(lines[0], "ANIN1,ANIN2,ANIN3,ANIN4,ANIN5,ANIN6,ANIN7,ANIN8,ANIN9,ANIN10,ANIN11,"
                        "ANIN12,P1");
    const auto fields = Fields(lines[1]);
    ASSERT_EQ(fields.size(), 13U);
    // Covers just the channels the case lists, four or eight; the remaining ones are held only to
    // the field count of 13 above.
    for (std::size_t i = 0; i < GetParam().volts.size(); ++i) {
        double value = 0;
        const auto [end, error] =
            std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), value);
        // from_chars ignores the locale and stops at the first character it can't use. A field
        // "1,5" would give 1 without an error, so the test also requires that parsing reached the
        // end of the field.
        ASSERT_TRUE(error == std::errc{} && end == fields[i].data() + fields[i].size())
            << "ANIN" << i + 1 << ": " << fields[i];
        const double expected = GetParam().volts[i];
        // NaN is unequal to itself, so EXPECT_EQ could not pass for it.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(value)) << "ANIN" << i + 1;
        } else {
            EXPECT_EQ(value, expected) << "ANIN" << i + 1 << ": " << fields[i];
        }
    }
    // Index 12 follows the twelve channels and holds the port value, p1 = 165 in the
    // configuration.
    EXPECT_EQ(fields[12], "165");
    const auto calls = cli.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "DeInitZentavo");
}

const double nan = std::nan("");
const double inf = std::numeric_limits<double>::infinity();

// The modes map the same pins differently. Differential channel 1 is 1.5 - 0.1, written as a
// subtraction so that the expectation carries the same rounding, and channel 3 is NaN because NaN
// minus -inf is NaN. Plain single-ended takes A0, A1, A2, A3 in turn; with the other box the
// channels alternate A0, B0, A1, B1, which brings -inf into view as channel 6.
INSTANTIATE_TEST_SUITE_P(
    InputModes, ReadModes,
    testing::Values(
        // Channel n reads A(n-1) - B(n-1).
        ReadCase{"Differential", {}, {1.5 - 0.1, -1e-7 - 0.30000000000000004, nan, 3}},
        ReadCase{"SingleEndedBnc", {"--single-ended"}, {1.5, -1e-7, nan, 3}},
        ReadCase{"SingleEndedOther",
                 {"--single-ended", "--box", "other"},
                 {1.5, 0.1, -1e-7, 0.30000000000000004, nan, -inf, 3, 0}}),
    RowName());

TEST(Read, TableForPeopleUsesTheLocalesSeparator) {
    // A German locale of its own, as a desktop's LANG=de_DE.UTF-8 has it: the table writes
    // "1,500 V" as the panel does; machine output keeps its '.'.
    CliProcess cli(readConfig);
    // The locale is compiled into the test's own folder and LOCPATH points the C library there, so
    // the result does not depend on which locales the machine has installed.
    const std::string locales = cli.folder();
    // The single quotes let the shell take a folder name with spaces; a name containing a single
    // quote would break the command.
    const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    cli.addEnvironment("LOCPATH=" + locales);
    cli.addEnvironment("LC_ALL=de_DE.UTF-8");
    cli.run({"read", "--single-ended"});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    const auto lines = Lines(cli.output());
    ASSERT_GE(lines.size(), 2U) << cli.output();
    EXPECT_EQ(lines[0], "ANIN1   A0           1,500 V");
    // -1e-7 rounds to zero at three decimals but keeps its sign in the table.
    EXPECT_EQ(lines[1], "ANIN2   A1          -0,000 V");
    // Runs again in the same German environment, so the '.' in the CSV comes from the format and
    // not from a change of locale.
    cli.run({"read", "--single-ended", "--format", "csv"});
    EXPECT_TRUE(Lines(cli.output()).at(1).starts_with("1.5,")) << cli.output();
}

TEST(Read, StopsAfterTheReadingUnderWay) {
    // Twelve readings of a fifth of a second each: Ctrl-C must not wait for all of them.
    CliProcess cli("latency_us = 200000\n");
    cli.start({"read"});
    // Waiting for the first getADV call makes sure the signal lands during the scan, not during
    // start-up.
    ASSERT_TRUE(cli.waitForCalls("getADV", 1));
    cli.sendSignal(SIGINT);
    // A full scan takes 12 x 0.2 s = 2.4 s. One second leaves room for the 0.2 s reading under way
    // and for closing the card, but not for the other eleven readings.
    ASSERT_TRUE(cli.waitForEnd(1.0)) << "SIGINT waited for the whole scan";

    // The process has to end by the signal itself, not with an ordinary exit status, so that a
    // calling shell sees the interruption. The card must still be closed first, and no partial
    // scan may be printed.
    EXPECT_EQ(cli.endSignal(), SIGINT);
    EXPECT_TRUE(cli.output().empty()) << cli.output();
    const auto calls = cli.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "DeInitZentavo");
}

// JSON has no notation for NaN or infinity, so A2 (NaN) and B2 (-inf) both have to appear as null.
TEST(Read, JsonWritesBrokenReadingsAsNull) {
    CliProcess cli(readConfig);
    cli.run({"read", "--single-ended", "--box", "other", "--format", "json"});
    ASSERT_EQ(cli.exitStatus(), 0) << cli.errors();
    const std::string json = cli.output();
    EXPECT_NE(json.find("{\"channel\":1,\"pins\":\"A0\",\"volts\":1.5}"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"channel\":5,\"pins\":\"A2\",\"volts\":null}"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"channel\":6,\"pins\":\"B2\",\"volts\":null}"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"p1\":165}"), std::string::npos) << json;
    // The searches above look at fragments only; this check takes the whole text.
    EXPECT_EQ(StrictJsonProblem(cli.writeFile("read.json", json), false), "");
}

// The lines are applied on top of the byte: 0x0F is 15, D7=1 adds 128 for 143, and d0=0 takes 1
// away for 142. Comparing the complete call list also proves that output 2 is left alone and that
// the port is written once, with no intermediate value. The arguments mix both spellings of an
// option's value, a lower-case line name and a negative number that must not be taken for an
// option.
TEST(Set, WritesOnlyWhatIsNamed) {
    CliProcess cli;
    cli.run({"set", "--aout1", "-2.5", "--p0", "0x0F", "--line", "D7=1", "--line=d0=0"});
    ASSERT_EQ(cli.exitStatus(), 0) << cli.errors();
    const auto calls = cli.calls();
    const std::vector<std::string> expected = {"enableDLLmessages_OstrelInit 0 = 1",
                                               "InitZentavoDevice 0 = 1",
                                               "IsZentavoInitialized = 1",
                                               "putDAVolt 1 -2.5 1",
                                               "SetDigitalPortP0 142",
                                               "DeInitZentavo"};
    EXPECT_EQ(calls, expected);
}

// Looks for single calls instead of the full list, since the order is not the point here.
TEST(Set, TheRangesEndsAreAllowed) {
    CliProcess cli;
    cli.run({"set", "--aout1", "10", "--aout2=-10", "--p0", "255", "--card", "3"});
    ASSERT_EQ(cli.exitStatus(), 0) << cli.errors();
    const auto calls = cli.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "InitZentavoDevice 3 = 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "putDAVolt 1 10 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "putDAVolt 2 -10 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetDigitalPortP0 255"), calls.end());
}

// The message is a fragment to be found anywhere in the error text, so a row pins down only the
// wording that matters to it.
struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// The empty call list is the important part: a mistyped command must not touch the card at all,
// not even to initialise it.
TEST_P(UsageErrors, AreRefusedBeforeTheCardIsOpened) {
    CliProcess cli;
    cli.run(GetParam().arguments);
    EXPECT_EQ(cli.exitStatus(), 2);
    EXPECT_NE(cli.errors().find(GetParam().message), std::string::npos) << cli.errors();
    EXPECT_TRUE(cli.output().empty()) << cli.output();
    EXPECT_TRUE(cli.calls().empty());
}

// Many rows sit just past a limit: 24.001h is 86403600 ms against a maximum of 86400000, 65536 is
// one more than 16 bits hold, and 10001ms is one over ten seconds. Their accepted counterparts are
// in the RangeEnds table where it has one, so a changed limit needs both tables changed.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrors,
    testing::Values(
        UsageCase{"NoSubcommand", {}, "which subcommand?"},
        UsageCase{"UnknownSubcommand", {"write"}, "unknown subcommand 'write'"},
        // What the user typed is shown, not acted on by the terminal: a right-to-left override
        // would turn the rest of the message around, an escape sequence clear the screen.
        UsageCase{"UnknownSubcommandRightToLeft",
                  {"\u202Edaer"},
                  "unknown subcommand '\\u202Edaer': read, log, set, selftest or serve"},
        UsageCase{"UnknownSubcommandTerminalEscape", {"\x1b[2J"}, "unknown subcommand '\\x1B[2J'"},
        UsageCase{
            "HelpForAnInvisibleName", {"--help", "\uFEFFread"}, "no subcommand '\\uFEFFread'"},
        UsageCase{"SubcommandWithAnEscape", {"re\x1b[2Jad"}, "unknown subcommand 're\\x1B[2Jad'"},
        UsageCase{"UnknownOption", {"read", "--fast"}, "unknown option '--fast'"},
        UsageCase{"OutputBeyond10V",
                  {"set", "--aout1", "10.5"},
                  "--aout1 must be a number from -10 to 10 V, not '10.5'"},
        UsageCase{"OutputNotANumber", {"set", "--aout2", "nan"}, "--aout2 must be a number"},
        UsageCase{"OutputWithComma", {"set", "--aout1", "2,5"}, "not '2,5'"},
        UsageCase{"ByteBeyond255", {"set", "--p0", "256"}, "--p0 must be a byte from 0 to 255"},
        UsageCase{"LineWithoutByte", {"set", "--line", "D3=1"}, "--line needs --p0"},
        UsageCase{"LineBeyondD7", {"set", "--p0", "0", "--line", "D8=1"}, "--line must be Dn=0"},
        UsageCase{"NothingToSet", {"set"}, "nothing to set"},
        UsageCase{"BoxWithoutSingleEnded", {"read", "--box", "bnc"}, "--box needs --single-ended"},
        UsageCase{"NegativeInterval", {"log", "--interval", "-1"}, "--interval must be a time"},
        UsageCase{"IntervalBeyondADay",
                  {"log", "--interval", "24.001h"},
                  "--interval must be a time from 0 ms to 86400000 ms"},
        UsageCase{"IntervalInPartsOfAMillisecond", {"log", "--interval", "0.5ms"}, "whole"},
        UsageCase{"IntervalWithUnknownUnit", {"log", "--interval", "2d"}, "not '2d'"},
        UsageCase{"DurationZero", {"log", "--duration", "0min"}, "--duration must be more than 0"},
        UsageCase{"SettleBeyond10s", {"selftest", "--settle", "10001ms"}, "--settle must be"},
        UsageCase{"OptionTwice", {"read", "--card", "1", "--card", "2"}, "--card is given twice"},
        UsageCase{"OptionOfAnotherSubcommand", {"read", "--interval", "5"}, "unknown option"},
        UsageCase{"TableLog", {"log", "--format", "table"}, "--format must be one of csv, jsonl"},
        UsageCase{"CardBeyond16Bits", {"read", "--card", "65536"}, "--card must be a whole"},
        UsageCase{"MissingValue", {"log", "--count"}, "--count needs a value"},
        UsageCase{"StepsTooClose", {"selftest", "--steps", "0,0.05"}, "--steps needs two"},
        // Apart by twice the tolerance exactly: a pin at a fixed level may stray that far.
        UsageCase{"StepsTwoTolerancesApart", {"selftest", "--steps", "0,0.1"}, "--steps needs two"},
        UsageCase{"StepBeyond10V", {"selftest", "--steps", "-11,0"}, "--steps must be a number"}),
    RowName());

struct RangeEndCase {
    std::string name;
    std::vector<std::string> arguments;
    // The simulated card opens under any number: 0, not a usage error.
    int status;
};

class RangeEnds : public testing::TestWithParam<RangeEndCase> {};

// Checks the status alone; what the accepted values do is left to other tests.
TEST_P(RangeEnds, AreTaken) {
    CliProcess cli;
    cli.run(GetParam().arguments);
    EXPECT_EQ(cli.exitStatus(), GetParam().status) << cli.errors();
}

// HelpAsAValue expects 2 because "-h" is consumed as the format and refused as such; treated as a
// request for help it would give 0.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RangeEnds,
    testing::Values(
        RangeEndCase{"LastCard", {"read", "--card", "65535"}, 0},
        // The first scan is at once; a day's interval never comes with --count 1.
        RangeEndCase{"IntervalOfADay", {"log", "--interval", "86400000", "--count", "1"}, 0},
        RangeEndCase{"IntervalOfADayInHours", {"log", "--interval", "24h", "--count", "1"}, 0},
        RangeEndCase{"DurationInMilliseconds", {"log", "--duration", "1ms"}, 0},
        // -h as an option's value is that value, not a request for help.
        RangeEndCase{"HelpAsAValue", {"read", "--format", "-h"}, 2},
        RangeEndCase{"RepeatedLine", {"set", "--p0", "0", "--line", "D0=1", "--line", "D1=1"}, 0}),
    RowName());

TEST(Output, DashIsStandardOutput) {
    CliProcess cli;
    cli.run({"log", "--count", "2", "--output", "-"});
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    // Three lines are the CSV header and two scans. If "-" were taken as a file name, nothing
    // would arrive here.
    EXPECT_EQ(Lines(cli.output()).size(), 3U) << cli.output();
}

TEST(Help, EverySubcommandHasOne) {
    // The loop variable is a std::string so that it can be joined to the "Usage:" text below.
    for (const std::string subcommand : {"read", "log", "set", "selftest"}) {
        CliProcess cli;
        cli.run({subcommand, "--help"});
        EXPECT_EQ(cli.exitStatus(), 0);
        EXPECT_TRUE(cli.output().starts_with("Usage: zentavo-cli " + subcommand)) << cli.output();
        EXPECT_TRUE(cli.calls().empty());
    }
    CliProcess cli;
    cli.run({"--help"});
    EXPECT_EQ(cli.exitStatus(), 0);
    EXPECT_NE(cli.output().find("Exit status:"), std::string::npos);
}

struct OpenFailureCase {
    std::string name;
    std::string simConfig;
    std::string message;
};

class OpenFailures : public testing::TestWithParam<OpenFailureCase> {};

// Each subcommand gets a fresh process and the same broken card, so all three must report the
// failure alike and print no data.
TEST_P(OpenFailures, SayWhyWithStatus3) {
    for (const std::string subcommand : {"read", "log", "selftest"}) {
        CliProcess cli(GetParam().simConfig);
        cli.run({subcommand});
        EXPECT_EQ(cli.exitStatus(), 3) << subcommand;
        EXPECT_NE(cli.errors().find(GetParam().message), std::string::npos)
            << subcommand << ": " << cli.errors();
        EXPECT_TRUE(cli.output().empty()) << subcommand << ": " << cli.output();
        // The device module's rule: what InitZentavoDevice was called for is closed again.
        const auto calls = cli.calls();
        // Matched by prefix, because a recorded call also carries its arguments and result, as in
        // "InitZentavoDevice 0 = 1".
        const bool initCalled = std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.starts_with("InitZentavoDevice");
        });
        // Holds in both directions: if InitZentavoDevice was called, DeInitZentavo must come last,
        // and if it was not, DeInitZentavo must not be the last call. An empty call list counts as
        // not closed, which is right when opening stopped before that call.
        EXPECT_EQ(!calls.empty() && calls.back() == "DeInitZentavo", initCalled) << subcommand;
    }
}

// Each row breaks a different stage of opening: loading the driver, finding the card, and the card
// becoming ready.
INSTANTIATE_TEST_SUITE_P(
    Cards, OpenFailures,
    testing::Values(OpenFailureCase{"DriverMissing", "driver = missing\n", "driver did not load"},
                    OpenFailureCase{"DeviceMissing", "device = missing\n", "card 0 was not found"},
                    OpenFailureCase{"NotReady", "device = not-ready\n", "card 0 is not ready"}),
    RowName());

} // namespace
