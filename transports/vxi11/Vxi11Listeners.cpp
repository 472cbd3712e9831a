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
bool OpenAll(std::vector<SocketAddress> addresses, std::uint16_t& port,
             std::vector<OwnedDescriptor>& listeners, std::string& problem) {
    for (auto& address : addresses) {
        SetPort(address, port);
        OwnedDescriptor listener = OpenListener(address, problem);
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

} // namespace

Vxi11Listeners OpenVxi11Listeners(const std::vector<int>& rawListeners, std::uint16_t port,
                                  std::string& problem) {
    std::vector<SocketAddress> addresses;
    for (const int raw : rawListeners) {
        SocketAddress address;
        address.length = sizeof address.storage;
        if (getsockname(raw, reinterpret_cast<sockaddr*>(&address.storage), &address.length) == 0 &&
            (address.storage.ss_family == AF_INET || address.storage.ss_family == AF_INET6)) {
            addresses.push_back(address);
        }
    }
    Vxi11Listeners listeners;
    listeners.corePort = port;
    listeners.abortPort = port == 0 ? 0 : static_cast<std::uint16_t>(port + 1);
    if (port == 0xFFFF) {
        problem = "port 65535 leaves no port after it for the abort channel";
        return {};
    }
    if (!OpenAll(addresses, listeners.corePort, listeners.core, problem) ||
        !OpenAll(addresses, listeners.abortPort, listeners.abort, problem)) {
        return {};
    }
    if (!listeners.core.empty()) {
        const std::string where = LocalAddressText(listeners.core.front().Get());
        listeners.host = where.substr(0, where.rfind(':'));
    }
    return listeners;
}
