// serve's log on a pipe: lines come whole and in order, a pipe nobody reads holds up no writer,
// what could not be kept is counted and said once the pipe flows again, and a pipe whose reader
// is gone ends nothing.
#include "cli/serve/StandardErrorLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Fails instead of hanging when what the test waits for never comes.
constexpr int readPatienceMs = 20'000;

struct Pipe {
    int reader = -1;
    int writer = -1;

    explicit Pipe(int size = 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        reader = ends[0];
        writer = ends[1];
        if (size > 0 && fcntl(writer, F_SETPIPE_SZ, size) < 0) {
            ADD_FAILURE() << "F_SETPIPE_SZ failed";
        }
    }
    // The writing end stays open: a log's writer left behind in a write on it must never go on
    // into another test's descriptor of the same number.
    ~Pipe() { CloseReader(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Fills the pipe to its last byte, as a reader that stopped long ago leaves it; the writing
    // end is back to blocking after, as standard error is. The bytes filled.
    std::size_t Fill() {
        const int flags = fcntl(writer, F_GETFL);
        fcntl(writer, F_SETFL, flags | O_NONBLOCK);
        std::size_t filled = 0;
        const std::string chunk(512, 'x');
        ssize_t written = 0;
        while ((written = write(writer, chunk.data(), chunk.size())) > 0) {
            filled += static_cast<std::size_t>(written);
        }
        fcntl(writer, F_SETFL, flags);
        return filled;
    }

    void CloseReader() {
        if (reader >= 0) {
            close(reader);
            reader = -1;
        }
    }

    // What the pipe holds up to and with the first line that contains needle.
    std::string ReadThrough(const std::string& needle) {
        std::string text;
        while (true) {
            const auto found = text.find(needle);
            if (found != std::string::npos && text.find('\n', found) != std::string::npos) {
                return text;
            }
            pollfd wait{.fd = reader, .events = POLLIN, .revents = 0};
            if (poll(&wait, 1, readPatienceMs) != 1) {
                ADD_FAILURE() << "no " << needle << " in: " << text;
                return text;
            }
            char buffer[4096];
            const ssize_t got = read(reader, buffer, sizeof buffer);
            if (got <= 0) {
                ADD_FAILURE() << "the pipe ended before " << needle;
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
};

std::string Numbered(int number) {
    // Long enough that a few fill a page of the pipe.
    return "line " + std::to_string(number) + " " + std::string(100, '.');
}

TEST(StandardErrorLog, WritesEachLineWholeAndInOrder) {
    Pipe pipe;
    StandardErrorLog log("zentavo-cli: ", pipe.writer);
    log.Write("one");
    log.Write("");
    log.Write("three");
    EXPECT_TRUE(log.Flush(20s));
    EXPECT_EQ(pipe.ReadThrough("three"), "zentavo-cli: one\nzentavo-cli: \nzentavo-cli: three\n");
}

TEST(StandardErrorLog, APipeNobodyReadsHoldsUpNoWriterAndTheGapIsSaidWhereItIs) {
    Pipe pipe(4096);
    const std::size_t filled = pipe.Fill();
    StandardErrorLog log("", pipe.writer, 2048);
    // Far more than the queue holds: a log that waited would hang here.
    constexpr int written = 500;
    for (int number = 0; number < written; ++number) {
        log.Write(Numbered(number));
    }
    EXPECT_FALSE(log.Flush(10ms));

    const std::string before = pipe.ReadThrough("of this log dropped");
    log.Write("after");
    const std::string text = (before + pipe.ReadThrough("after")).substr(filled);

    // Every line in order, each gap said where it is and as long as it is (the writer may free
    // room while lines come, so there may be more than one), then the line written after.
    std::istringstream lines(text);
    std::string line;
    int next = 0;
    int notes = 0;
    while (std::getline(lines, line) && line != "after") {
        if (line == Numbered(next)) {
            ++next;
            continue;
        }
        const auto words = line.find(" lines of this log dropped: ");
        ASSERT_NE(words, std::string::npos) << "line " << next << " expected, not: " << line;
        const int dropped = std::stoi(line.substr(0, words));
        EXPECT_GT(dropped, 0) << line;
        next += dropped;
        ++notes;
    }
    EXPECT_EQ(line, "after");
    EXPECT_FALSE(std::getline(lines, line)) << "after the last line: " << line;
    EXPECT_EQ(next, written);
    EXPECT_GT(notes, 0);
    EXPECT_TRUE(log.Flush(20s));
}

TEST(StandardErrorLog, LeavesAWriterStuckOnAFullPipeBehind) {
    Pipe pipe(4096);
    pipe.Fill();
    {
        StandardErrorLog log("", pipe.writer, 2048);
        for (int number = 0; number < 100; ++number) {
            log.Write(Numbered(number));
        }
        EXPECT_FALSE(log.Flush(10ms));
        // Leaving the scope flushes for a moment and goes; a log that joined its writer would
        // hang here until the test's timeout.
    }
}

TEST(StandardErrorLog, APipeWhoseReaderIsGoneEndsNothing) {
    // Nothing here catches SIGPIPE: a writer that got it would end the test program.
    Pipe pipe;
    pipe.CloseReader();
    StandardErrorLog log("", pipe.writer);
    log.Write("nobody reads this");
    log.Write("nor this");
    EXPECT_TRUE(log.Flush(20s));
}

} // namespace
