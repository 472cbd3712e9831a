// zentavo-cli started with standard output or error closed: nothing it writes lands elsewhere.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct ClosedOutputCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const ClosedOutputCase& row, std::ostream* out) {
    *out << row.name;
}

class ClosedStandardOutput : public testing::TestWithParam<ClosedOutputCase> {};

// `zentavo-cli read >&-`: the trace would be opened as descriptor 1 and get the table.
TEST_P(ClosedStandardOutput, FailsWithStatus4AndWritesNothingElsewhere) {
    CliProcess cli;
    cli.run(GetParam().arguments, StandardOutput::Closed);

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_TRUE(cli.errors().starts_with("zentavo-cli: ")) << cli.errors();
    EXPECT_NE(cli.errors().find("standard output: closed when the program started"),
              std::string::npos)
        << cli.errors();
    for (const auto& call : cli.calls()) {
        EXPECT_EQ(call.find_first_of(",:{\""), std::string::npos) << "not a trace line: " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, ClosedStandardOutput,
    testing::Values(ClosedOutputCase{"Read", {"read"}},
                    ClosedOutputCase{"ReadJson", {"read", "--format", "json"}},
                    ClosedOutputCase{"Log", {"log", "--count", "2", "--interval", "0"}},
                    ClosedOutputCase{"Help", {"--help"}}),
    [](const testing::TestParamInfo<ClosedOutputCase>& info) { return info.param.name; });

// `zentavo-cli log --output run.csv 2>&-`: the CSV would be opened as descriptor 2 and get the
// card's configuration message.
TEST(ClosedStandardError, LeavesTheOutputFileToTheRows) {
    CliProcess cli("vcc = five\n");
    const std::string path = cli.folder() + "/run.csv";
    cli.closeStandardError();
    cli.run({"log", "--count", "2", "--interval", "0", "--output", path});

    EXPECT_EQ(cli.exitStatus(), 0);
    std::ifstream file(path, std::ios::binary);
    const auto rows = Lines(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_TRUE(rows[0].starts_with("time,seconds,")) << rows[0];
    EXPECT_EQ(cli.calls().back(), "DeInitZentavo");
}

// The descriptor it was started without is taken up again at once, so nothing the program opens
// later, its own wake pipe included, can end up as descriptor 2 and be written to as the log.
TEST(ClosedStandardError, IsReopenedOnDevNull) {
    CliProcess cli;
    cli.closeStandardError();
    cli.start({"log", "--interval", "100"});
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 1));

    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(cli.processId()) + "/fd/2";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    cli.sendSignal(SIGTERM);
    ASSERT_TRUE(cli.waitForEnd());

    ASSERT_GT(length, 0) << "descriptor 2 is not open";
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), "/dev/null");
}

} // namespace
