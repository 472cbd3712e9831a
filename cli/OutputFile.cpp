// Writes rows whole with write(2) and cuts a row that a full disk or a size limit tore.
#include "cli/OutputFile.h"

#include "cli/Complain.h"
#include "cli/EndingSignalsWaits.h"
#include "cli/ExitStatus.h"
#include "common/PlantedFiles.h"
#include "support/EndingSignals.h"
#include "support/StandardDescriptors.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int error) {
    switch (error) {
    case EPIPE:
        return "the reader went away (" + std::string(std::strerror(error)) + ")";
    case EFBIG:
        return "the file-size limit is reached (" + std::string(std::strerror(error)) + ")";
    default:
        return std::strerror(error);
    }
}

} // namespace

OutputFile::OutputFile() : m_ownsFd(false) {
    UseStandardOutput();
}

void OutputFile::UseStandardOutput() {
    m_name = "standard output";
    // It is /dev/null now: what the user asked for would vanish without a word.
    if (WasClosedAtStart(STDOUT_FILENO)) {
        m_fd = -1;
        m_problem = m_name + ": closed when the program started";
    } else {
        m_fd = STDOUT_FILENO;
    }
}

OutputFile::OutputFile(const std::string& path) : m_ownsFd(path != "-"), m_name(path) {
    if (!m_ownsFd) {
        UseStandardOutput();
        return;
    }
    // The trace's rule for shared sticky folders. Emptied only once it is known to be ours to
    // write: O_TRUNC would cut a planted file before it could be refused.
    // A FIFO waits for its reader; an ending signal ends the wait.
    const zentavo::OpenedPath opened =
        OpenUnlessEnding(path, O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
    m_fd = opened.fd;
    if (m_fd < 0) {
        m_error = opened.error;
        if (opened.error == 0) {
            m_problem = m_name + ": refused: " + opened.refusal;
        } else if (opened.error != EINTR) {
            m_problem = m_name + ": " + Reason(opened.error);
        }
        return;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(m_fd, 0) != 0) {
        m_error = errno;
        m_problem = m_name + ": " + Reason(errno);
        ::close(m_fd);
        m_fd = -1;
    }
}

OutputFile::~OutputFile() {
    if (m_ownsFd && m_fd >= 0) {
        ::close(m_fd);
    }
}

bool OutputFile::Write(std::string_view text) {
    if (m_fd < 0) {
        return false;
    }
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(m_fd, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR && EndingSignal() == 0) {
            continue;
        }
        // A reader that made its pipe non-blocking is slow, not gone: wait for room as a
        // blocking pipe would. An ending signal during the wait ends it as an EINTR would.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitUntilWritable(m_fd)) {
                continue;
            }
            errno = EINTR;
        }
        error = count < 0 ? errno : ENOSPC;
        break;
    }
    if (written == text.size()) {
        return true;
    }
    // A regular file gets back the length it had before this text: no torn row stays in it.
    struct stat status {};
    if (written > 0 && ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(written) &&
            ::ftruncate(m_fd, end - static_cast<off_t>(written)) == 0) {
            ::lseek(m_fd, end - static_cast<off_t>(written), SEEK_SET);
        }
    }
    if (error == EINTR) {
        // An ending signal while waiting for a reader: the caller ends as for the signal.
        return false;
    }
    m_error = error;
    m_problem = m_name + ": " + Reason(error);
    return false;
}

int EndAfterOutputFailure(const OutputFile& output, std::string_view what, std::string_view after) {
    if (output.Problem().empty() && EndingSignal() != 0) {
        DieBySignal(EndingSignal());
    }
    if (output.Error() == EPIPE && !IgnoredAtStart(SIGPIPE)) {
        DieBySignal(SIGPIPE);
    }
    std::string message(what);
    if (!message.empty()) {
        message += ": ";
    }
    message += output.Problem();
    message += after;
    Complain(message);
    return exitOutputFailed;
}
