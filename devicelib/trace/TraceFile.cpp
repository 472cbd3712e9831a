// Appends trace lines to the trace file, one write per line, never waiting for a slow reader.
#include "devicelib/trace/TraceFile.h"

#include "common/EscapedText.h"
#include "common/KeyValueFile.h"
#include "common/PlantedFiles.h"
#include "devicelib/trace/QuietWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentavo {

namespace {

std::string LineOf(const TraceLine& line) {
    return FormatTraceLine(line) + '\n';
}

} // namespace

std::optional<std::string> TracePathFromEnvironment() {
    for (const char* variable : {"ZENTAVO_TRACE", "ZENTAVO_SIM_TRACE"}) {
        if (const char* path = ConfigPathFromEnvironment(variable)) {
            return path;
        }
    }
    return std::nullopt;
}

TraceFile::TraceFile(const std::string& path) : m_path(path) {
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader, and writing to a
    // pipe or terminal would wait for room. Opening by path gives an open file description of
    // our own even for /dev/stdout, so the flag never reaches the program's standard output.
    const OpenedPath opened = OpenRefusingPlanted(
        path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (opened.fd < 0) {
        if (opened.error == 0) {
            Stop(("cannot open trace file: " + opened.refusal).c_str(), 0);
        } else {
            Stop("cannot open trace file", opened.error);
        }
        return;
    }
    m_fd = opened.fd;
    // A file on disk never waits for a reader; it is written as any program's output is.
    struct stat status {};
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (::fstat(m_fd, &status) != 0 || flags < 0 ||
        ((S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) &&
         ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        Stop("cannot open trace file", errno);
    }
}

TraceFile::~TraceFile() {
    SettleDropped();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TraceFile::SettleDropped() {
    if (m_fd < 0) {
        return;
    }
    if (!m_unwritten.empty()) {
        m_unwritten.erase(0, Put(m_unwritten, true));
    }
    if (m_fd >= 0 && m_unwritten.empty() && m_dropped > 0) {
        const std::string note = LineOf(DroppedLinesNote(m_lastMilliseconds, m_dropped));
        const std::size_t written = Put(note, false);
        if (written > 0) {
            m_dropped = 0;
            m_unwritten = note.substr(written);
        }
    }
    if (m_fd >= 0 && (m_dropped > 0 || !m_unwritten.empty())) {
        const std::string count = std::to_string(m_dropped) + (m_dropped == 1 ? " line" : " lines");
        std::string message = EscapedText(m_path) + ": the trace's reader did not keep up: ";
        if (m_unwritten.empty()) {
            message += "the last " + count + (m_dropped == 1 ? " was dropped" : " were dropped");
        } else if (m_dropped == 0) {
            message += "its last line was cut short";
        } else {
            message += "a line was cut short, and the " + count + " after it dropped";
        }
        ReportOnStandardError(message + '\n');
        // Told once; a rest of a line that went nowhere is given up, so the next line starts
        // on a line of its own.
        m_dropped = 0;
        if (!m_unwritten.empty()) {
            m_unwritten = "\n";
        }
    }
}

void TraceFile::Stop(const char* what, int error) {
    std::string message = EscapedText(m_path) + ": " + EscapedText(what);
    if (error != 0) {
        message += std::string(": ") + std::strerror(error);
    }
    ReportOnStandardError(message + '\n');
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TraceFile::CutTornLine(std::size_t tornBytes) {
    // Only a regular file can be cut, and only where this write ended it: a line another program
    // appended after ours stays. A pipe takes a trace line whole or not at all.
    struct stat status {};
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && end == status.st_size &&
        end >= static_cast<off_t>(tornBytes)) {
        while (::ftruncate(m_fd, end - static_cast<off_t>(tornBytes)) != 0 && errno == EINTR) {
        }
    }
}

std::size_t TraceFile::Put(const std::string& text, bool midLine) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count =
            WriteWithoutSignals(m_fd, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        const int error = count < 0 ? errno : 0;
        if (error == EINTR) {
            continue;
        }
        // No room now. A pipe takes a line shorter than PIPE_BUF whole or not at all; only a
        // terminal may take part of one.
        if (error == EAGAIN || error == EWOULDBLOCK) {
            break;
        }
        const bool cut = written > 0 ? text[written - 1] != '\n' : midLine;
        if (cut && written > 0) {
            CutTornLine(written - (text.rfind('\n', written - 1) + 1));
        }
        Stop(cut ? "trace file line cut short, the trace ends here"
                 : "cannot write trace file, the trace ends here",
             error);
        break;
    }
    return written;
}

void TraceFile::Write(const TraceLine& line) {
    if (m_fd < 0) {
        return;
    }
    m_lastMilliseconds = line.milliseconds;
    if (!m_unwritten.empty()) {
        m_unwritten.erase(0, Put(m_unwritten, true));
        if (m_fd < 0) {
            return;
        }
        if (!m_unwritten.empty()) {
            ++m_dropped;
            return;
        }
    }
    // The note and the line in one write, so that the note never stands without its line.
    std::string text =
        m_dropped > 0 ? LineOf(DroppedLinesNote(line.milliseconds, m_dropped)) : std::string();
    text += LineOf(line);
    const std::size_t written = Put(text, false);
    if (m_fd < 0) {
        return;
    }
    if (written == 0) {
        ++m_dropped;
        return;
    }
    m_dropped = 0;
    m_unwritten = text.substr(written);
}

} // namespace zentavo
