// zentavo-cli selftest on the simulated card with faults put into its wiring: verdict and cause.
#include "CliProcess.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

// A FAIL line expected in the report: it starts and ends with these.
struct ExpectedFailure {
    std::string start;
    std::string end;
};

// One simulated fault: simConfig holds the card's configuration lines and failures the FAIL lines
// they must produce. The number of entries is compared too, so a fault that also upsets a
// differential pair needs an entry for the pair.
struct SelfTestCase {
    std::string name;
    std::string simConfig;
    std::vector<ExpectedFailure> failures;
};

// The loopback box has 24 pins, two differential pairs in use and eight P1 lines.
constexpr int loopbackBoxLines = 34;

// Picks the lines that carry one verdict and returns them without it, in report order. The two
// spaces after the verdict belong to the prefix, so "PASS  A3-B3 reads output 1" comes back as
// "A3-B3 reads output 1" and a caller can match from the line's name on.
std::vector<std::string> ReportLines(const std::string& output, const std::string& verdict) {
    std::vector<std::string> lines;
    for (const auto& line : Lines(output)) {
        if (line.starts_with(verdict + "  ")) {
            lines.push_back(line.substr(verdict.size() + 2));
        }
    }
    return lines;
}

class SelfTestVerdicts : public testing::TestWithParam<SelfTestCase> {};

TEST_P(SelfTestVerdicts, NamesEachFaultAndItsCause) {
    const auto& testCase = GetParam();
    CliProcess cli(testCase.simConfig);
    cli.run({"selftest"});

    EXPECT_EQ(cli.exitStatus(), testCase.failures.empty() ? 0 : 1) << cli.errors();
    const auto failed = ReportLines(cli.output(), "FAIL");
    const auto passed = ReportLines(cli.output(), "PASS");
    // A failure takes the place of a pass and adds no line: the eight stuck P1 lines leave 26
    // passes, and 8 + 26 is again 34. A line dropped or judged twice would show in this sum.
    EXPECT_EQ(failed.size() + passed.size(), loopbackBoxLines) << cli.output();
    ASSERT_EQ(failed.size(), testCase.failures.size()) << cli.output();
    for (const auto& expected : testCase.failures) {
        // The FAIL lines may come in another order than the entries. The middle of a line is left
        // open for values that depend on the run, such as how far a noisy pair strays.
        const bool found = std::any_of(failed.begin(), failed.end(), [&](const std::string& line) {
            return line.starts_with(expected.start) && line.ends_with(expected.end);
        });
        EXPECT_TRUE(found) << "no FAIL line '" << expected.start << "...' '..." << expected.end
                           << "' in\n"
                           << cli.output();
    }

    // Whatever it found, it leaves the outputs as the panel starts them and closes the card.
    EXPECT_NE(cli.output().find("output 1 and output 2 at 0 V, P0 = 255"), std::string::npos);
    const auto calls = cli.calls();
    // The last four calls are compared as one block, so both their order and their being last
    // count: outputs to 0 V, P0 to 255, then the card closed. The size check has to come first, as
    // calls.end() - 4 would be out of range on a shorter list.
    ASSERT_GE(calls.size(), 4U);
    const std::vector<std::string> ending(calls.end() - 4, calls.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"putDAVolt 1 0 1", "putDAVolt 2 0 1",
                                                "SetDigitalPortP0 255", "DeInitZentavo"}));
}

const std::string sameOutput1 = ": as A0 above";

