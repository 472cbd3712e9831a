// Reads and writes numeric IPv4 and IPv6 socket addresses; the address itself is IpAddress's.
#include "transports/SocketAddress.h"

#include "common/WholeNumber.h"
#include "transports/IpAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// "eth0" or the interface's number, as getaddrinfo takes them after the %.
std::optional<std::uint32_t> ScopeId(std::string_view text) {
    const std::string name(text);
    if (const unsigned index = if_nametoindex(name.c_str()); index != 0) {
        return index;
    }
    return zentavo::WholeNumber<std::uint32_t>(text);
}

} // namespace

std::optional<SocketAddress> ParseSocketAddress(std::string_view text, std::uint16_t defaultPort) {
    std::string_view host;
    std::optional<std::string_view> port;
    const bool bracketed = text.starts_with('[');
    if (bracketed) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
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
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    } else {
        // No colon, or an IPv6 address without brackets and so without a port.
        host = text;
    }
    std::uint16_t portNumber = defaultPort;
    if (port) {
        const auto parsed = zentavo::WholeNumber<std::uint16_t>(*port);
        if (!parsed) {
            return std::nullopt;
        }
        portNumber = *parsed;
    }
    std::optional<std::uint32_t> scope;
    if (const auto percent = host.find('%'); percent != std::string_view::npos) {
        scope = ScopeId(host.substr(percent + 1));
        if (!scope) {
            return std::nullopt;
        }
        host = host.substr(0, percent);
    }
    const auto written = ParseIpAddress(host);
    // Brackets hold IPv6 and only IPv6; a zone belongs to an IPv6 address.
    if (!written || (bracketed && written->family != AF_INET6) ||
        (scope && written->family != AF_INET6)) {
        return std::nullopt;
    }
    // [::ffff:a.b.c.d] is a.b.c.d: an IPv6 socket only takes it as that IPv4 address anyway,
    // which has no zone.
    const IpAddress address = WithoutIpv4Mapping(*written);
    if (scope && address.family != AF_INET6) {
        return std::nullopt;
    }
    SocketAddress socketAddress;
    if (address.family == AF_INET) {
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(portNumber);
        std::memcpy(&ipv4.sin_addr, address.bytes.data(), 4);
        std::memcpy(&socketAddress.storage, &ipv4, sizeof ipv4);
        socketAddress.length = sizeof ipv4;
    } else {
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(portNumber);
        ipv6.sin6_scope_id = scope.value_or(0);
        std::memcpy(&ipv6.sin6_addr, address.bytes.data(), 16);
        std::memcpy(&socketAddress.storage, &ipv6, sizeof ipv6);
        socketAddress.length = sizeof ipv6;
    }
    return socketAddress;
}

std::string SocketAddressText(const sockaddr* address, socklen_t length) {
    // An IPv4 client on a socket that takes both is written as the IPv4 client it is, so the
    // log names it as --allow matches it.
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        if (const IpAddress unmapped = WithoutIpv4Mapping(*IpAddressOf(address));
            unmapped.family == AF_INET) {
            sockaddr_in ipv4{};
            ipv4.sin_family = AF_INET;
            ipv4.sin_port = reinterpret_cast<const sockaddr_in6*>(address)->sin6_port;
            std::memcpy(&ipv4.sin_addr, unmapped.bytes.data(), 4);
            return SocketAddressText(reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4);
        }
    }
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
