// The one reader of numeric IP addresses: --listen and --allow take the same texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <sys/socket.h>

struct IpAddress {
    // AF_INET or AF_INET6.
    int family = 0;
    // In network order; the first 4 bytes for IPv4.
    std::array<std::uint8_t, 16> bytes{};
};

// A dotted quad of four decimal parts ("192.168.1.5") or an IPv6 text form ("fd00::7",
// "::ffff:192.168.1.5"), as inet_pton reads them. The shorthands inet_aton also takes ("127.1",
// "2130706433", "0x7f.1", "0") are refused: few users know that "10.1" means 10.0.0.1, and an
// address read otherwise than its writer meant opens the card to someone else.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

// The address of an AF_INET or AF_INET6 socket address; none for another family.
std::optional<IpAddress> IpAddressOf(const sockaddr* address);

// a.b.c.d for ::ffff:a.b.c.d, the form an IPv4 client has on a socket that takes both; any
// other address unchanged. A client is the same client whichever way it came in.
IpAddress WithoutIpv4Mapping(const IpAddress& address);

// ::ffff:a.b.c.d for a.b.c.d; an IPv6 address unchanged. One space in which every address,
// and every network, of both families can be compared.
std::array<std::uint8_t, 16> AsIpv6Bytes(const IpAddress& address);