// In StuckLines 170 is 10101010 in binary, so the even lines D0 to D6 stay at 0 and the odd ones
// at 1. A hum of 0.02 stays under the 0.050 V tolerance and one of 1 exceeds it; even then B0
// passes, as a pin on no output may move on its own, and the pair is the one failure.
// ShortToAnOutput and WireOnTheWrongPin differ in A0: while it still follows output 1 the extra
// pin is a short, and once it is dead the extra pin has its wire.
INSTANTIATE_TEST_SUITE_P(
    FaultsInTheBox, SelfTestVerdicts,
    testing::Values(
        SelfTestCase{"Healthy", "", {}},
        SelfTestCase{"OpenWire",
                     "a0 = 0\n",
                     {{"A0 does not follow output 1: reads 0.000 V at every step: open wire?", ""},
                      {"A0-B0 ", sameOutput1}}},
        SelfTestCase{"SwappedOutputs",
                     "a0 = aout2\na1 = aout1\n",
                     {{"A0 follows output 2, not output 1: outputs swapped?", ""},
                      {"A1 follows output 1, not output 2: outputs swapped?", ""},
                      {"A0-B0 ", sameOutput1},
                      {"A1-B1 ", ": as A1 above"}}},
        SelfTestCase{"StuckLines",
                     "p1 = 170\n",
                     {{"P1 line D0 stays at 0: stuck low", ""},
                      {"P1 line D1 stays at 1: stuck high or shorted", ""},
                      {"P1 line D2 stays at 0: stuck low", ""},
                      {"P1 line D3 stays at 1: stuck high or shorted", ""},
                      {"P1 line D4 stays at 0: stuck low", ""},
                      {"P1 line D5 stays at 1: stuck high or shorted", ""},
                      {"P1 line D6 stays at 0: stuck low", ""},
                      {"P1 line D7 stays at 1: stuck high or shorted", ""}}},
        SelfTestCase{"ShortToAnOutput",
                     "a5 = aout1\n",
                     {{"A5 follows output 1, wired to no output: short to A0?", ""}}},
        SelfTestCase{"WireOnTheWrongPin",
                     "a0 = 0\na7 = aout1\n",
                     {{"A0 does not follow output 1: reads 0.000 V at every step: its wire is "
                       "on A7?",
                       ""},
                      {"A7 follows output 1, wired to no output: the wire meant for A0?", ""},
                      {"A0-B0 ", sameOutput1}}},
        // The minus side of pair 1 carries a hum: the differential reading strays from output 1.
        SelfTestCase{"NoiseWithinTolerance", "b0 = sine 0.02 37\n", {}},
        SelfTestCase{"NoiseBeyondTolerance",
                     "b0 = sine 1 37\n",
                     {{"A0-B0 strays up to ", "V from output 1 (tolerance 0.050 V): a noisy "
                                              "input or a loose contact?"}}},
        SelfTestCase{"BrokenInput",
                     "a0 = nan\n",
                     {{"A0 reads nan at output 1 = -9 V: a broken input or converter?", ""},
                      {"A0-B0 reads nan at output 1 = -9 V: a broken input or converter?", ""}}},
        SelfTestCase{"WiredToAnotherSignal",
                     "a1 = 1\n",
                     {{"A1 does not follow output 2: reads 1.000 V at every step: wired to "
                       "another signal?",
                       ""},
                      {"A1-B1 ", ": as A1 above"}}}),
    RowName());

TEST(SelfTestWiring, FileDescribesAnotherBox) {
    // A box with output 1 on A3 and output 2 on the minus input B3, P1 not wired.
    CliProcess cli("a0 = 0\na1 = 0\na3 = aout1\nb3 = aout2\np1 = 0\n");
    // The file replaces the loopback wiring: A0 and A1 aren't named here, and their steady 0 V has
    // to pass as pins on no output. With no p1 line the eight digital lines aren't judged, so P1
    // staying at 0 does no harm.
    const auto wiring = cli.writeFile("box.wiring", "# the other box\na3 = aout1\nb3 = aout2\n");
    cli.run({"selftest", "--wiring", wiring, "--steps", "-4,4", "--tolerance", "0.01"});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.output() << cli.errors();
    const auto passed = ReportLines(cli.output(), "PASS");
    // 24 pins and the one pair in use; no P1 lines.
    EXPECT_EQ(passed.size(), 25U) << cli.output();
    // Both pins of this pair are wired, so neither output alone is the expected value. With output
    // 1 at 4 V and output 2 at 0 V the pair reads 4 V, and with the two exchanged it reads -4 V.
    EXPECT_NE(cli.output().find("PASS  A3-B3 reads output 1 minus output 2"), std::string::npos)
        << cli.output();
}

TEST(SelfTestWiring, UncheckedPinsAreLeftOut) {
    // A card library with no channel for A4 reads NaN there; the box leaves it alone.
    CliProcess cli("a4 = nan\n");
    // Marking A4 unchecked differs from leaving it out: an unnamed pin is still judged as one on
    // no output. The p1 line is needed to keep the eight P1 lines in the count.
    const auto wiring =
        cli.writeFile("box.wiring", "a0 = aout1\na1 = aout2\na4 = unchecked\np1 = loopback\n");
    cli.run({"selftest", "--wiring", wiring});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.output();
    EXPECT_EQ(ReportLines(cli.output(), "PASS").size(), loopbackBoxLines - 1U) << cli.output();
    EXPECT_EQ(cli.output().find("A4 "), std::string::npos) << cli.output();
}

