// The trace recorder: which file the environment makes it write, and the time it stamps.
#include "devicelib/trace/TraceRecorder.h"
#include "NamedRow.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace zentavo;

// Points a TraceRecorder at files in a temporary folder through environment variables and reads
// back what it wrote. The variables belong to the whole process, so the fixture clears both around
// each test, and a test sets them before it makes its recorder. One group checks which file is
// written, the other test checks the time stamps.
class TraceRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        // Values inherited from the shell that runs the tests would otherwise choose the file.
        unsetenv("ZENTAVO_TRACE");
        unsetenv("ZENTAVO_SIM_TRACE");
        ASSERT_TRUE(m_folder.IsValid());
        m_tracePath = m_folder.FilePath("trace.txt");
        m_simTracePath = m_folder.FilePath("sim-trace.txt");
    }
    // Runs even when a test body stops at a failed assertion, so no path leaks into the next test.
    void TearDown() override {
        unsetenv("ZENTAVO_TRACE");
        unsetenv("ZENTAVO_SIM_TRACE");
    }

    // Empty when there is no such file.
    static std::optional<std::string> FileText(const std::string& path) {
        std::ifstream file(path);
        if (!file) {
            // Keeps a missing file apart from an existing empty one, which gives an empty string.
            return std::nullopt;
        }
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TemporaryFolder m_folder;
    std::string m_tracePath;
    std::string m_simTracePath;
};

// None means that neither file may come into being, not that one is left empty.
enum class Receiver { None, Trace, SimTrace };

// Which variables name a file; how empty values count is TracePathVariables' table.
struct RecorderCase {
    const char* name;
    bool trace;
    bool simTrace;
    Receiver expected;
};

class TraceRecorderFile : public TraceRecorderTest,
                          public testing::WithParamInterface<RecorderCase> {};

TEST_P(TraceRecorderFile, IsTheOneTheEnvironmentNames) {
    const auto& param = GetParam();
    if (param.trace) {
        setenv("ZENTAVO_TRACE", m_tracePath.c_str(), 1);
    }
    if (param.simTrace) {
        setenv("ZENTAVO_SIM_TRACE", m_simTracePath.c_str(), 1);
    }

    // The capture spans both making the recorder and recording, so a message from either step
    // would be seen.
    testing::internal::CaptureStderr();
    TraceRecorder recorder;
    recorder.RecordAt(3, {"GetUDC", {}, "5"});
    const std::string errors = testing::internal::GetCapturedStderr();

    // Being an optional, it compares directly with FileText's result, and the file not chosen must
    // be absent. With both variables set, only the trace file exists.
    const std::optional<std::string> line = "3 GetUDC = 5\n";
    EXPECT_EQ(FileText(m_tracePath), param.expected == Receiver::Trace ? line : std::nullopt);
    EXPECT_EQ(FileText(m_simTracePath), param.expected == Receiver::SimTrace ? line : std::nullopt);
    EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Environment, TraceRecorderFile,
    testing::Values(RecorderCase{"Neither", false, false, Receiver::None},
                    RecorderCase{"Trace", true, false, Receiver::Trace},
                    RecorderCase{"OlderSimTrace", false, true, Receiver::SimTrace},
                    RecorderCase{"TraceWinsOverSimTrace", true, true, Receiver::Trace}),
    RowName());

// The card is made at the first call, long after load; its times must still count from load.
TEST_F(TraceRecorderTest, StampsEachCallWithTheTimeSinceLoadNotSinceItWasMade) {
    setenv("ZENTAVO_TRACE", m_tracePath.c_str(), 1);
    const std::int64_t beforeMade = MillisecondsSinceLoad();
    // Separates load time from the making of the recorder. If beforeMade is 5, the stamp must be
    // at least 35, while a clock started by the recorder would give about 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    TraceRecorder recorder;
    recorder.Record({"IsZentavoInitialized", {}, "1"});
    const std::int64_t afterRecorded = MillisecondsSinceLoad();
    // This time is earlier than the one just recorded, yet the line must come second: lines stay
    // in the order of the calls.
    recorder.RecordAt(beforeMade, {"getADV", {"1", "0xF0"}, "0.5"});

    // The recorder is still alive here, so its lines must reach the file without waiting for its
    // destructor.
    const auto text = FileText(m_tracePath);
    ASSERT_TRUE(text);
    std::istringstream lines(*text);
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    const auto recorded = ParseTraceLine(first);
    ASSERT_TRUE(recorded) << first;
    EXPECT_EQ(recorded->call.Text(), "IsZentavoInitialized = 1");
    EXPECT_GE(recorded->milliseconds, beforeMade + 30);
    EXPECT_LE(recorded->milliseconds, afterRecorded);
    EXPECT_EQ(second, std::to_string(beforeMade) + " getADV 1 0xF0 = 0.5")
        << "RecordAt keeps the time it is given";
}

} // namespace
