// Numeric socket addresses as --listen takes them and the log writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// "127.0.0.1", "127.0.0.1:5025", "::1", "[::1]:5025", "[fe80::1%eth0]:5025": the addresses
// ParseIpAddress reads, IPv6 in brackets when a port follows. Numbers only, no host names (a
// name that resolves elsewhere tomorrow would open the card to a network nobody chose).
// [::ffff:a.b.c.d] is the IPv4 address a.b.c.d. Without a port, defaultPort; port 0 lets the
// system choose one.
std::optional<SocketAddress> ParseSocketAddress(std::string_view text, std::uint16_t defaultPort);

// "127.0.0.1:5025", "[::1]:5025"; an IPv4 client of an IPv6 socket as "127.0.0.1:5025".
std::string SocketAddressText(const sockaddr* address, socklen_t length);
// The address a socket is bound to, or its peer's.
std::string LocalAddressText(int socket);
std::string PeerAddressText(int socket);
// The address a socket is bound to; length 0 when it can't be told.
SocketAddress BoundAddress(int socket);
