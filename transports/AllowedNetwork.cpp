// Matches client addresses against CIDR networks, IPv4 and IPv6.
#include "transports/AllowedNetwork.h"

#include "common/WholeNumber.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>

namespace {

bool PrefixMatches(const std::uint8_t* network, const std::uint8_t* address, int prefixLength) {
    for (int bit = 0; bit < prefixLength; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((network[bit / 8] & mask) != (address[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<AllowedNetwork> ParseAllowedNetwork(std::string_view text) {
    const auto slash = text.find('/');
    const std::string host(text.substr(0, slash));
    AllowedNetwork network;
    int addressBits = 0;
    if (inet_pton(AF_INET, host.c_str(), network.bytes.data()) == 1) {
        network.family = AF_INET;
        addressBits = 32;
    } else if (inet_pton(AF_INET6, host.c_str(), network.bytes.data()) == 1) {
        network.family = AF_INET6;
        addressBits = 128;
    } else {
        return std::nullopt;
    }
    network.prefixLength = addressBits;
    if (slash != std::string_view::npos) {
        const auto prefix = zentavo::WholeNumber<int>(text.substr(slash + 1));
        if (!prefix || *prefix < 0 || *prefix > addressBits) {
            return std::nullopt;
        }
        network.prefixLength = *prefix;
    }
    for (int bit = network.prefixLength; bit < addressBits; ++bit) {
        if ((network.bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) != 0) {
            return std::nullopt;
        }
    }
    return network;
}

bool IsAllowed(const std::vector<AllowedNetwork>& networks, const sockaddr* address) {
    int family = address->sa_family;
    std::uint8_t bytes[16] = {};
    if (family == AF_INET) {
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (family == AF_INET6) {
        const auto& address6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address6)) {
            family = AF_INET;
            std::memcpy(bytes, address6.s6_addr + 12, 4);
        } else {
            std::memcpy(bytes, address6.s6_addr, 16);
        }
    } else {
        return false;
    }
    for (const auto& network : networks) {
        if (network.family == family &&
            PrefixMatches(network.bytes.data(), bytes, network.prefixLength)) {
            return true;
        }
    }
    return false;
}
