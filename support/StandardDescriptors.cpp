// Opens /dev/null on the standard descriptors a program was started without.
#include "support/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int standardCount = 3;

bool closedAtStart[standardCount] = {};

bool IsClosed(int fd) {
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

} // namespace

void OpenClosedStandardDescriptors() {
    for (int fd = 0; fd < standardCount; ++fd) {
        if (!IsClosed(fd)) {
            continue;
        }
        closedAtStart[fd] = true;
        // The lower ones are open by now, so the lowest free descriptor is this one. Without
        // O_CLOEXEC: a child the program starts gets the same safe descriptors.
        int opened = -1;
        do {
            opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        } while (opened < 0 && errno == EINTR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool WasClosedAtStart(int fd) {
    return fd >= 0 && fd < standardCount && closedAtStart[fd];
}
