// Reads HOST[:PORT] and [IPV6][:PORT], strictly, so a typing mistake is said, never dialled.
#include "devicelib/network/ServerAddress.h"

#include "common/EscapedText.h"
#include "common/WholeNumber.h"

#include <algorithm>

namespace zentavo::network {

namespace {

// Letters, digits and what host names and IPv4 addresses use; never a space, a '/' or a '@',
// which would say the value is a URL or two values, not a host.
bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Hex digits, ':' and '.' (an IPv4 tail), and '%' with an interface name for a link-local one.
bool IsIpv6Character(char c) {
    return IsHostCharacter(c) || c == ':' || c == '%';
}

ConfigProblem ApplyPort(std::string_view text, std::string_view whole, ServerAddress& address) {
    const auto port = WholeNumber<unsigned>(text);
    if (!port || *port < 1 || *port > 65535) {
        return "expected a port from 1 to 65535 after the ':', not " + Quoted(whole);
    }
    address.port = static_cast<std::uint16_t>(*port);
    return std::nullopt;
}

} // namespace

ConfigProblem ParseServerAddress(std::string_view text, ServerAddress& address) {
    ServerAddress parsed;
    std::string_view rest;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        const std::string_view host =
            close == std::string_view::npos ? std::string_view() : text.substr(1, close - 1);
        if (host.empty() || host.find(':') == std::string_view::npos ||
            !std::all_of(host.begin(), host.end(), IsIpv6Character)) {
            return "expected an IPv6 address in brackets, [::1] or [::1]:5025, not " + Quoted(text);
        }
        parsed.host = std::string(host);
        rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            return "expected ':PORT' after the ']', not " + Quoted(text);
        }
    } else {
        const auto colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (colon != std::string_view::npos &&
            text.find(':', colon + 1) != std::string_view::npos) {
            return "an IPv6 address goes in brackets, [" + EscapedText(text, maxQuotedBytes) +
                   "] or [ADDRESS]:PORT";
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
            return "expected HOST or HOST:PORT, not " + Quoted(text);
        }
        parsed.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (auto problem = ApplyPort(rest.substr(1), text, parsed)) {
            return problem;
        }
    }
    address = std::move(parsed);
    return std::nullopt;
}

std::string ServerAddressText(const ServerAddress& address) {
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

} // namespace zentavo::network
