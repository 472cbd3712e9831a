// The trace file: appended one whole line at a time, and named by the environment.
#include "devicelib/trace/TraceFile.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }

    TemporaryFolder m_folder;
    std::string m_directory = m_folder.Path();
    std::string m_path = m_folder.FilePath("trace.txt");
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

// A name that turns a terminal's line around, or rings its bell, is shown, not acted on.
TEST_F(TraceFileTest, ThatCannotBeOpenedNamesItEscaped) {
    const std::string folder = m_directory + "/\xE2\x80\xAE"
                                             "gone\a";

    testing::internal::CaptureStderr();
    TraceFile trace(folder + "/trace.txt");
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(errors, m_directory +
                          "/\\u202Egone\\x07/trace.txt: cannot open trace file: No such file or "
                          "directory\n");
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

// Runs body in a child process, its standard error going to `errors`, and returns the child's
// wait status: for what may end a process, and for limits the test program must not get.
int StatusOfChild(const std::function<int()>& body, std::string* errors = nullptr) {
    int errorPipe[2];
    if (pipe(errorPipe) != 0)
        return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        close(errorPipe[1]);
        _exit(body());
    }
    close(errorPipe[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count = 0; (count = read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    close(errorPipe[0]);
    if (errors != nullptr)
        *errors = text;
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

bool Pending(int signalNumber) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signalNumber) == 1;
}

bool Blocked(int signalNumber) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signalNumber) == 1;
}

volatile sig_atomic_t sigxfszCaught = 0;

// The program's own handler, which the trace must neither replace nor call.
void CountSigxfsz(int) {
    sigxfszCaught = sigxfszCaught + 1;
}

// What the child reports about the signal, as its exit code.
enum SignalCheck {
    Untouched = 0,
    HandlerCalled = 3,
    HandlerReplaced = 4,
    LeftPending = 5,
    LeftBlocked = 6
};

struct SizeLimitCase {
    const char* name;
    // Bytes the file may grow to.
    rlim_t limit;
    std::string expectedText;
    std::string expectedError;
};

void PrintTo(const SizeLimitCase& row, std::ostream* out) {
    *out << row.name;
}

class TraceFileAtSizeLimit : public TraceFileTest,
                             public testing::WithParamInterface<SizeLimitCase> {};

