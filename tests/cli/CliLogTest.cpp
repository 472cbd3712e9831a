// zentavo-cli log ended every way it can end: every row whole, the card closed last.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t columns = 15; // time, seconds, twelve readings, P1

// Every line a whole row: the header first, then rows of 15 fields whose numbers read back.
void ExpectWholeRows(const std::string& output, std::size_t minimumRows) {
    ASSERT_FALSE(output.empty());
    EXPECT_TRUE(output.ends_with('\n'))
        << "the last row is torn: ..."
        << output.substr(output.size() - std::min<std::size_t>(80, output.size()));
    const auto lines = Lines(output);
    ASSERT_GE(lines.size(), minimumRows + 1) << output;
    EXPECT_EQ(Fields(lines[0]).size(), columns);
    EXPECT_EQ(lines[0].substr(0, 13), "time,seconds,");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = Fields(lines[i]);
        ASSERT_EQ(fields.size(), columns) << "row " << i << ": " << lines[i];
        EXPECT_EQ(fields[0].size(), 24U) << fields[0];
        EXPECT_TRUE(fields[0].ends_with('Z')) << fields[0];
        for (std::size_t column = 1; column < columns; ++column) {
            double value = 0;
            const auto& text = fields[column];
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size())
                << "row " << i << " column " << column << ": '" << text << "'";
        }
    }
}

// "INT", "RTMIN2": a test name's part.
std::string SignalTestName(int signalNumber) {
    if (signalNumber >= SIGRTMIN) {
        return "RTMIN" + std::to_string(signalNumber - SIGRTMIN);
    }
    return sigabbrev_np(signalNumber);
}

void ExpectCardClosedLast(const CliProcess& cli) {
    const auto calls = cli.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "DeInitZentavo");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeInitZentavo"), 1);
}

std::string ReadFile(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    std::fclose(file);
    return text;
}

// The card's trace through a FIFO that a thread of the test drains while the program runs.
class TracePipe {
public:
    explicit TracePipe(CliProcess& cli) {
        const std::string path = cli.folder() + "/trace.fifo";
        ::mkfifo(path.c_str(), 0600);
        // Read and write: the FIFO always has a writer, so a read waits instead of ending.
        m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        cli.traceTo(path);
        m_drain = std::thread([this] {
            char buffer[65536];
            while (!m_stop) {
                pollfd readable = {m_fd, POLLIN, 0};
                if (::poll(&readable, 1, 20) == 1) {
                    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
                    if (count > 0) {
                        const std::lock_guard lock(m_mutex);
                        m_text.append(buffer, static_cast<std::size_t>(count));
                    }
                }
            }
        });
    }
    ~TracePipe() {
        stopDraining();
        ::close(m_fd);
    }
    TracePipe(const TracePipe&) = delete;
    TracePipe& operator=(const TracePipe&) = delete;

    // Once the program has ended: every call it traced, without their time column. All it wrote
    // is in the pipe by then, so the rest the thread has not drained yet is read here.
    std::vector<std::string> callsAfterEnd() {
        stopDraining();
        char buffer[65536];
        for (pollfd readable = {m_fd, POLLIN, 0}; ::poll(&readable, 1, 0) == 1;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            m_text.append(buffer, static_cast<std::size_t>(count));
        }
        std::vector<std::string> calls;
        for (const auto& line : Lines(m_text)) {
            calls.push_back(line.substr(line.find(' ') + 1));
        }
        return calls;
    }

private:
    void stopDraining() {
        m_stop = true;
        if (m_drain.joinable()) {
            m_drain.join();
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::string m_text;
    std::thread m_drain;
};

class LogEndedBySignal : public testing::TestWithParam<int> {};

TEST_P(LogEndedBySignal, KeepsWholeRowsAndClosesTheCard) {
    CliProcess cli;
    cli.start({"log", "--interval", "5"});
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 4));
    cli.sendSignal(GetParam());
    ASSERT_TRUE(cli.waitForEnd());

    // It ends by the signal, as a shell expects, but only once the card is closed.
    EXPECT_EQ(cli.endSignal(), GetParam());
    ExpectWholeRows(cli.output(), 3);
    ExpectCardClosedLast(cli);
    EXPECT_NE(cli.errors().find("stopped by"), std::string::npos) << cli.errors();
}

