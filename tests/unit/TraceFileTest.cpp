// The trace file: appended one whole line at a time, and named by the environment.
#include "devicelib/trace/TraceFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zentavo;

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class TraceFileTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/TraceFileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
        m_path = m_directory + "/trace.txt";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        rmdir(m_directory.c_str());
    }

    std::string m_directory;
    std::string m_path;
};

TEST_F(TraceFileTest, AppendsEachLineAtOnce) {
    std::ofstream(m_path) << "earlier run\n";

    TraceFile trace(m_path);
    ASSERT_TRUE(trace.IsOpen());
    trace.Write({0, {"GetUDC", {}, "5"}});
    EXPECT_EQ(FileText(m_path), "earlier run\n0 GetUDC = 5\n");
    trace.Write({1, {"DeInitZentavo", {}, std::nullopt}});
    EXPECT_EQ(FileText(m_path), "earlier run\n0 GetUDC = 5\n1 DeInitZentavo\n");
}

TEST_F(TraceFileTest, IsCreatedReadableForAll) {
    const mode_t previous = umask(0);
    {
        TraceFile trace(m_path);
        EXPECT_TRUE(trace.IsOpen());
    }
    umask(previous);

    struct stat status {};
    ASSERT_EQ(stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(TraceFileTest, ThatCannotBeOpenedIsReportedOnceAndWritesNothing) {
    const std::string unreachable = m_directory + "/no-such-folder/trace.txt";

    testing::internal::CaptureStderr();
    TraceFile trace(unreachable);
    trace.Write({0, {"GetUDC", {}, "5"}});
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(trace.IsOpen());
    EXPECT_EQ(errors, unreachable + ": cannot open trace file: No such file or directory\n");
}

TEST_F(TraceFileTest, ThatIsAFifoWithoutReaderIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0);

    testing::internal::CaptureStderr();
    auto opened = std::async(std::launch::async, [this] { return TraceFile(m_path).IsOpen(); });
    const bool returned = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) {
        // Let the blocked open finish so that the test program can end.
        std::ifstream reader(m_path);
    }
    const std::string errors = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(returned) << "opening the FIFO blocks";
    EXPECT_FALSE(opened.get());
    EXPECT_EQ(errors, m_path + ": cannot open trace file: No such device or address\n");
}

TEST_F(TraceFileTest, ThatFillsTheDiskIsReportedOnceAndDropped) {
    testing::internal::CaptureStderr();
    TraceFile trace("/dev/full");
    ASSERT_TRUE(trace.IsOpen());
    trace.Write({0, {"GetUDC", {}, "5"}});
    trace.Write({1, {"DeInitZentavo"}});
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(trace.IsOpen());
    EXPECT_EQ(errors,
              "/dev/full: cannot write trace file, the trace ends here: No space left on device\n");
}

TEST_F(TraceFileTest, WhoseLineIsCutShortSaysSo) {
    // A file size limit gives the short write of a nearly full disk. SIGXFSZ would end the
    // test program, so it is ignored meanwhile; standard error goes to a pipe, which the
    // limit does not cut.
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    rlimit limit = previousLimit;
    limit.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    {
        TraceFile trace(m_path);
        trace.Write({12345, {"GetADRefVoltage", {}, "2.5"}});
        trace.Write({12346, {"DeInitZentavo"}});
    }

    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(errorPipe[1]);
    std::string errors;
    char buffer[512];
    for (ssize_t count = 0; (count = read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        errors.append(buffer, static_cast<std::size_t>(count));
    close(errorPipe[0]);

    EXPECT_EQ(FileText(m_path), "12345 GetA");
    EXPECT_EQ(errors,
              m_path + ": trace file line cut short, the trace ends here: File too large\n");
}

// A pipe whose reader has gone, as with `ZENTAVO_TRACE=/dev/stdout program | head`.
class TraceToPipe : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(m_pipe), 0);
        m_path = "/proc/self/fd/" + std::to_string(m_pipe[1]);
    }
    void TearDown() override {
        close(m_pipe[1]);
        if (m_pipe[0] >= 0)
            close(m_pipe[0]);
    }

    void CloseReader() {
        close(m_pipe[0]);
        m_pipe[0] = -1;
    }

    static bool SigpipeBlocked() {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, SIGPIPE) == 1;
    }
    static bool SigpipePending() {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

    int m_pipe[2] = {-1, -1};
    std::string m_path;
};

