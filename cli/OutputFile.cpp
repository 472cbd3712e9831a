// Writes rows whole with write(2) and cuts a row that a full disk or a size limit tore.
#include "cli/OutputFile.h"

#include "cli/StopSignals.h"
#include "support/StandardDescriptors.h"

#include <cerrno>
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

OutputFile::OutputFile() : m_fd(STDOUT_FILENO), m_ownsFd(false), m_name("standard output") {
    // It is /dev/null now: what the user asked for would vanish without a word.
    if (WasClosedAtStart(STDOUT_FILENO)) {
        m_fd = -1;
        m_problem = m_name + ": closed when the program started";
    }
}

OutputFile::OutputFile(const std::string& path) : m_ownsFd(true), m_name(path) {
    do {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR && StopSignal() == 0);
    if (m_fd < 0) {
        m_problem = m_name + ": " + Reason(errno);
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
        if (count < 0 && errno == EINTR && StopSignal() == 0) {
            continue;
        }
        // A reader that made its pipe non-blocking is slow, not gone: wait for room as a
        // blocking pipe would. A stop signal during the wait ends it as an EINTR would.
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
        // A stop signal while waiting for a reader: the caller ends as for the signal.
        return false;
    }
    m_problem = m_name + ": " + Reason(error);
    return false;
}