TEST(SelfTestWiring, MismatchedFileFails) {
    // The card's box is the loopback box; the file claims output 1 on A3 and a P1 loopback.
    CliProcess cli("p1 = 0\n");
    // A0 still gets output 1 from the card, but the file doesn't name it, so it counts as a pin on
    // no output that follows one. A3 is named and doesn't move. Taken together, the two pins give
    // the cause looked for below.
    const auto wiring = cli.writeFile("box.wiring", "a3 = aout1\np1 = loopback\n");
    cli.run({"selftest", "--wiring", wiring, "--format", "json"});

    EXPECT_EQ(cli.exitStatus(), 1);
    const std::string report = cli.output();
    EXPECT_NE(report.find("\"passed\":false"), std::string::npos) << report;
    EXPECT_NE(report.find("\"text\":\"A0 follows output 1, wired to no output\",\"cause\":\"the "
                          "wire meant for A3?\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"line\":\"A3\",\"expected\":\"output 1\",\"verdict\":\"FAIL\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"text\":\"P1 line D3 stays at 0\""), std::string::npos) << report;
}

struct BadWiringCase {
    std::string name;
    std::string contents;
    // Each expected on standard error after "FILE:".
    std::vector<std::string> messages;
};

class SelfTestBadWiring : public testing::TestWithParam<BadWiringCase> {};