TEST_F(TraceToPipe, WithoutReaderRaisesNoSignalAndIsReportedOnce) {
    TraceFile trace(m_path);
    ASSERT_TRUE(trace.IsOpen());
    trace.Write({0, {"GetUDC", {}, "5"}});
    char line[32] = {};
    ASSERT_GT(read(m_pipe[0], line, sizeof line), 0);
    CloseReader();

    // SIGPIPE still ends this program if the trace lets it through.
    ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    testing::internal::CaptureStderr();
    trace.Write({1, {"GetUDC", {}, "5"}});
    trace.Write({2, {"DeInitZentavo"}});
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::string(line), "0 GetUDC = 5\n");
    EXPECT_EQ(errors, m_path + ": cannot write trace file, the trace ends here: Broken pipe\n");
    EXPECT_FALSE(SigpipeBlocked()) << "the signal mask is left as it was";
    EXPECT_FALSE(SigpipePending());
    EXPECT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL) << "the disposition is left as it was";
}

TEST_F(TraceToPipe, LeavesASignalThatWasAlreadyPending) {
    TraceFile trace(m_path);
    ASSERT_TRUE(trace.IsOpen());
    CloseReader();
    sigset_t sigpipeOnly;
    sigemptyset(&sigpipeOnly);
    sigaddset(&sigpipeOnly, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &sigpipeOnly, &previousMask);
    raise(SIGPIPE);

    testing::internal::CaptureStderr();
    trace.Write({0, {"GetUDC", {}, "5"}});
    testing::internal::GetCapturedStderr();
    const bool stillPending = SigpipePending();
    const bool stillBlocked = SigpipeBlocked();
    const timespec noWait{};
    sigtimedwait(&sigpipeOnly, nullptr, &noWait);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    EXPECT_TRUE(stillPending) << "the program's own SIGPIPE was taken away";
    EXPECT_TRUE(stillBlocked) << "the program's blocked SIGPIPE was unblocked";
}

struct EnvironmentCase {
    const char* name;
    const char* trace;
    const char* simTrace;
    std::optional<std::string> expected;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const EnvironmentCase& row, std::ostream* out) {
    *out << row.name;
}

class TracePathVariables : public testing::TestWithParam<EnvironmentCase> {
protected:
    void TearDown() override {
        unsetenv("ZENTAVO_TRACE");
        unsetenv("ZENTAVO_SIM_TRACE");
    }
};

TEST_P(TracePathVariables, NameTheTrace) {
    const auto& param = GetParam();
    for (const auto& [variable, value] : {std::pair{"ZENTAVO_TRACE", param.trace},
                                          std::pair{"ZENTAVO_SIM_TRACE", param.simTrace}}) {
        if (value != nullptr)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }

    EXPECT_EQ(TracePathFromEnvironment(), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TracePathVariables,
    testing::Values(EnvironmentCase{"Neither", nullptr, nullptr, std::nullopt},
                    EnvironmentCase{"Trace", "/tmp/a", nullptr, "/tmp/a"},
                    EnvironmentCase{"OlderSimTrace", nullptr, "/tmp/b", "/tmp/b"},
                    EnvironmentCase{"TraceWinsOverSimTrace", "/tmp/a", "/tmp/b", "/tmp/a"},
                    EnvironmentCase{"EmptyTraceCountsAsUnset", "", "/tmp/b", "/tmp/b"},
                    EnvironmentCase{"BothEmpty", "", "", std::nullopt}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

} // namespace
