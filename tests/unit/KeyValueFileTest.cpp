// The shared key = value reader: which files it refuses, how many messages it gives, and in
// which order, with a device library's keys stood in for by a test's own.
#include "common/KeyValueFile.h"
#include "NamedRow.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zentavo;

// What the reader did, in order: "apply KEY=VALUE" or "report MESSAGE".
struct Events {
    // One list for both kinds of event, so that a test sees how settings and messages follow each
    // other and not just how many there were.
    std::vector<std::string> log;

    ApplySetting Apply() {
        // Captures this, so the Events object must outlive the function returned.
        return [this](std::string_view key, std::string_view value) -> ConfigProblem {
            // The returned text becomes the end of the reader's message, after the file and the
            // line number.
            if (key != "known") {
                return "unknown key";
            }
            log.push_back("apply " + std::string(key) + "=" + std::string(value));
            return std::nullopt;
        };
    }
    ReportConfigMessage Report() {
        return [this](const std::string& message) { log.push_back("report " + message); };
    }
};

class KeyValueFileTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }

    std::string Path(const std::string& name) { return m_folder.FilePath(name); }

    // The reader's events, or a failure if it has not returned within a few seconds (a read
    // that blocks would otherwise hang the whole test program).
    std::vector<std::string> ReadWithin(const std::string& path) {
        // Shared with the thread, because after a timeout this function returns while the reader
        // may still be using the log and the promise.
        auto events = std::make_shared<Events>();
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // Detached, since joining a reader that blocks would bring back the very wait the timeout
        // avoids. The path is captured by copy for the same reason as the shared pointers.
        std::thread([events, done, path] {
            ReadKeyValueFile(path, events->Apply(), events->Report());
            done->set_value();
        }).detach();
        if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "reading " << path << " blocks";
            return {};
        }
        // Read only once the promise is fulfilled, which puts the thread's writes to the log
        // before this access.
        return events->log;
    }

    TemporaryFolder m_folder;
};

TEST_F(KeyValueFileTest, AppliesAndReportsAsTheLinesCome) {
    const std::string path = Path("device.conf");
    // The temporary stream closes at the end of the statement, so the whole text is in the file
    // before it is read.
    std::ofstream(path) << "known = 1\nbogus = 2\n# note\n\nknown = 3\n";

    // The bad second line does not stop the ones after it, and the note and the empty line leave
    // no event.
    EXPECT_EQ(ReadWithin(path), (std::vector<std::string>{
                                    "apply known=1",
                                    "report " + path + ":2: unknown key",
                                    "apply known=3",
                                }));
}

// The file's name is shown as every message shows what the user gave: a right-to-left override
// in it would turn the rest of the message around on a terminal.
TEST_F(KeyValueFileTest, NamesTheFileEscaped) {
    // Two literals, because the f would otherwise be taken as a further hex digit of \xAE.
    const std::string path = Path("\xE2\x80\xAE"
                                  "fnoc.device");
    std::ofstream(path) << "bogus = 2\n";

    EXPECT_EQ(ReadWithin(path), (std::vector<std::string>{
                                    "report " + Path("\\u202Efnoc.device") + ":1: unknown key",
                                }));
}

TEST_F(KeyValueFileTest, RefusesAFifoWithoutWaitingForAWriter) {
    const std::string path = Path("fifo");
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);

    EXPECT_EQ(ReadWithin(path),
              std::vector<std::string>{"report " + path + ": not a regular file"});
}

TEST_F(KeyValueFileTest, RefusesADeviceThatNeverEnds) {
    EXPECT_EQ(ReadWithin("/dev/zero"),
              std::vector<std::string>{"report /dev/zero: not a regular file"});
}

TEST_F(KeyValueFileTest, RefusesAFileLargerThanTheLimit) {
    const std::string path = Path("huge.conf");
    // Sparse: the size is what counts, not what is written.
    std::ofstream(path) << "known = 1\n";
    ASSERT_EQ(truncate(path.c_str(), maxConfigFileBytes + 1), 0);

    // No "apply" before the message: the file is refused before its good first line takes effect.
    EXPECT_EQ(ReadWithin(path),
              std::vector<std::string>{"report " + path + ": larger than 1048576 bytes"});
}

TEST_F(KeyValueFileTest, ReadsAFileOfExactlyTheLimit) {
    const std::string path = Path("full.conf");
    std::string text = "known = 1\n";
    // The padding consists of empty lines, which leave no events of their own.
    text.resize(maxConfigFileBytes, '\n');
    std::ofstream(path) << text;

    EXPECT_EQ(ReadWithin(path), std::vector<std::string>{"apply known=1"});
}

TEST_F(KeyValueFileTest, ReportsAMissingFile) {
    const std::string path = m_folder.FilePath("missing.conf");

    EXPECT_EQ(ReadWithin(path), std::vector<std::string>{
                                    "report " + path + ": cannot read: No such file or directory"});
}

struct CapCase {
    const char* name;
    int badLines;
    // The cap is 20 messages, and the summary comes on top: 21 bad lines give 20 messages and one
    // summary, and so do 5000.
    int expectedReports;
    const char* summary;
};

class MessageCap : public testing::TestWithParam<CapCase> {};

TEST_P(MessageCap, EndsWithOneLineCountingTheRest) {
    const auto& param = GetParam();
    std::string text;
    for (int i = 0; i < param.badLines; ++i) {
        text += "bogus = " + std::to_string(i) + "\nknown = " + std::to_string(i) + "\n";
    }
    Events events;
    std::vector<std::string> reports;

    // Messages go to a list of their own, which leaves only applied settings in events.log for the
    // count at the end.
    ParseKeyValueText(text, "bad.conf", events.Apply(),
                      [&](const std::string& message) { reports.push_back(message); });

    // Fatal, because the checks below index into the reports.
    ASSERT_EQ(static_cast<int>(reports.size()), param.expectedReports);
    if (param.badLines > 0) {
        EXPECT_EQ(reports.front(), "bad.conf:1: unknown key");
    }
    if (param.summary != nullptr) {
        EXPECT_EQ(reports[maxConfigMessages - 1],
                  "bad.conf:" + std::to_string(2 * maxConfigMessages - 1) + ": unknown key");
        EXPECT_EQ(reports.back(), param.summary);
    }
    EXPECT_EQ(static_cast<int>(events.log.size()), param.badLines) << "every good line applies";
}

INSTANTIATE_TEST_SUITE_P(
    BadLines, MessageCap,
    testing::Values(CapCase{"None", 0, 0, nullptr}, CapCase{"UpToTheCap", 20, 20, nullptr},
                    CapCase{"OneMore", 21, 21, "bad.conf: 1 more lines ignored"},
                    CapCase{"Thousands", 5000, 21, "bad.conf: 4980 more lines ignored"}),
    RowName());

TEST(ByteOrderMark, IsSkippedOnlyAtTheStart) {
    Events events;

    ParseKeyValueText("\xEF\xBB\xBFknown = 1\n\xEF\xBB\xBFknown = 2\n", "bom.conf", events.Apply(),
                      events.Report());

    // On the second line the mark stays part of the key, which then no longer equals "known".
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"apply known=1", "report bom.conf:2: unknown key"}));
}

} // namespace
