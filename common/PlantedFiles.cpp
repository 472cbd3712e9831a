// Opening a path for writing without following what another user planted in a shared folder.
#include "common/PlantedFiles.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace zentavo {

namespace {

// As many as the kernel follows in one path.
constexpr int maxLinks = 40;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Writable by all and sticky: everyone may create an entry, nobody may remove another's.
bool IsSharedStickyFolder(const struct stat& folder) {
    return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 &&
           (folder.st_mode & S_IWOTH) != 0;
}

// An entry of such a folder that a third user may have made to catch whoever opens it.
bool IsPlanted(int folder, const struct stat& entry) {
    struct stat folderStatus {};
    if (::fstat(folder, &folderStatus) != 0) {
        return true;
    }
    return IsSharedStickyFolder(folderStatus) && entry.st_uid != ::geteuid() &&
           entry.st_uid != folderStatus.st_uid;
}

bool IsOnProc(int folder) {
    struct statfs system {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

std::deque<std::string> Names(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            names.emplace_back(path, start, end - start);
        }
        start = end + 1;
    }
    // A link to "folder/" must lead to a folder, which no file is.
    if (!path.empty() && path.back() == '/') {
        names.emplace_back(".");
    }
    return names;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

OpenedPath Failed(int error) {
    return {-1, error, {}};
}

OpenedPath Refused(const std::string& what, const std::string& where, const struct stat& entry) {
    return {-1, 0,
            what + ' ' + where + " in a world-writable sticky folder belongs to uid " +
                std::to_string(entry.st_uid) + ", neither you nor the folder's owner"};
}

// The kernel's own walk, following no symbolic link at all: one descriptor, as a plain open
// needs. Nothing when the walk below must look step by step (a link on the way, a kernel without
// openat2, a failure the walk may explain better).
std::optional<OpenedPath> OpenWithoutLinks(const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CREAT);
    how.mode = mode;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd =
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (fd < 0) {
        // A signal while a FIFO waits for its reader: the caller decides whether to go on, as
        // after any open; the walk would only wait again.
        return errno == EINTR ? std::optional<OpenedPath>(Failed(EINTR)) : std::nullopt;
    }
    Descriptor opened(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return Failed(errno);
    }
    if ((S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && status.st_uid != ::geteuid()) {
        // Another user's file is judged here, not opened a second time by the walk: a FIFO's
        // reader has seen this open already and would take its close for the end.
        const std::size_t slash = path.rfind('/');
        const std::string folderPath = slash == std::string::npos ? "."
                                       : slash == 0               ? "/"
                                                                  : path.substr(0, slash);
        open_how folderHow{};
        folderHow.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        folderHow.resolve = RESOLVE_NO_SYMLINKS;
        const Descriptor folder(static_cast<int>(
            ::syscall(SYS_openat2, AT_FDCWD, folderPath.c_str(), &folderHow, sizeof folderHow)));
        if (folder.Get() < 0) {
            return Failed(errno);
        }
        if (IsPlanted(folder.Get(), status)) {
            return Refused("the file", path, status);
        }
    }
    return OpenedPath{opened.Release(), 0, {}};
}

} // namespace

OpenedPath OpenRefusingPlanted(const std::string& path, int flags, mode_t mode) {
    if (path.empty()) {
        return Failed(ENOENT);
    }
    // What the kernel says when a file is to be created as "name/".
    if (path.back() == '/') {
        return Failed(EISDIR);
    }
    // The usual path (no link, a file of one's own or none yet) needs no more descriptors than a
    // plain open: the walk holds two or three at once, which a low `ulimit -n` may not allow.
    if (auto opened = OpenWithoutLinks(path, flags, mode)) {
        return std::move(*opened);
    }
    const bool absolute = path.front() == '/';
    Descriptor folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        return Failed(errno);
    }
    // Where the folder is, for messages only.
    std::string folderPath = absolute ? "/" : "";
    std::deque<std::string> names = Names(path);
    flags &= ~O_CREAT;
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        const std::string where = Join(folderPath, name);

        if (last) {
            int fd = ::openat(folder.Get(), name.c_str(), flags | O_NOFOLLOW, mode);
            if (fd < 0 && errno == ENOENT) {
                fd = ::openat(folder.Get(), name.c_str(), flags | O_NOFOLLOW | O_CREAT | O_EXCL,
                              mode);
                if (fd >= 0) {
                    return {fd, 0, {}};
                }
                // Made by someone else meanwhile: look at it again.
                if (errno == EEXIST && ++links <= maxLinks) {
                    names.push_front(name);
                    continue;
                }
            }
            if (fd >= 0) {
                Descriptor opened(fd);
                struct stat status {};
                if (::fstat(fd, &status) != 0) {
                    return Failed(errno);
                }
                if ((S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) &&
                    IsPlanted(folder.Get(), status)) {
                    return Refused("the file", where, status);
                }
                return {opened.Release(), 0, {}};
            }
            // ELOOP: the name is a symbolic link, followed below.
            if (errno != ELOOP) {
                return Failed(errno);
            }
        }

        Descriptor entry(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (entry.Get() < 0 || ::fstat(entry.Get(), &status) != 0) {
            return Failed(errno);
        }
        if (!S_ISLNK(status.st_mode)) {
            if (last) {
                // Replaced meanwhile: look at it again.
                if (++links > maxLinks) {
                    return Failed(ELOOP);
                }
                names.push_front(name);
                continue;
            }
            folder = std::move(entry);
            folderPath = where;
            continue;
        }
        if (IsPlanted(folder.Get(), status)) {
            return Refused("the symbolic link", where, status);
        }
        if (++links > maxLinks) {
            return Failed(ELOOP);
        }
        // /proc's links (/dev/stdout leads to /proc/self/fd/1) name a pipe or a socket, not a
        // path: only the kernel can follow them. /proc has no shared folder.
        if (IsOnProc(folder.Get())) {
            if (last) {
                const int fd = ::openat(folder.Get(), name.c_str(), flags | O_CREAT, mode);
                return fd >= 0 ? OpenedPath{fd, 0, {}} : Failed(errno);
            }
            Descriptor next(::openat(folder.Get(), name.c_str(), O_PATH | O_CLOEXEC));
            if (next.Get() < 0) {
                return Failed(errno);
            }
            folder = std::move(next);
            folderPath = where;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(entry.Get(), "", target, sizeof target);
        if (length < 0) {
            return Failed(errno);
        }
        if (static_cast<std::size_t>(length) == sizeof target) {
            return Failed(ENAMETOOLONG);
        }
        const std::string targetPath(target, static_cast<std::size_t>(length));
        if (targetPath.empty()) {
            return Failed(ENOENT);
        }
        const std::deque<std::string> targetNames = Names(targetPath);
        names.insert(names.begin(), targetNames.begin(), targetNames.end());
        if (targetPath.front() == '/') {
            Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (root.Get() < 0) {
                return Failed(errno);
            }
            folder = std::move(root);
            folderPath = "/";
        }
    }
    // Only a link to "/" ends here; open it as the kernel would.
    const int fd = ::openat(folder.Get(), ".", flags, mode);
    return fd >= 0 ? OpenedPath{fd, 0, {}} : Failed(errno);
}

} // namespace zentavo
