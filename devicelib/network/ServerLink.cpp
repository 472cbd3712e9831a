// Non-blocking sockets and poll(2) with deadlines: a server that stalls can hold a call only
// until its deadline, never longer.
#include "devicelib/network/ServerLink.h"

#include "devicelib/network/ScpiReply.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace zentavo::network {

namespace {

// Carries text lines to a server over one non-blocking TCP socket. Addresses from ResolveServer go
// to Connect, which only stores them; AdvanceConnect does the work and is called again after each
// Pending until it gives Done or Failed. Send and ReadLine then exchange lines. They share the
// socket, the received bytes and the last failure text, and an exchange that breaks goes through
// Fail, which closes the link, so the caller starts again at Connect.
std::string ErrorText(int error) {
    switch (error) {
    case ECONNREFUSED:
        return "connection refused";
    case ETIMEDOUT:
        return "timed out";
    case ECONNRESET:
        return "connection reset";
    case EPIPE:
        return "connection closed";
    case ENETUNREACH:
    case EHOSTUNREACH:
        return "no route to the host";
    default:
        return std::strerror(error);
    }
}

// Milliseconds until the deadline for poll(2), rounded up so a wait never ends early.
int WaitMs(ServerLink::Clock::time_point until) {
    const auto left = until - ServerLink::Clock::now();
    // A deadline already passed gives 0, so poll still looks once without waiting.
    if (left <= ServerLink::Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 60 * 60 * 1000));
}

// Whether the socket got `events` before until; false when the deadline came first.
bool WaitFor(int socket, short events, ServerLink::Clock::time_point until, short& revents) {
    while (true) {
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, WaitMs(until));
        if (ready > 0) {
            revents = entry.revents;
            return true;
        }
        if (ready == 0) {
            return false;
        }
        // A signal only interrupts the wait: the loop polls again for the time left until the same
        // deadline.
        if (errno != EINTR) {
            // Passed on as an error event, not as a missed deadline; AdvanceConnect tests for
            // POLLERR and gives up the address.
            revents = POLLERR;
            return true;
        }
    }
}

} // namespace

// Keeps the resolver's order, which is also the order the addresses are tried in. An empty list
// means failure, and `failure` is written only then.
std::vector<ResolvedAddress> ResolveServer(const ServerAddress& server, std::string& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as digits, so no service name needs looking up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port);
    const int error = ::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found);
    std::vector<ResolvedAddress> addresses;
    if (error != 0) {
        failure = error == EAI_NONAME || error == EAI_NODATA ? "no such host"
                                                             : std::string(::gai_strerror(error));
        return addresses;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        ResolvedAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) {
        failure = "no such host";
    }
    return addresses;
}

ServerLink::~ServerLink() {
    Close();
}

// Does no harm when repeated, since a closed link has socket -1. Dropping m_received keeps one
// connection's leftover bytes from being read as replies on the next. m_addresses and m_next stay,
// so AdvanceConnect can close a failed socket and go on to the next address.
void ServerLink::Close() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
    m_socket = -1;
    m_connecting = false;
    m_received.clear();
}

// Close leaves m_failure alone, so the reason survives it. The parameter is a copy, which lets
// AdvanceConnect pass m_failure itself.
LinkStep ServerLink::Fail(std::string reason) {
    Close();
    m_failure = std::move(reason);
    return LinkStep::Failed;
}

void ServerLink::Connect(std::vector<ResolvedAddress> addresses) {
    Close();
    m_addresses = std::move(addresses);
    m_next = 0;
    // Reported when the list is empty; an attempt that fails replaces it.
    m_failure = "no address to connect to";
}