TEST_P(SelfTestBadWiring, IsRefusedBeforeTheCardIsOpened) {
    CliProcess cli;
    const auto wiring = cli.writeFile("box.wiring", GetParam().contents);
    cli.run({"selftest", "--wiring", wiring});

    EXPECT_EQ(cli.exitStatus(), 2);
    for (const auto& message : GetParam().messages) {
        EXPECT_NE(cli.errors().find(wiring + ":" + message), std::string::npos) << cli.errors();
    }
    EXPECT_TRUE(cli.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SelfTestBadWiring,
    testing::Values(
        // A pin the card lacks gets the card configuration's own message.
        BadWiringCase{"BadLines",
                      "a0 = aout1\na12 = aout2\nb1 = output2\n",
                      {"2: no input pin 'a12' (pins are 0 to 11)",
                       "3: b1 must be aout1, aout2, none or unchecked, not 'output2'"}},
        BadWiringCase{
            "KeyTwice", "a0 = aout1\nb0 = none\na0 = aout2\n", {"3: 'a0' is given a second time"}},
        BadWiringCase{"Empty", "", {"1: the wiring names no pin"}},
        BadWiringCase{
            "OnlyCommentsAndP1", "# cut here\np1 = loopback\n", {"1: the wiring names no pin"}}),
    RowName{});

TEST(SelfTestWiring, PairWithAnUncheckedPinIsNotJudged) {
    // The simulated box has nothing on A2: judged, A2-B2 would fail.
    CliProcess cli;
    // A2 is judged as a pin on no output while B2 isn't judged at all. The pair then has one side
    // nobody vouches for, so it has to be dropped together with B2, and A2 has to keep its line.
    const auto wiring =
        cli.writeFile("box.wiring", "a0 = aout1\na1 = aout2\na2 = none\nb2 = unchecked\n");
    cli.run({"selftest", "--wiring", wiring});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.output();
    EXPECT_EQ(cli.output().find("A2-B2"), std::string::npos) << cli.output();
    EXPECT_EQ(cli.output().find(" B2 "), std::string::npos) << cli.output();
    EXPECT_NE(cli.output().find("PASS  A2 "), std::string::npos) << cli.output();
}

class SelfTestStopReports : public testing::TestWithParam<std::string> {};

TEST_P(SelfTestStopReports, EveryLineJudgedBeforeTheStop) {
    // Stopped during the walk over P0: the analog lines are judged and already out.
    CliProcess cli;
    cli.start({"selftest", "--settle", "100", "--format", GetParam()});
    // The third write to P0 proves that the walk is under way, and the long settle leaves it
    // unfinished when the signal arrives. Signalling sooner could stop the analog steps, and lines
    // expected below would be missing.
    ASSERT_TRUE(cli.waitForCalls("SetDigitalPortP0", 3));
    cli.sendSignal(SIGTERM);
    ASSERT_TRUE(cli.waitForEnd());

    EXPECT_EQ(cli.endSignal(), SIGTERM);
    const std::string report = cli.output();
    if (GetParam() == "json") {
        EXPECT_EQ(StrictJsonProblem(cli.writeFile("report.json", report), false), "");
        EXPECT_NE(report.find("\"line\":\"A0-B0\",\"expected\":\"output 1\",\"verdict\":\"PASS\""),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("\"passed\":false,\"stopped\":\"SIGTERM\""), std::string::npos)
            << report;
        EXPECT_EQ(report.find("P1 line"), std::string::npos) << report;
    } else {
        // 34 less the eight P1 lines leaves 26: the 24 pins and the two pairs.
        EXPECT_EQ(ReportLines(report, "PASS").size(), loopbackBoxLines - 8) << report;
        EXPECT_NE(report.find("Stopped by SIGTERM before every line was checked.\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("output 1 and output 2 at 0 V, P0 = 255"), std::string::npos);
    }
    const auto calls = cli.calls();
    ASSERT_GE(calls.size(), 4U);
    const std::vector<std::string> ending(calls.end() - 4, calls.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"putDAVolt 1 0 1", "putDAVolt 2 0 1",
                                                "SetDigitalPortP0 255", "DeInitZentavo"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, SelfTestStopReports, testing::Values("table", "json"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST(SelfTestReport, StreamsEachPartAsItIsJudged) {
    // While P0 is still being walked, the heading and the analog lines are out already.
    CliProcess cli;
    cli.start({"selftest", "--settle", "100"});
    ASSERT_TRUE(cli.waitForCalls("SetDigitalPortP0", 3));
    // Taken before the wait for the end; read after it, the output would be complete and say
    // nothing about when each part was written.
    const std::string soFar = cli.output();
    ASSERT_TRUE(cli.waitForEnd());

    EXPECT_TRUE(soFar.starts_with("Self-test of card 0")) << soFar;
    EXPECT_EQ(ReportLines(soFar, "PASS").size(), loopbackBoxLines - 8) << soFar;
    EXPECT_EQ(ReportLines(cli.output(), "PASS").size(), loopbackBoxLines) << cli.output();
}

TEST(SelfTestReport, JsonIsValidForAWiringPathThatIsNotUtf8) {
    CliProcess cli;
    // 0xE9 opens a three-byte UTF-8 sequence that 0xFF can't continue, so both bytes are invalid
    // and are replaced one by one, which gives two U+FFFD in the report.
    const auto wiring = cli.writeFile("box-\xE9\xFF.wiring", "a0 = aout1\na1 = aout2\n");
    cli.run({"selftest", "--wiring", wiring, "--format", "json"});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    EXPECT_EQ(StrictJsonProblem(cli.writeFile("report.json", cli.output()), false), "");
    // Each byte that is no UTF-8 becomes U+FFFD.
    EXPECT_NE(cli.output().find("box-\xEF\xBF\xBD\xEF\xBF\xBD.wiring\""), std::string::npos)
        << cli.output();
}

TEST(SelfTestReport, UnwritableReportEndsBeforeMeasuringAndRestoresOutputs) {
    // The heading can't be written: no reading is taken for a report nobody gets.
    CliProcess cli;
    // Writing to /dev/full fails with ENOSPC, the error named in the message below, so no disk has
    // to be filled. The card is open by then, which is why its outputs still have to be put back.
    cli.run({"selftest"}, StandardOutput::DevFull);

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_NE(cli.errors().find("standard output: No space left on device"), std::string::npos)
        << cli.errors();
    const auto calls = cli.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("getADV"); }),
              0);
    ASSERT_GE(calls.size(), 4U);
    const std::vector<std::string> ending(calls.end() - 4, calls.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"putDAVolt 1 0 1", "putDAVolt 2 0 1",
                                                "SetDigitalPortP0 255", "DeInitZentavo"}));
}

class SelfTestStop : public testing::TestWithParam<int> {};

TEST_P(SelfTestStop, AfterTheReadingUnderWayRestoresOutputsAndClosesTheCard) {
    // Slow readings, a tenth of a second each: a whole step would take 3.6 s more.
    CliProcess cli("latency_us = 100000\n");
    cli.start({"selftest"});
    ASSERT_TRUE(cli.waitForCalls("getADV", 2));
    cli.sendSignal(GetParam());
    // 3.6 s is 36 readings of 0.1 s. The limit of 1.5 s leaves room for the reading under way and
    // the closing calls but is too short for the step to finish, so a program that looked for the
    // signal between steps alone would fail here.
    ASSERT_TRUE(cli.waitForEnd(1.5)) << "the stop waited for more than the reading under way";

    EXPECT_EQ(cli.endSignal(), GetParam());
    EXPECT_NE(cli.errors().find(std::string("stopped by SIG") + sigabbrev_np(GetParam())),
              std::string::npos)
        << cli.errors();
    const auto calls = cli.calls();
    ASSERT_GE(calls.size(), 4U);
    const std::vector<std::string> ending(calls.end() - 4, calls.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"putDAVolt 1 0 1", "putDAVolt 2 0 1",
                                                "SetDigitalPortP0 255", "DeInitZentavo"}));
}

// The usual stop, and two whose default ends a program that the first version let through.
INSTANTIATE_TEST_SUITE_P(Signals, SelfTestStop, testing::Values(SIGTERM, SIGALRM, SIGUSR1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

} // namespace
