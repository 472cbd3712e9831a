// One TCP link to a server's raw SCPI socket: connecting without blocking past a deadline, and
// lines out and back, each bounded in time and length.
#pragma once

#include "devicelib/network/ServerAddress.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace zentavo::network {

// One address getaddrinfo gave for the server.
struct ResolvedAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Every address of the server, in getaddrinfo's order; empty with failure set when there is
// none ("no such host").
std::vector<ResolvedAddress> ResolveServer(const ServerAddress& server, std::string& failure);

enum class LinkStep {
    Done,
    // The deadline passed first; the link stays as it is, to be worked on again.
    Pending,
    // Failure() says why; the link is closed.
    Failed,
};

class ServerLink {
public:
    using Clock = std::chrono::steady_clock;

    ServerLink() = default;
    ~ServerLink();
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    // Starts connecting to the addresses, one after the other; the waiting is Advance's.
    void Connect(std::vector<ResolvedAddress> addresses);
    // Works on the connection until it is made, every address failed, or `until` passes.
    LinkStep AdvanceConnect(Clock::time_point until);

    // The whole line and its '\n', within until.
    bool Send(std::string_view line, Clock::time_point until);
    // The next line, without its '\n' (or "\r\n"), when it comes before until.
    LinkStep ReadLine(Clock::time_point until, std::string& line);
    // Whether, without waiting, the server has closed the link or sent what nobody asked for.
    bool Unsolicited();

    bool IsOpen() const { return m_socket >= 0 && !m_connecting; }
    void Close();
    const std::string& Failure() const { return m_failure; }

private:
    bool StartNextAddress();
    LinkStep Fail(std::string reason);

    int m_socket = -1;
    bool m_connecting = false;
    std::vector<ResolvedAddress> m_addresses;
    std::size_t m_next = 0;
    std::string m_received;
    std::string m_failure;
};

} // namespace zentavo::network
