// The networks --allow names (CIDR), and whether a client's address lies in one of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/socket.h>

struct AllowedNetwork {
    int family = 0;
    // The address in network order; 4 bytes used for IPv4.
    std::array<std::uint8_t, 16> bytes{};
    int prefixLength = 0;
};

// "192.168.1.0/24", "10.0.0.7" (one host), "fd00::/8", "::1", addresses read as --listen reads
// them. Host bits set beyond the prefix are refused: "192.168.1.7/24" is more likely a typing
// mistake than a network. An IPv4 network written the IPv6 way ("::ffff:10.0.0.0/104") is kept
// as the IPv4 network it is ("10.0.0.0/8").
std::optional<AllowedNetwork> ParseAllowedNetwork(std::string_view text);

// A client matches a network whichever family either is written in: an IPv4 client seen
// through an IPv6 socket (::ffff:a.b.c.d) is the IPv4 client a.b.c.d, and an IPv6 network that
// spans ::ffff:0:0/96 ("::/0") holds IPv4 clients too.
bool IsAllowed(const std::vector<AllowedNetwork>& networks, const sockaddr* address);