// Opens a socket to the next address; false once none is left (m_failure says the last reason).
bool ServerLink::StartNextAddress() {
    while (m_next < m_addresses.size()) {
        const ResolvedAddress& address = m_addresses[m_next++];
        m_socket = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            IPPROTO_TCP);
        if (m_socket < 0) {
            m_failure = ErrorText(errno);
            continue;
        }
        // One short line each way: sent at once, not held back for more.
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A non-blocking connect usually ends in EINPROGRESS. One that succeeds at once takes the
        // same path, and AdvanceConnect's poll confirms it.
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address.storage),
                      address.length) == 0 ||
            errno == EINPROGRESS) {
            m_connecting = true;
            return true;
        }
        // Taken before Close, whose own system call could change errno.
        m_failure = ErrorText(errno);
        Close();
    }
    return false;
}

// Pending leaves the socket open and connecting, so the next call goes on with the same attempt
// under its new deadline. An address that fails is followed by the next one within the same call.
LinkStep ServerLink::AdvanceConnect(Clock::time_point until) {
    while (true) {
        if (m_socket < 0 && !StartNextAddress()) {
            return Fail(m_failure);
        }
        short revents = 0;
        if (!WaitFor(m_socket, POLLOUT, until, revents)) {
            return LinkStep::Pending;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only says that the attempt has ended; SO_ERROR says how.
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error == 0 && (revents & (POLLERR | POLLHUP)) == 0) {
            m_connecting = false;
            return LinkStep::Done;
        }
        m_failure = ErrorText(error != 0 ? error : ECONNRESET);
        Close();
    }
}

// True means the system took the whole line, not that the server has read it.
bool ServerLink::Send(std::string_view line, Clock::time_point until) {
    if (!IsOpen()) {
        m_failure = "not connected";
        return false;
    }
    std::string message(line);
    message += '\n';
    std::size_t sent = 0;
    while (sent < message.size()) {
        // send may take only part of the message, hence the offset. Without MSG_NOSIGNAL, writing
        // to a connection the server has closed would raise SIGPIPE, which by default ends the
        // whole program.
        const ssize_t written =
            ::send(m_socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written >= 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail(ErrorText(errno));
            return false;
        }
        short revents = 0;
        if (!WaitFor(m_socket, POLLOUT, until, revents)) {
            // Part of the line may already be out, and a later line would run into it, so the link
            // is closed and not kept for another try.
            Fail("the server took nothing for too long");
            return false;
        }
    }
    return true;
}

LinkStep ServerLink::ReadLine(Clock::time_point until, std::string& line) {
    if (!IsOpen()) {
        return Fail("not connected");
    }
    while (true) {
        // Buffered bytes come first: when two replies arrive in one block, the second is served
        // without touching the socket.
        const auto end = m_received.find('\n');
        if (end != std::string::npos) {
            std::size_t length = end;
            if (length > 0 && m_received[length - 1] == '\r') {
                --length;
            }
            line.assign(m_received, 0, length);
            m_received.erase(0, end + 1);
            return LinkStep::Done;
        }
        // Reached only while no newline is buffered, so a server that never ends its line cannot
        // fill the memory. The buffer can exceed the limit by at most one block of 4096 bytes.
        if (m_received.size() > maxReplyBytes) {
            return Fail("a reply longer than " + std::to_string(maxReplyBytes) + " bytes");
        }
        char buffer[4096];
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            m_received.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            return Fail("the server closed the connection");
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return Fail(ErrorText(errno));
        }
        short revents = 0;
        if (!WaitFor(m_socket, POLLIN, until, revents)) {
            // The part of the line received so far stays in m_received, and a later call picks it
            // up there.
            return LinkStep::Pending;
        }
    }
}

// Tells whether something is waiting that no query asked for: ReadLine would take it as the answer
// to the next one. A link that is not open counts as well, and so does a server that has closed,
// since poll reports that as readable.
bool ServerLink::Unsolicited() {
    if (!IsOpen()) {
        return true;
    }
    if (!m_received.empty()) {
        return true;
    }
    short revents = 0;
    // With the present moment as deadline the poll returns at once.
    return WaitFor(m_socket, POLLIN, Clock::now(), revents) && revents != 0;
}

} // namespace zentavo::network
