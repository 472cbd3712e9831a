// Reads and writes numeric IPv4 and IPv6 socket addresses through getaddrinfo/getnameinfo.
#include "transports/SocketAddress.h"

#include "common/WholeNumber.h"

#include <cstring>
#include <netdb.h>

std::optional<SocketAddress> ParseSocketAddress(std::string_view text, std::uint16_t defaultPort) {
    std::string host;
    std::optional<std::string_view> port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else if (const auto colon = text.find(':');
               colon != std::string_view::npos &&
               text.find(':', colon + 1) == std::string_view::npos) {
        host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    } else {
        // No colon, or an IPv6 address without brackets and so without a port.
        host = std::string(text);
    }
    std::uint16_t portNumber = defaultPort;
    if (port) {
        const auto parsed = zentavo::WholeNumber<std::uint16_t>(*port);
        if (!parsed) {
            return std::nullopt;
        }
        portNumber = *parsed;
    }
    if (host.empty()) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(portNumber).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    SocketAddress address;
    std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
    address.length = found->ai_addrlen;
    freeaddrinfo(found);
    return address;
}

std::string SocketAddressText(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    if (address->sa_family == AF_INET6) {
        return std::string("[") + host + "]:" + port;
    }
    return std::string(host) + ":" + port;
}

std::string LocalAddressText(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return "?";
    }
    return SocketAddressText(reinterpret_cast<sockaddr*>(&address), length);
}

std::string PeerAddressText(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return "?";
    }
    return SocketAddressText(reinterpret_cast<sockaddr*>(&address), length);
}

SocketAddress BoundAddress(int socket) {
    SocketAddress address;
    address.length = sizeof address.storage;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0) {
        address.length = 0;
    }
    return address;
}