// As `ulimit -f` in the shell, or systemd's LimitFSIZE: SIGXFSZ would end the program, and the
// write gets EFBIG, which ends the trace as a full disk does. The program's handler stays.
TEST_P(TraceFileAtSizeLimit, EndsTheTraceNotTheProgram) {
    const auto& param = GetParam();
    std::string errors;
    const int status = StatusOfChild(
        [&] {
            struct sigaction action {};
            action.sa_handler = CountSigxfsz;
            sigaction(SIGXFSZ, &action, nullptr);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = param.limit;
            setrlimit(RLIMIT_FSIZE, &limit);
            {
                TraceFile trace(m_path);
                trace.Write({12345, {"GetADRefVoltage", {}, "2.5"}});
                trace.Write({12346, {"DeInitZentavo"}});
                trace.Write({12347, {"GetUDC", {}, "5"}});
            }
            struct sigaction now {};
            sigaction(SIGXFSZ, nullptr, &now);
            if (sigxfszCaught != 0)
                return HandlerCalled;
            if (now.sa_handler != CountSigxfsz)
                return HandlerReplaced;
            if (Pending(SIGXFSZ))
                return LeftPending;
            return Blocked(SIGXFSZ) ? LeftBlocked : Untouched;
        },
        &errors);

    ASSERT_TRUE(WIFEXITED(status)) << HowItEnded(status);
    EXPECT_EQ(WEXITSTATUS(status), Untouched);
    EXPECT_EQ(FileText(m_path), param.expectedText);
    EXPECT_EQ(errors, m_path + ": " + param.expectedError + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TraceFileAtSizeLimit,
    // A torn line would read as a valid one with a wrong value ("= 2." for "= 2.5"): it is cut
    // off again, and the lines before it stay.
    testing::Values(SizeLimitCase{"InTheMiddleOfALine", 10, "",
                                  "trace file line cut short, the trace ends here: File too large"},
                    SizeLimitCase{"InTheMiddleOfTheSecondLine", 38, "12345 GetADRefVoltage = 2.5\n",
                                  "trace file line cut short, the trace ends here: File too large"},
                    SizeLimitCase{"AtTheEndOfALine", 28, "12345 GetADRefVoltage = 2.5\n",
                                  "cannot write trace file, the trace ends here: File too large"}),
    [](const testing::TestParamInfo<SizeLimitCase>& info) { return info.param.name; });

// `ulimit -n 5` with the program's own files open (`zentavo-cli log --output`): one descriptor
// to spare is what a plain open needs, and the trace opens with it.
TEST_F(TraceFileTest, OpensWithTheOneDescriptorAPlainOpenNeeds) {
    std::string errors;
    const int status = StatusOfChild(
        [&] {
            int lowestFree = 0;
            while (fcntl(lowestFree, F_GETFD) >= 0)
                ++lowestFree;
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 2;
            TraceFile trace(m_path);
            trace.Write({1, {"GetUDC", {}, "5"}});
            return trace.IsOpen() ? 0 : 1;
        },
        &errors);

    ASSERT_TRUE(WIFEXITED(status)) << HowItEnded(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_EQ(FileText(m_path), "1 GetUDC = 5\n");
}

// A SIGXFSZ the program had already, blocked, is its own: the trace takes back only its own.
TEST_F(TraceFileTest, AtSizeLimitLeavesASignalThatWasAlreadyPending) {
    const int status = StatusOfChild([&] {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &only, nullptr);
        raise(SIGXFSZ);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &limit);
        TraceFile trace(m_path);
        trace.Write({0, {"GetUDC", {}, "5"}});
        if (!Pending(SIGXFSZ))
            return 1;
        return Blocked(SIGXFSZ) ? 0 : 2;
    });

    ASSERT_TRUE(WIFEXITED(status)) << HowItEnded(status);
    EXPECT_NE(WEXITSTATUS(status), 1) << "the program's own SIGXFSZ was taken away";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the program's blocked SIGXFSZ was unblocked";
    EXPECT_EQ(WEXITSTATUS(status), 0);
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

TEST_F(TraceToPipe, OpenedByPathLeavesTheProgramsOwnEndBlocking) {
    TraceFile trace(m_path);
    ASSERT_TRUE(trace.IsOpen());

    // As with `ZENTAVO_TRACE=/dev/stdout`: the program's standard output, and the shell's, must
    // still wait for room, while the trace's own writes don't.
    EXPECT_EQ(fcntl(m_pipe[1], F_GETFL) & O_NONBLOCK, 0);
}

// Where standard error goes when the trace's message about a dead reader is written.
enum class ErrorsTo { DeadPipe, DeadSocket };

struct DeadReaderCase {
    const char* name;
    ErrorsTo errorsTo;
    // The trace; /proc/self/fd/2 is standard error itself.
    const char* trace;
    // Else as a pipeline ends: the trace was open and working.
    bool readerGoneAtOpen;
};

void PrintTo(const DeadReaderCase& row, std::ostream* out) {
    *out << row.name;
}

class TraceMessageToDeadReader : public testing::TestWithParam<DeadReaderCase> {};

// `ZENTAVO_TRACE=/dev/stdout program 2>&1 | grep -m1 getADV`: the message about the trace's
// broken pipe goes to the same broken pipe, and SIGPIPE, at its default, would end the program.
TEST_P(TraceMessageToDeadReader, DoesNotEndTheProgram) {
    const auto& param = GetParam();
    const int status = StatusOfChild([&] {
        std::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        const int made = param.errorsTo == ErrorsTo::DeadPipe
                             ? pipe(ends)
                             : socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        if (made != 0)
            return 1;
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        if (param.readerGoneAtOpen)
            close(ends[0]);
        {
            TraceFile trace(param.trace);
            if (!param.readerGoneAtOpen)
                close(ends[0]);
            trace.Write({0, {"GetUDC", {}, "5"}});
            trace.Write({1, {"DeInitZentavo"}});
        }
        return Pending(SIGPIPE) ? 2 : 0;
    });

    ASSERT_TRUE(WIFEXITED(status)) << HowItEnded(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SIGPIPE left pending";
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, TraceMessageToDeadReader,
    testing::Values(
        DeadReaderCase{"TraceOnTheSamePipe", ErrorsTo::DeadPipe, "/proc/self/fd/2", false},
        DeadReaderCase{"FullDiskErrorsOnAPipe", ErrorsTo::DeadPipe, "/dev/full", false},
        DeadReaderCase{"FullDiskErrorsOnASocket", ErrorsTo::DeadSocket, "/dev/full", false},
        // Neither a pipe without reader nor a socket can be opened: the message goes there too.
        DeadReaderCase{"TraceOnTheSamePipeAtOpen", ErrorsTo::DeadPipe, "/proc/self/fd/2", true},
        DeadReaderCase{"TraceOnTheSameSocket", ErrorsTo::DeadSocket, "/proc/self/fd/2", true}),
    [](const testing::TestParamInfo<DeadReaderCase>& info) { return info.param.name; });

// A reader that stops reading: a pipe nobody reads (`program | less` left on its first page) or
// a terminal whose output is stopped (Ctrl-S). The trace's writer must never wait for it.
class SlowReader {
public:
    virtual ~SlowReader() = default;
    // The path the trace is given.
    virtual std::string Path() const = 0;
    // Everything the reader can get now.
    virtual std::string ReadAll() = 0;
};

class PipeReader : public SlowReader {
public:
    PipeReader() {
        if (pipe(m_ends) == 0)
            fcntl(m_ends[0], F_SETFL, O_NONBLOCK);
    }
    ~PipeReader() override {
        close(m_ends[0]);
        close(m_ends[1]);
    }
    std::string Path() const override { return "/proc/self/fd/" + std::to_string(m_ends[1]); }
    std::string ReadAll() override {
        std::string text;
        char buffer[4096];
        for (ssize_t count = 0; (count = read(m_ends[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }

private:
    int m_ends[2] = {-1, -1};
};

// A terminal in raw mode, so that its lines arrive as written; it takes part of a write when it
// has room for only part, which a pipe never does with a line.
class TerminalReader : public SlowReader {
public:
    TerminalReader() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        m_path = ptsname(m_master);
        // Held open so that the terminal is not hung up when the trace closes it.
        m_slave = open(m_path.c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        tcgetattr(m_slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
    }
    ~TerminalReader() override {
        close(m_slave);
        close(m_master);
    }
    std::string Path() const override { return m_path; }
    std::string ReadAll() override {
        // What the terminal took reaches its other side a moment later.
        std::string text;
        char buffer[4096];
        pollfd ready{m_master, POLLIN, 0};
        while (poll(&ready, 1, 200) == 1) {
            const ssize_t count = read(m_master, buffer, sizeof buffer);
            if (count <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

struct SlowReaderCase {
    const char* name;
    std::function<std::unique_ptr<SlowReader>()> make;
};

void PrintTo(const SlowReaderCase& row, std::ostream* out) {
    *out << row.name;
}

// More than any pipe or terminal holds.
constexpr int manyLines = 20000;

// The trace lines in text, each of which must be whole.
std::vector<TraceLine> WholeLines(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        const auto parsed = ParseTraceLine(line);
        if (!parsed) {
            ADD_FAILURE() << "not a whole trace line: " << line;
            continue;
        }
        lines.push_back(*parsed);
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is torn";
    return lines;
}

// Follows the numbered lines through the notes of lines dropped, checking that each line comes
// in order, that none is lost or repeated unnoted, and that a note in the middle bears the time
// of the line after it; returns how many lines were accounted for.
std::int64_t AccountedLines(const std::vector<TraceLine>& lines) {
    std::int64_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto dropped = DroppedLinesCount(lines[i].call)) {
            next += *dropped;
            if (i + 1 < lines.size() && lines[i + 1].call.name == "getADV") {
                EXPECT_EQ(lines[i].milliseconds, next) << "note at line " << i;
            }
            continue;
        }
        if (lines[i].call.name != "getADV")
            continue;
        EXPECT_EQ(lines[i].milliseconds, next) << "line " << i << " lost or repeated unnoted";
        next = lines[i].milliseconds + 1;
    }
    return next;
}

class TraceToSlowReader : public testing::TestWithParam<SlowReaderCase> {
protected:
    void SetUp() override {
        m_reader = GetParam().make();
        m_trace.emplace(m_reader->Path());
        ASSERT_TRUE(m_trace->IsOpen());
    }

    // Writes manyLines lines; false if a write waited for the reader.
    bool WriteManyLines() {
        auto writing = std::async(std::launch::async, [this] {
            for (int i = 0; i < manyLines; ++i)
                m_trace->Write({i, {"getADV", {"1", "0x00"}, TraceNumber(i * 0.001)}});
        });
        if (writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return true;
        // Let the waiting writer finish so that the test program can end.
        while (writing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            m_reader->ReadAll();
        return false;
    }

    std::unique_ptr<SlowReader> m_reader;
    std::optional<TraceFile> m_trace;
};

TEST_P(TraceToSlowReader, DropsWholeLinesAndSaysHowManyOnceThereIsRoom) {
    testing::internal::CaptureStderr();
    const bool returned = WriteManyLines();
    std::string text = m_reader->ReadAll();
    m_trace->Write({manyLines, {"DeInitZentavo"}});
    text += m_reader->ReadAll();
    const std::string errors = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(returned) << "a write waited for the reader";
    const std::vector<TraceLine> lines = WholeLines(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(AccountedLines(lines), manyLines);
    EXPECT_TRUE(DroppedLinesCount(lines[lines.size() - 2].call))
        << "no note of the lines dropped while the reader was stopped";
    EXPECT_EQ(lines.back(), (TraceLine{manyLines, {"DeInitZentavo"}}));
    EXPECT_EQ(errors, "");
}

TEST_P(TraceToSlowReader, EndsWithANoteOfTheLastLinesDropped) {
    ASSERT_TRUE(WriteManyLines());
    std::string text = m_reader->ReadAll();
    m_trace.reset();
    text += m_reader->ReadAll();

    const std::vector<TraceLine> lines = WholeLines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(AccountedLines(lines), manyLines);
    // At the time of the last line dropped.
    EXPECT_TRUE(DroppedLinesCount(lines.back().call)) << FormatTraceLine(lines.back());
    EXPECT_EQ(lines.back().milliseconds, manyLines - 1);
}

// Closing the card is often the last thing a program does before a signal ends it, past the
// trace's destructor: the count is said then, and only once.
TEST_P(TraceToSlowReader, SettlingSaysHowManyWereDroppedAndGoesOn) {
    ASSERT_TRUE(WriteManyLines());
    std::string text = m_reader->ReadAll();
    m_trace->SettleDropped();
    text += m_reader->ReadAll();
    m_trace->Write({manyLines, {"DeInitZentavo"}});
    m_trace.reset();
    text += m_reader->ReadAll();

    const std::vector<TraceLine> lines = WholeLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(AccountedLines(lines), manyLines);
    EXPECT_TRUE(DroppedLinesCount(lines[lines.size() - 2].call))
        << FormatTraceLine(lines[lines.size() - 2]);
    EXPECT_EQ(lines.back(), (TraceLine{manyLines, {"DeInitZentavo"}}));
}

TEST_P(TraceToSlowReader, ThatNeverCatchesUpIsToldOnStandardError) {
    testing::internal::CaptureStderr();
    const bool returned = WriteManyLines();
    const std::string path = m_reader->Path();
    m_trace.reset();
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string text = m_reader->ReadAll();

    ASSERT_TRUE(returned) << "a write waited for the reader";
    // A terminal may hold the first part of a line, whose rest never came.
    const bool cut = !text.empty() && text.back() != '\n';
    const std::vector<TraceLine> lines = WholeLines(text.substr(0, text.rfind('\n') + 1));
    const std::int64_t dropped = manyLines - AccountedLines(lines) - (cut ? 1 : 0);
    const std::string expected =
        cut ? "a line was cut short, and the " + std::to_string(dropped) + " lines after it dropped"
            : "the last " + std::to_string(dropped) + " lines were dropped";
    EXPECT_GT(dropped, 1);
    EXPECT_EQ(errors, path + ": the trace's reader did not keep up: " + expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Readers, TraceToSlowReader,
    testing::Values(
        SlowReaderCase{"Pipe", [] { return std::unique_ptr<SlowReader>(new PipeReader); }},
        SlowReaderCase{"Terminal", [] { return std::unique_ptr<SlowReader>(new TerminalReader); }}),
    [](const testing::TestParamInfo<SlowReaderCase>& info) { return info.param.name; });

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
