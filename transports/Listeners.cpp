// Opens listening sockets, and takes over those of systemd's socket activation.
#include "transports/Listeners.h"

#include "common/WholeNumber.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// systemd passes its sockets from descriptor 3 on.
constexpr int firstActivatedDescriptor = 3;
// How many connections the kernel may queue for a listener before they are accepted.
constexpr int backlog = 64;

// Both options are needed: SO_ACCEPTCONN tells a listening socket from a connected one, and
// SO_TYPE rules out listeners of other kinds, such as SOCK_SEQPACKET. getsockopt fails on a closed
// descriptor or a plain file, so any number may be asked about.
bool IsListeningStreamSocket(int descriptor) {
    int accepting = 0;
    int type = 0;
    socklen_t length = sizeof accepting;
    socklen_t typeLength = sizeof type;
    return getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 &&
           getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && accepting != 0 &&
           type == SOCK_STREAM;
}

// The open-file limit: every descriptor number of the process is below it.
int DescriptorTableSize() {
    // An unknown, unlimited or too large limit becomes INT_MAX, so the caller can count in int.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(limit.rlim_cur);
}

// LISTEN_FDNAMES: one name a descriptor, in their order, separated by colons.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    // No list means no names; without this the loop would give one empty name.
    if (list.empty()) {
        return names;
    }
    std::size_t from = 0;
    while (true) {
        const std::size_t colon = list.find(':', from);
        // For the last name colon is npos, and substr cuts the huge count at the end of the list.
        // Empty names are kept, so "a::b" gives "a", "" and "b" and the positions stay right.
        names.push_back(list.substr(from, colon - from));
        if (colon == std::string::npos) {
            return names;
        }
        from = colon + 1;
    }
}

} // namespace

OwnedDescriptor OpenListener(const SocketAddress& address, std::string& problem,
                             IpFamilies families) {
    const int family = address.storage.ss_family;
    // The flags go in with the call itself, so there is no moment when a child started meanwhile
    // could inherit the socket.
    OwnedDescriptor listener(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.IsOpen()) {
        problem = std::strerror(errno);
        return listener;
    }
    const int on = 1;
    // A restarted server takes its port back at once, not after TIME_WAIT.
    setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6) {
        // Set either way: the system's default (net.ipv6.bindv6only) is the administrator's.
        const int ipv6Only = families == IpFamilies::Ipv6Only ? 1 : 0;
        // Has to come before bind: Linux refuses to change this option on a bound socket.
        setsockopt(listener.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &ipv6Only, sizeof ipv6Only);
    }
    const auto* where = reinterpret_cast<const sockaddr*>(&address.storage);
    // The || stops at the first failure, so errno below belongs to the call that failed.
    if (bind(listener.Get(), where, address.length) != 0 || listen(listener.Get(), backlog) != 0) {
        // Read before the return gives up the listener, since closing a descriptor may change
        // errno.
        problem = std::strerror(errno);
        return {};
    }
    return listener;
}

IpFamilies ListenerFamilies(const SocketAddress& address,
                            const std::vector<SocketAddress>& everyAddress) {
    // The value has no effect for IPv4: OpenListener sets the option on AF_INET6 sockets only.
    if (address.storage.ss_family != AF_INET6) {
        return IpFamilies::Ipv6Only;
    }
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
    if (!IN6_IS_ADDR_UNSPECIFIED(&ipv6.sin6_addr)) {
        return IpFamilies::Ipv6Only;
    }
    // Port 0 is a free port of the system's choice: two of them never meet.
    const bool ipv4BesideIt =
        ipv6.sin6_port != 0 &&
        std::any_of(everyAddress.begin(), everyAddress.end(), [&](const SocketAddress& other) {
            // Both ports are in network order, so they compare without conversion.
            return other.storage.ss_family == AF_INET &&
                   reinterpret_cast<const sockaddr_in&>(other.storage).sin_port == ipv6.sin6_port;
        });
    return ipv4BesideIt ? IpFamilies::Ipv6Only : IpFamilies::Ipv4AndIpv6;
}

