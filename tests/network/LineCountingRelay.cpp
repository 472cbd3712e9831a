// Relays bytes both ways with poll(2) in a thread of its own, one client at a time.
#include "LineCountingRelay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace fixture {

namespace {

int Listen(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    // The address was bound with port 0, so the kernel chose the port and getsockname wrote it
    // back.
    port = ntohs(address.sin_port);
    return listener;
}

int ConnectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

LineCountingRelay::LineCountingRelay(std::uint16_t serverPort) : m_serverPort(serverPort) {
    m_listener = Listen(m_port);
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        std::abort();
    }
    // Started last, because run() polls the listener and the pipe from its first pass.
    m_thread = std::thread([this] { run(); });
}

LineCountingRelay::~LineCountingRelay() {
    const char stop = 's';
    [[maybe_unused]] const auto written = ::write(m_stop[1], &stop, 1);
    // Joined before closing, since the thread polls these descriptors until it returns.
    m_thread.join();
    for (const int descriptor : {m_listener, m_stop[0], m_stop[1]}) {
        ::close(descriptor);
    }
}

void LineCountingRelay::run() {
    int client = -1;
    int server = -1;
    // The -1 makes a second drop harmless, and poll skips entries with a negative descriptor.
    const auto drop = [&] {
        for (int* descriptor : {&client, &server}) {
            if (*descriptor >= 0) {
                ::close(*descriptor);
            }
            *descriptor = -1;
        }
    };
    while (true) {
        pollfd entries[4] = {{m_stop[0], POLLIN, 0},
                             {m_listener, POLLIN, 0},
                             {client, POLLIN, 0},
                             {server, POLLIN, 0}};
        if (::poll(entries, 4, -1) < 0) {
            continue;
        }
        if (entries[0].revents != 0) {
            drop();
            return;
        }
        if (entries[1].revents != 0) {
            drop();
            client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            server = ConnectTo(m_serverPort);
            if (server < 0) {
                drop();
            }
            // The entries still hold the descriptors from before the drop, so poll must run again.
            continue;
        }
        for (const auto& [from, to, counted] :
             {std::tuple{2, server, true}, std::tuple{3, client, false}}) {
            if (entries[from].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::recv(entries[from].fd, buffer, sizeof buffer, 0);
            if (got <= 0 ||
                ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                drop();
                break;
            }
            // The same thread carries the reply back later, so a client that has its reply finds
            // its request already counted.
            if (counted) {
                m_lines += static_cast<int>(std::count(buffer, buffer + got, '\n'));
            }
        }
    }
}

} // namespace fixture
