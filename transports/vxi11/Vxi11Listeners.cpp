// VXI-11's listeners beside the raw socket's: same addresses, so --listen opens both alike.
#include "transports/vxi11/Vxi11Listeners.h"

#include "transports/Listeners.h"
#include "transports/SocketAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

void SetPort(SocketAddress& address, std::uint16_t port) {
    if (address.storage.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    }
}

std::uint16_t PortOf(int socket) {
    SocketAddress address;
    address.length = sizeof address.storage;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address.storage), &address.length);
    if (address.storage.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_port);
}

// Opens a listener on each address at port; port 0 takes the one the first got for the rest.
// families, when given, says for each address which clients its listener takes.
bool OpenAll(std::vector<SocketAddress> addresses, std::uint16_t& port,
             std::vector<OwnedDescriptor>& listeners, std::string& problem,
             const std::vector<IpFamilies>& families = {}) {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SocketAddress& address = addresses[i];
        SetPort(address, port);
        OwnedDescriptor listener = OpenListener(
            address, problem, i < families.size() ? families[i] : IpFamilies::Ipv6Only);
        if (!listener.IsOpen()) {
            problem = SocketAddressText(reinterpret_cast<const sockaddr*>(&address.storage),
                                        address.length) +
                      ": " + problem;
            return false;
        }
        port = PortOf(listener.Get());
        listeners.push_back(std::move(listener));
    }
    return true;
}

// The IP addresses the sockets are bound to; a socket of another family has none to share.
std::vector<SocketAddress> IpAddressesOf(const std::vector<int>& sockets) {
    std::vector<SocketAddress> addresses;
    for (const int each : sockets) {
        SocketAddress address;
        address.length = sizeof address.storage;
        if (getsockname(each, reinterpret_cast<sockaddr*>(&address.storage), &address.length) ==
                0 &&
            (address.storage.ss_family == AF_INET || address.storage.ss_family == AF_INET6)) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

std::string HostOf(int socket) {
    const std::string where = LocalAddressText(socket);
    return where.substr(0, where.rfind(':'));
}

} // namespace

Vxi11Listeners OpenVxi11Listeners(const std::vector<int>& rawListeners, std::uint16_t port,
                                  std::string& problem) {
    const std::vector<SocketAddress> addresses = IpAddressesOf(rawListeners);
    Vxi11Listeners listeners;
    listeners.corePort = port;
    listeners.abortPort = port == 0 ? 0 : static_cast<std::uint16_t>(port + 1);
    if (port == 0xFFFF) {
        problem = "port 65535 leaves no port after it for the abort channel";
        return {};
    }
    // Each channel takes the clients the raw socket at its address takes: [::] with IPv4
    // clients there has VXI-11 reach them too.
    std::vector<IpFamilies> families;
    for (const int socket : rawListeners) {
        families.push_back(TakesIpv4AndIpv6(socket) ? IpFamilies::Ipv4AndIpv6
                                                    : IpFamilies::Ipv6Only);
    }
    if (families.size() != addresses.size()) {
        families.clear();
    }
    if (!OpenAll(addresses, listeners.corePort, listeners.core, problem, families) ||
        !OpenAll(addresses, listeners.abortPort, listeners.abort, problem, families)) {
        return {};
    }
    if (!listeners.core.empty()) {
        listeners.host = HostOf(listeners.core.front().Get());
    }
    return listeners;
}

Vxi11Listeners Vxi11ListenersOnActivated(std::vector<OwnedDescriptor> core, std::string& problem) {
    std::vector<int> sockets;
    for (const auto& socket : core) {
        sockets.push_back(socket.Get());
    }
    const std::vector<SocketAddress> addresses = IpAddressesOf(sockets);
    if (addresses.empty() || addresses.size() != core.size()) {
        problem = "the sockets from systemd: not all TCP over IPv4 or IPv6";
        return {};
    }
    Vxi11Listeners listeners;
    listeners.corePort = PortOf(sockets.front());
    if (listeners.corePort == 0xFFFF) {
        problem = "port 65535 from systemd: no port after it for the abort channel";
        return {};
    }
    listeners.abortPort = static_cast<std::uint16_t>(listeners.corePort + 1);
    // A core channel on [::] that systemd opened for IPv4 clients too (BindIPv6Only=both)
    // has its abort channel reach them as well.
    std::vector<IpFamilies> families;
    for (const int socket : sockets) {
        families.push_back(TakesIpv4AndIpv6(socket) ? IpFamilies::Ipv4AndIpv6
                                                    : IpFamilies::Ipv6Only);
    }
    if (!OpenAll(addresses, listeners.abortPort, listeners.abort, problem, families)) {
        return {};
    }
    listeners.host = HostOf(sockets.front());
    listeners.core = std::move(core);
    return listeners;
}