// Every signal whose default ends a program, not only the usual stop signals.
INSTANTIATE_TEST_SUITE_P(Signals, LogEndedBySignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
                                         SIGRTMIN + 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return SignalTestName(info.param);
                         });

std::string ReadUntilEnd(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t count = 0; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

class LogToStoppedReader : public testing::TestWithParam<StandardOutput> {};

TEST_P(LogToStoppedReader, EndsAtOnceBySignal) {
    // Nobody reads the pipe: once it is full the program waits for room until SIGTERM comes.
    CliProcess cli;
    cli.start({"log", "--interval", "0"}, GetParam());
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 300));
    const auto scansBefore = cli.calls().size();
    usleep(200'000);
    // Stuck in the write: no scan since.
    ASSERT_LE(cli.calls().size(), scansBefore + 13 * 200);
    cli.sendSignal(SIGTERM);
    ASSERT_TRUE(cli.waitForEnd(10)) << "SIGTERM did not end a write that waits for a reader";

    EXPECT_EQ(cli.endSignal(), SIGTERM);
    ExpectWholeRows(ReadUntilEnd(cli.pipeFd()), 100);
    ExpectCardClosedLast(cli);
}

INSTANTIATE_TEST_SUITE_P(Pipes, LogToStoppedReader,
                         testing::Values(StandardOutput::Pipe, StandardOutput::NonBlockingPipe),
                         [](const testing::TestParamInfo<StandardOutput>& info) {
                             return info.param == StandardOutput::Pipe ? "Blocking" : "NonBlocking";
                         });

TEST(LogEnded, NonBlockingPipeWithASlowReaderLosesNothing) {
    // A reader that made the pipe non-blocking and reads in bursts: EAGAIN means "wait".
    constexpr int rows = 1500;
    CliProcess cli;
    cli.start({"log", "--interval", "0", "--count", std::to_string(rows)},
              StandardOutput::NonBlockingPipe);
    // A pipe holds about 330 rows: by then the program has found it full.
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 300));
    usleep(100'000);
    const std::string output = ReadUntilEnd(cli.pipeFd());
    ASSERT_TRUE(cli.waitForEnd());

    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    ExpectWholeRows(output, rows);
    EXPECT_EQ(Lines(output).size(), rows + 1U);
    ExpectCardClosedLast(cli);
}

TEST(LogEnded, OutputThatIsAFolder) {
    CliProcess cli;
    cli.run({"log", "--output", cli.folder()});

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_EQ(cli.errors(), "zentavo-cli: log: " + cli.folder() + ": Is a directory\n");
    EXPECT_TRUE(cli.calls().empty());
}

// Fills a pipe that nobody reads to its last byte with lines of its own, and returns them.
std::string FillPipe(int fd) {
    const std::string block(4096, '\n');
    std::string written;
    for (const std::string& piece : {block, std::string("\n")}) {
        for (ssize_t count = 0; (count = ::write(fd, piece.data(), piece.size())) > 0;) {
            written.append(piece, 0, static_cast<std::size_t>(count));
        }
    }
    return written;
}

TEST(LogEnded, BySignalSaysHowManyTraceLinesWereDropped) {
    // A trace reader that stopped reading: the lines it has no room for are dropped, and the
    // program, ending by the signal just after closing the card, still says how many. The pipe
    // is full before the program starts, so every line of the run is dropped, however fast or
    // slow the machine runs it.
    CliProcess cli;
    const std::string path = cli.folder() + "/trace.fifo";
    ::mkfifo(path.c_str(), 0600);
    const int reader = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const std::string unread = FillPipe(reader);
    cli.traceTo(path);
    const std::string rowsPath = cli.folder() + "/run.csv";
    cli.start({"log", "--interval", "0", "--output", rowsPath});
    // A row: the card was opened and scanned.
    ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(rowsPath)).size() >= 2; }));
    cli.sendSignal(SIGTERM);
    ASSERT_TRUE(cli.waitForEnd());
    const std::string trace = ReadUntilEnd(reader);
    ::close(reader);

    EXPECT_EQ(cli.endSignal(), SIGTERM);
    // Not a byte of the program's got into the full pipe, not even the note of the dropped lines:
    // it is said on standard error, counting every call: the opening's three, each scan's, and
    // the close.
    EXPECT_TRUE(trace == unread) << trace.size() << " bytes in the pipe, " << unread.size()
                                 << " of them the test's";
    const std::size_t rows = Lines(ReadFile(rowsPath)).size() - 1;
    const std::size_t dropped = 3 + rows * (columns - 2) + 1;
    EXPECT_NE(cli.errors().find(path + ": the trace's reader did not keep up: the last " +
                                std::to_string(dropped) + " lines were dropped\n"),
              std::string::npos)
        << rows << " rows\n"
        << cli.errors();
}

