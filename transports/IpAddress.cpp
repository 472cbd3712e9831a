// Reads numeric IPv4 and IPv6 addresses with inet_pton, and moves them between the two forms.
#include "transports/IpAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace {

// ::ffff:0:0/96, where IPv6 sockets keep IPv4 clients.
constexpr std::array<std::uint8_t, 12> ipv4MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The family is checked first because the bytes alone can't tell the two forms apart: an IPv4
// address keeps its four bytes at the front, where the prefix would be compared.
bool IsIpv4Mapped(const IpAddress& address) {
    return address.family == AF_INET6 &&
           std::equal(ipv4MappedPrefix.begin(), ipv4MappedPrefix.end(), address.bytes.begin());
}

} // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    // inet_pton reads up to the first NUL; whatever followed it would be silently dropped.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // inet_pton wants a terminated string, which a string_view doesn't promise.
    const std::string terminated(text);
    IpAddress address;
    if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET;
    } else if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    return address;
}

std::optional<IpAddress> IpAddressOf(const sockaddr* address) {
    IpAddress ip;
    ip.family = address->sa_family;
    if (ip.family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        // sin_addr is already in network order, so its bytes are copied as they lie.
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&ipv4), 4, ip.bytes.begin());
    } else if (ip.family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        std::copy_n(ipv6.s6_addr, 16, ip.bytes.begin());
    } else {
        return std::nullopt;
    }
    return ip;
}

IpAddress WithoutIpv4Mapping(const IpAddress& address) {
    if (!IsIpv4Mapped(address)) {
        return address;
    }
    IpAddress ipv4;
    ipv4.family = AF_INET;
    std::copy_n(address.bytes.begin() + ipv4MappedPrefix.size(), 4, ipv4.bytes.begin());
    return ipv4;
}

// The inverse of WithoutIpv4Mapping for IPv4. A family other than AF_INET6 is taken for IPv4, so a
// default IpAddress comes out as ::ffff:0.0.0.0.
std::array<std::uint8_t, 16> AsIpv6Bytes(const IpAddress& address) {
    if (address.family == AF_INET6) {
        return address.bytes;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy(ipv4MappedPrefix.begin(), ipv4MappedPrefix.end(), bytes.begin());
    std::copy_n(address.bytes.begin(), 4, bytes.begin() + ipv4MappedPrefix.size());
    return bytes;
}
