// Where the command-line program writes its results: whole rows, or a clear reason why not.
#pragma once

#include <string>
#include <string_view>

// Standard output or a file named by --output. Every Write goes out at once with write(2),
// no buffer in between, so each completed row is in the file or the pipe when Write returns.
class OutputFile {
public:
    // Standard output; Problem() says so if it was closed when the program started.
    OutputFile();
    // Creates or empties the file ("-": standard output); Problem() says why it could not be
    // opened, and stays empty when an ending signal ended a wait for a FIFO's reader. A symbolic
    // link or file that another user planted in a world-writable sticky folder is refused, as
    // the trace refuses it.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes the text whole, or fails and leaves none of it behind in a regular file (a part
    // already written is cut off again). A row of up to PIPE_BUF bytes reaches a pipe in one
    // piece or not at all. False on a failure (Problem() tells it), or when an ending signal came
    // while the write waited for a reader and none of the text was written (Problem() empty).
    bool Write(std::string_view text);

    // "standard output: No space left on device"; empty when nothing failed.
    const std::string& Problem() const { return m_problem; }
    // The errno behind Problem(); 0 for a refused path or no failure.
    int Error() const { return m_error; }

private:
    // Standard output, unless it was closed when the program started.
    void UseStandardOutput();
    int m_fd = -1;
    bool m_ownsFd;
    std::string m_name;
    std::string m_problem;
    int m_error = 0;
};

// After a failed open or Write, once the card is closed: ends by the signal that cut it
// short; ends quietly by SIGPIPE when a pipe's reader went away, as a Unix filter does (unless
// SIGPIPE was ignored at start); else says "WHAT: PROBLEM[AFTER]" and returns status 4.
int EndAfterOutputFailure(const OutputFile& output, std::string_view what,
                          std::string_view after = {});