TEST(LogEnded, ReaderGoesAway) {
    // As `zentavo-cli log | head -n 3`.
    CliProcess cli;
    cli.start({"log", "--interval", "1"}, StandardOutput::Pipe);
    std::string seen;
    char byte = 0;
    int newlines = 0;
    while (newlines < 3 && ::read(cli.pipeFd(), &byte, 1) == 1) {
        seen += byte;
        newlines += byte == '\n' ? 1 : 0;
    }
    cli.closePipe();
    ASSERT_TRUE(cli.waitForEnd());

    // As a Unix filter ends: quietly, by SIGPIPE, but only once the card is closed.
    EXPECT_EQ(cli.endSignal(), SIGPIPE);
    EXPECT_EQ(cli.errors(), "");
    ExpectWholeRows(seen, 2);
    ExpectCardClosedLast(cli);
}

TEST(LogEnded, ReaderGoesAwayWithSigpipeIgnored) {
    // SIGPIPE ignored by whoever started it: then it says so and ends with status 4.
    CliProcess cli;
    cli.ignoreAtStart(SIGPIPE);
    cli.start({"log", "--interval", "1"}, StandardOutput::Pipe);
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 2));
    cli.closePipe();
    ASSERT_TRUE(cli.waitForEnd());

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_NE(cli.errors().find("standard output: the reader went away"), std::string::npos)
        << cli.errors();
    ExpectCardClosedLast(cli);
}

TEST(LogEnded, SignalsIgnoredAtStartStayIgnored) {
    // As `nohup zentavo-cli log &`, and a script's `zentavo-cli log &` (SIGINT, SIGQUIT).
    CliProcess cli;
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT}) {
        cli.ignoreAtStart(signalNumber);
    }
    cli.start({"log", "--interval", "5"});
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 2));
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT}) {
        cli.sendSignal(signalNumber);
    }
    // Still scanning after them.
    EXPECT_TRUE(cli.waitForCalls("GetDigitalPortP1", 12));
    cli.sendSignal(SIGTERM);
    ASSERT_TRUE(cli.waitForEnd());

    EXPECT_EQ(cli.endSignal(), SIGTERM);
    ExpectCardClosedLast(cli);
}

// Looks at the process's /proc status over and over, with no pause, until it catches the signal
// (its handler is set), so the caller acts within microseconds of it.
void WaitUntilItCatches(pid_t pid, int signalNumber) {
    const int status = ::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char text[4096];
    while (status >= 0 && std::chrono::steady_clock::now() < deadline) {
        const ssize_t count = ::pread(status, text, sizeof text - 1, 0);
        if (count <= 0) {
            break;
        }
        text[count] = '\0';
        const char* caught = std::strstr(text, "SigCgt:");
        if (caught != nullptr &&
            ((std::strtoull(caught + 7, nullptr, 16) >> (signalNumber - 1)) & 1U) != 0) {
            break;
        }
    }
    ::close(status);
}

// Whether one of its threads waits in an open; of the files `log --output FIFO` opens before
// the card, only the FIFO can make it wait.
bool WaitsInAnOpen(pid_t pid) {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // "437 0xffffff9c ...": the number of the system call it is in.
        long call = -1;
        std::ifstream(task.path() / "syscall") >> call;
        if (call == SYS_openat || call == SYS_openat2) {
            return true;
        }
    }
    return false;
}

// When the stop comes.
enum class StopMoment {
    // While it waits for the FIFO's reader.
    WhileItWaits,
    // As soon as it catches the signal: most likely between that and the open, where a signal
    // noted just before the open began must still end the wait.
    AsSoonAsItCatchesIt,
};

