// Matches client addresses against CIDR networks, IPv4 and IPv6, in one space of addresses.
#include "transports/AllowedNetwork.h"

#include "common/WholeNumber.h"
#include "transports/IpAddress.h"

#include <netinet/in.h>

namespace {

// The bits in front of an IPv4 address in its IPv6 form, ::ffff:a.b.c.d.
constexpr int ipv4MappedBits = 96;

bool PrefixMatches(const std::array<std::uint8_t, 16>& network,
                   const std::array<std::uint8_t, 16>& address, int prefixLength) {
    for (int bit = 0; bit < prefixLength; ++bit) {
        const auto byte = static_cast<std::size_t>(bit / 8);
        const int mask = 0x80 >> (bit % 8);
        if ((network[byte] & mask) != (address[byte] & mask)) {
            return false;
        }
    }
    return true;
}

bool HasHostBits(const IpAddress& address, int prefixLength, int addressBits) {
    for (int bit = prefixLength; bit < addressBits; ++bit) {
        if ((address.bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<AllowedNetwork> ParseAllowedNetwork(std::string_view text) {
    const auto slash = text.find('/');
    const auto address = ParseIpAddress(text.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    const int addressBits = address->family == AF_INET ? 32 : 128;
    int prefixLength = addressBits;
    if (slash != std::string_view::npos) {
        // Unsigned: "-0" is no prefix length, though it would read as 0.
        const auto prefix = zentavo::WholeNumber<unsigned>(text.substr(slash + 1));
        if (!prefix || *prefix > static_cast<unsigned>(addressBits)) {
            return std::nullopt;
        }
        prefixLength = static_cast<int>(*prefix);
    }
    if (HasHostBits(*address, prefixLength, addressBits)) {
        return std::nullopt;
    }
    const IpAddress unmapped = WithoutIpv4Mapping(*address);
    // Without host bits, a prefix that keeps the mapping's ffff is at least 96 bits long.
    if (unmapped.family != address->family) {
        return AllowedNetwork{AF_INET, unmapped.bytes, prefixLength - ipv4MappedBits};
    }
    return AllowedNetwork{address->family, address->bytes, prefixLength};
}

bool IsAllowed(const std::vector<AllowedNetwork>& networks, const sockaddr* address) {
    const auto client = IpAddressOf(address);
    if (!client) {
        return false;
    }
    const auto clientBytes = AsIpv6Bytes(*client);
    for (const auto& network : networks) {
        const auto networkBytes = AsIpv6Bytes(IpAddress{network.family, network.bytes});
        const int prefixLength =
            network.prefixLength + (network.family == AF_INET ? ipv4MappedBits : 0);
        if (PrefixMatches(networkBytes, clientBytes, prefixLength)) {
            return true;
        }
    }
    return false;
}