// Asks the socket instead of the settings, so it answers alike for sockets opened here and passed
// ones. A call that fails counts as no.
bool TakesIpv4AndIpv6(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int ipv6Only = 1;
    socklen_t optionLength = sizeof ipv6Only;
    return getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_INET6 &&
           IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr) &&
           getsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &ipv6Only, &optionLength) == 0 &&
           ipv6Only == 0;
}

std::vector<ActivatedListener> ActivatedListeners(std::vector<std::string>& problems) {
    std::vector<ActivatedListener> listeners;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    const char* nameList = std::getenv("LISTEN_FDNAMES");
    const auto forPid = pid != nullptr ? zentavo::WholeNumber<long>(pid) : std::nullopt;
    const auto descriptors = count != nullptr ? zentavo::WholeNumber<int>(count) : std::nullopt;
    const std::vector<std::string> names = SplitNames(nameList != nullptr ? nameList : "");
    // Removed only after the values were parsed and copied, since getenv's pointers lead into the
    // environment, but before the check below, so they go even when they were meant for another
    // process.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    // LISTEN_PID of another process means the variables were merely inherited, and descriptors
    // from 3 on may be anything here. That is no problem to report.
    if (!forPid || *forPid != static_cast<long>(getpid()) || !descriptors) {
        return listeners;
    }
    // No descriptor passed can lie beyond the process's table, so a bigger count is a mistake
    // (and firstActivatedDescriptor + count would overflow near INT_MAX).
    const int mostPassed = DescriptorTableSize() - firstActivatedDescriptor;
    // value_or though checked above: GCC 12 takes *descriptors for maybe uninitialized here.
    int passed = descriptors.value_or(0);
    // With a limit of 1024, mostPassed is 1021: a count of 2000 is cut to 1021, and descriptors 3
    // to 1023 are looked at.
    if (passed > mostPassed) {
        problems.push_back("LISTEN_FDS from systemd is " + std::to_string(passed) +
                           ", more descriptors than this process may have open; only " +
                           std::to_string(firstActivatedDescriptor) + " to " +
                           std::to_string(firstActivatedDescriptor + mostPassed - 1) +
                           " looked at");
        passed = mostPassed;
    }
    // A run of descriptors that are not listening sockets is one line, not one per descriptor.
    int ignoredFrom = -1;
    // Ends the open run, if there is one; end is one past its last descriptor. With 4 and 5
    // ignored and 6 listening, sayIgnored(6) says "descriptors 4 to 5" and resets ignoredFrom to
    // -1, which means no run is open.
    const auto sayIgnored = [&](int end) {
        if (ignoredFrom < 0) {
            return;
        }
        problems.push_back(end - 1 == ignoredFrom
                               ? "descriptor " + std::to_string(ignoredFrom) +
                                     " from systemd is not a listening stream socket; ignored"
                               : "descriptors " + std::to_string(ignoredFrom) + " to " +
                                     std::to_string(end - 1) +
                                     " from systemd are not listening stream sockets; ignored");
        ignoredFrom = -1;
    };
    // A negative count becomes 0, and the loop doesn't run.
    const int end = firstActivatedDescriptor + std::max(passed, 0);
    for (int descriptor = firstActivatedDescriptor; descriptor < end; ++descriptor) {
        if (!IsListeningStreamSocket(descriptor)) {
            if (ignoredFrom < 0) {
                ignoredFrom = descriptor;
            }
            continue;
        }
        sayIgnored(descriptor);
        // Passed descriptors had to survive the exec that started this process, so close-on-exec
        // has to be set now.
        fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        // The present flags are read first, as F_SETFL replaces the whole set.
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        // Counted from descriptor 3, ignored ones included, so names stay with their sockets: for
        // "a:b:c" with descriptor 4 ignored, descriptor 5 still gets "c". A list that is too short
        // leaves the rest with empty names.
        const auto index = static_cast<std::size_t>(descriptor - firstActivatedDescriptor);
        listeners.push_back({OwnedDescriptor(descriptor), index < names.size() ? names[index] : ""});
    }
    // A run that reaches the last descriptor has no listening socket after it to end it.
    sayIgnored(end);
    return listeners;
}