struct FifoStop {
    int signalNumber;
    StopMoment moment;
};

void PrintTo(const FifoStop& stop, std::ostream* out) {
    *out << SignalTestName(stop.signalNumber)
         << (stop.moment == StopMoment::WhileItWaits ? " while it waits" : " as soon as caught");
}

class LogStoppedOpeningFifo : public testing::TestWithParam<FifoStop> {};

TEST_P(LogStoppedOpeningFifo, EndsByTheSignal) {
    // --output waits for a FIFO's reader; a stop then ends it by the signal, card never opened.
    const auto [signalNumber, moment] = GetParam();
    CliProcess cli;
    const std::string fifo = cli.folder() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cli.start({"log", "--output", fifo});
    if (moment == StopMoment::WhileItWaits) {
        ASSERT_TRUE(WaitUntil([&] { return WaitsInAnOpen(cli.processId()); }));
    } else {
        WaitUntilItCatches(cli.processId(), signalNumber);
    }
    cli.sendSignal(signalNumber);
    ASSERT_TRUE(cli.waitForEnd(10));

    EXPECT_EQ(cli.endSignal(), signalNumber);
    EXPECT_EQ(cli.errors(), "");
    EXPECT_TRUE(cli.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, LogStoppedOpeningFifo,
                         testing::Values(FifoStop{SIGINT, StopMoment::WhileItWaits},
                                         FifoStop{SIGTERM, StopMoment::WhileItWaits},
                                         FifoStop{SIGTERM, StopMoment::AsSoonAsItCatchesIt}),
                         [](const testing::TestParamInfo<FifoStop>& info) {
                             return SignalTestName(info.param.signalNumber) +
                                    (info.param.moment == StopMoment::WhileItWaits
                                         ? ""
                                         : "_AsSoonAsItCatchesIt");
                         });

TEST(LogEnded, FullDisk) {
    CliProcess cli;
    cli.run({"log", "--interval", "0"}, StandardOutput::DevFull);

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_NE(cli.errors().find("standard output: No space left on device"), std::string::npos)
        << cli.errors();
    ExpectCardClosedLast(cli);
}

TEST(LogEnded, FileSizeLimit) {
    // As `ulimit -f`: the row that crosses the limit is cut off again, the ones before stay.
    // The limit holds for every file the program writes, so the trace goes through a FIFO.
    constexpr long limit = 20000;
    CliProcess cli;
    const std::string path = cli.folder() + "/log.csv";
    TracePipe trace(cli);
    cli.start({"log", "--interval", "0", "--output", path}, StandardOutput::File, limit);
    ASSERT_TRUE(cli.waitForEnd());

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_NE(cli.errors().find(path + ": the file-size limit is reached"), std::string::npos)
        << cli.errors();
    const std::string written = ReadFile(path);
    EXPECT_LE(written.size(), static_cast<std::size_t>(limit));
    // A row is about 200 bytes: the limit would have torn one had it not been cut off.
    EXPECT_GT(written.size(), static_cast<std::size_t>(limit) - 400);
    ExpectWholeRows(written, 40);
    // The message counts the rows the file holds.
    EXPECT_NE(cli.errors().find(std::to_string(Lines(written).size() - 1) + " whole rows"),
              std::string::npos)
        << cli.errors();
    const auto calls = trace.callsAfterEnd();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "DeInitZentavo");
}

// When each scan began and ended on the card's clock (milliseconds), from its trace.
struct ScanTimes {
    long begun = 0;
    long ended = 0;
};

std::vector<ScanTimes> ScansInTrace(const std::string& trace) {
    std::vector<ScanTimes> scans;
    bool inScan = false;
    for (const auto& line : Lines(trace)) {
        const long milliseconds = std::stol(line);
        if (line.find(" getADV ") != std::string::npos && !inScan) {
            scans.push_back({milliseconds, milliseconds});
            inScan = true;
        } else if (line.find(" GetDigitalPortP1 ") != std::string::npos && inScan) {
            scans.back().ended = milliseconds;
            inScan = false;
        }
    }
    return scans;
}

