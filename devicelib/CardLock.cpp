// The card's lock and its holder, as /proc/locks shows them; shared by every card library.
#include "devicelib/CardLock.h"

#include "common/EscapedText.h"
#include "common/WholeNumber.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zentavo {

namespace {

// /proc/locks writes a lock's file as "MAJOR:MINOR:INODE", the file system's device in hex.
std::string LockedFileId(const struct stat& status) {
    std::ostringstream id;
    id << std::hex;
    id.width(2);
    id.fill('0');
    id << major(status.st_dev) << ':';
    id.width(2);
    id << minor(status.st_dev) << ':' << std::dec << status.st_ino;
    return id.str();
}

} // namespace

int TakeCardLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno;
    }
    return 0;
}

int CardLockHolderProcess(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return -1;
    }
    const std::string file = LockedFileId(status);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"; a waiter has "->" after the number.
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, id;
        words >> number >> kind >> mode >> access >> pid >> id;
        if (kind != "FLOCK" || id != file) {
            continue;
        }
        const auto process = WholeNumber<int>(pid);
        return process && *process > 0 ? *process : -1;
    }
    return -1;
}

std::string CardProcessName(int process) {
    if (process <= 0) {
        return {};
    }
    const std::string pid = std::to_string(process);
    std::ifstream commFile("/proc/" + pid + "/comm");
    std::string comm;
    if (!std::getline(commFile, comm)) {
        return "process " + pid;
    }
    // A process names itself: shown as a message shows any text from outside.
    const std::string quoted = Quoted(comm);
    return "process " + pid + " (" + quoted.substr(1, quoted.size() - 2) + ")";
}

std::string CardLockHolder(int fd) {
    return CardProcessName(CardLockHolderProcess(fd));
}

std::string CardInUseMessage(const std::string& card, const std::string& holder) {
    return card + ": in use by " + (holder.empty() ? "another program" : holder) +
           ", which holds its lock: two programs would override each other's outputs";
}

} // namespace zentavo
