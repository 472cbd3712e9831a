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
    // Creates or empties the file; Problem() says why it could not be opened.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes the text whole, or fails and leaves none of it behind in a regular file (a part
    // already written is cut off again). A row of up to PIPE_BUF bytes reaches a pipe in one
    // piece or not at all. False on a failure (Problem() tells it), or when a stop signal came
    // while the write waited for a reader and none of the text was written (Problem() empty).
    bool Write(std::string_view text);

    // "standard output: No space left on device"; empty when nothing failed.
    const std::string& Problem() const { return m_problem; }

private:
    int m_fd;
    bool m_ownsFd;
    std::string m_name;
    std::string m_problem;
};
