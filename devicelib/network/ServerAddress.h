// Where a network card's server listens: a host name or address and a port, as a user writes it.
#pragma once

#include "common/ConfigProblem.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentavo::network {

// The port `zentavo-cli serve` takes by default, SCPI's raw socket port.
constexpr std::uint16_t defaultScpiPort = 5025;

struct ServerAddress {
    // A host name, an IPv4 address, or an IPv6 address without its brackets.
    std::string host = "localhost";
    std::uint16_t port = defaultScpiPort;

    bool operator==(const ServerAddress&) const = default;
};

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT". A bare IPv6 address is refused: in
// "fe80::1:5025" nobody can tell the port from the address.
ConfigProblem ParseServerAddress(std::string_view text, ServerAddress& address);

// As the user wrote it, with its port: "localhost:5025", "[::1]:5025".
std::string ServerAddressText(const ServerAddress& address);

} // namespace zentavo::network