// Scan k is due at k intervals after the first: it never begins before that, and begins at
// once (within a machine's wake-up delay) when it is due or when the scan before ends late.
// firstScanSeconds: the first row's seconds since the start, which puts the start, the
// schedule's origin, on the card's clock.
void ExpectFixedSchedule(const std::vector<ScanTimes>& scans, long intervalMs,
                         double firstScanSeconds) {
    // Generous: a busy machine may wake a process late; a drift or a wait would cost an interval
    // or most of one.
    constexpr long wakeUpMs = 120;
    for (std::size_t k = 1; k < scans.size(); ++k) {
        const long origin = scans[0].begun - std::lround(firstScanSeconds * 1000);
        const long due = origin + static_cast<long>(k) * intervalMs;
        EXPECT_GE(scans[k].begun, due - 2) << "scan " << k << " began early";
        EXPECT_LE(scans[k].begun, std::max(due, scans[k - 1].ended) + wakeUpMs)
            << "scan " << k << " waited: due at " << due << " ms, the one before ended at "
            << scans[k - 1].ended << " ms";
    }
}

std::string TraceText(const CliProcess& cli) {
    return ReadFile(cli.folder() + "/trace");
}

TEST(LogSchedule, RowsDoNotDriftOnASlowCard) {
    // Each scan takes about 40 ms of 200: waiting an interval after each scan would drift.
    CliProcess cli("latency_us = 3000\n");
    cli.run({"log", "--interval", "200", "--count", "8"});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    EXPECT_EQ(Lines(cli.output()).size(), 9U) << cli.output();
    const auto scans = ScansInTrace(TraceText(cli));
    ASSERT_EQ(scans.size(), 8U);
    ExpectFixedSchedule(scans, 200, std::stod(Fields(Lines(cli.output())[1])[1]));
    ExpectCardClosedLast(cli);
}

TEST(LogSchedule, OverrunStartsTheNextScanAtOnce) {
    // Each scan takes at least 240 ms of a 200 ms interval: the next starts as soon as one
    // ends, not at the next 200 ms mark nor an interval later, and the times show the gaps.
    CliProcess cli("latency_us = 20000\n");
    cli.run({"log", "--interval", "200", "--count", "5", "--format", "jsonl"});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    const auto lines = Lines(cli.output());
    ASSERT_EQ(lines.size(), 6U) << cli.output();
    EXPECT_TRUE(lines[0].starts_with("{\"card\":0,\"mode\":\"differential\",\"interval_ms\":200,"))
        << lines[0];
    EXPECT_EQ(StrictJsonProblem(cli.writeFile("log.jsonl", cli.output()), true), "");
    // Counted from the first scan, to the microsecond.
    EXPECT_TRUE(lines[1].find("\"seconds\":0,") != std::string::npos) << lines[1];
    const auto scans = ScansInTrace(TraceText(cli));
    ASSERT_EQ(scans.size(), 5U);
    ExpectFixedSchedule(scans, 200, std::stod(lines[1].substr(lines[1].find("\"seconds\":") + 10)));
    // The rows' seconds show each gap as the card's clock saw it.
    for (std::size_t row = 2; row < lines.size(); ++row) {
        const auto seconds = [&](std::size_t index) {
            return std::stod(lines[index].substr(lines[index].find("\"seconds\":") + 10));
        };
        const double gap = seconds(row) - seconds(row - 1);
        const double traced =
            static_cast<double>(scans[row - 1].begun - scans[row - 2].begun) / 1000;
        EXPECT_NEAR(gap, traced, 0.003) << "row " << row;
        EXPECT_GT(gap, 0.2) << "row " << row;
    }
}

TEST(LogSchedule, DurationEndsIt) {
    CliProcess cli;
    cli.run({"log", "--interval", "100", "--duration", "300ms"});
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    // Scans at 0, 0.1 and 0.2 s; the one due exactly at the duration is not made.
    EXPECT_EQ(Lines(cli.output()).size(), 4U) << cli.output();
    ExpectCardClosedLast(cli);
}

TEST(LogSchedule, NoBurstAfterAStall) {
    // Stopped for a second (SIGSTOP, a loaded machine): one late scan, then the schedule again,
    // not the ten missed scans in a row, nor one more at once beside the scan due next.
    CliProcess cli;
    cli.start({"log", "--interval", "100"});
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 3));
    cli.sendSignal(SIGSTOP);
    usleep(1'000'000);
    cli.sendSignal(SIGCONT);
    usleep(350'000);
    cli.sendSignal(SIGTERM);
    ASSERT_TRUE(cli.waitForEnd());

    // Judged on the schedule, not on gaps: from the first scan after the stall (the longest
    // pause between two scans) on, each further scan takes a due time of its own. However late
    // the machine wakes the program, that is at most one scan per interval that has passed; a
    // burst of missed scans, or one at once after the late scan, is one more.
    const auto scans = ScansInTrace(TraceText(cli));
    ASSERT_GE(scans.size(), 5U) << TraceText(cli);
    std::size_t late = 1;
    for (std::size_t k = 2; k < scans.size(); ++k) {
        if (scans[k].begun - scans[k - 1].begun > scans[late].begun - scans[late - 1].begun) {
            late = k;
        }
    }
    ASSERT_GE(scans[late].begun - scans[late - 1].begun, 900) << "no stall in the trace";
    const std::size_t afterLate = scans.size() - 1 - late;
    const long intervalsAfterLate = (scans.back().begun - scans[late].begun) / 100;
    EXPECT_LE(afterLate, static_cast<std::size_t>(intervalsAfterLate + 1)) << TraceText(cli);
}

TEST(LogEnded, StopDoesNotWaitOutALongInterval) {
    CliProcess cli;
    cli.start({"log", "--interval", "5s"});
    ASSERT_TRUE(cli.waitForCalls("GetDigitalPortP1", 1));
    cli.sendSignal(SIGINT);
    ASSERT_TRUE(cli.waitForEnd(1.0)) << "SIGINT waited for the next scan";
    EXPECT_EQ(cli.endSignal(), SIGINT);
    ExpectCardClosedLast(cli);
}

} // namespace

// What another user may have left under --output's name in a shared sticky folder like /tmp.
struct PlantedOutputCase {
    const char* name;
    bool link;
    // Debian's "nobody" (65534), or else the user running the test, who owns the folder.
    bool anotherUser;
    bool refused;
};

class LogOutputPlanted : public testing::TestWithParam<PlantedOutputCase> {};

TEST_P(LogOutputPlanted, RefusedAsTheTraceRefusesIt) {
    const auto& row = GetParam();
    const uid_t owner = row.anotherUser ? 65534 : ::geteuid();
    if (row.anotherUser && ::geteuid() != 0) {
        GTEST_SKIP() << "giving an entry to another user needs root";
    }
    CliProcess cli;
    const std::string shared = cli.folder() + "/shared";
    const std::string precious = cli.folder() + "/precious";
    const std::string output = shared + "/run.csv";
    ASSERT_EQ(::chmod(cli.folder().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    {
        std::FILE* file = std::fopen((row.link ? precious : output).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("precious\n", file);
        std::fclose(file);
    }
    if (row.link) {
        ASSERT_EQ(::symlink(precious.c_str(), output.c_str()), 0);
    }
    ASSERT_EQ(::lchown(output.c_str(), owner, owner), 0);
    cli.run({"log", "--count", "1", "--output", output});

    if (row.refused) {
        EXPECT_EQ(cli.exitStatus(), 4);
        EXPECT_NE(cli.errors().find("in a world-writable sticky folder belongs to uid"),
                  std::string::npos)
            << cli.errors();
        EXPECT_EQ(ReadFile(row.link ? precious : output), "precious\n");
        EXPECT_TRUE(cli.calls().empty()) << "the card was opened";
    } else {
        EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
        ExpectWholeRows(ReadFile(output), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LogOutputPlanted,
                         testing::Values(PlantedOutputCase{"LinkOfAnotherUser", true, true, true},
                                         PlantedOutputCase{"FileOfAnotherUser", false, true, true},
                                         PlantedOutputCase{"OwnLink", true, false, false},
                                         PlantedOutputCase{"OwnFile", false, false, false}),
                         [](const testing::TestParamInfo<PlantedOutputCase>& info) {
                             return info.param.name;
                         });
