// Opens the page's sockets beside the SCPI ones; the SCPI port is swapped for the page's.
#include "cli/serve/PageListeners.h"

#include "transports/Listeners.h"

#include <netinet/in.h>

std::vector<OwnedDescriptor> OpenPageListeners(const std::vector<SocketAddress>& scpiAddresses,
                                               std::uint16_t port, std::string& problem) {
    std::vector<OwnedDescriptor> listeners;
    // Each address is copied, so writing the page's port into it leaves the caller's SCPI
    // addresses unchanged.
    for (SocketAddress address : scpiAddresses) {
        auto* any = reinterpret_cast<sockaddr*>(&address.storage);
        if (any->sa_family == AF_INET) {
            // The socket structure holds the port in network byte order.
            reinterpret_cast<sockaddr_in*>(any)->sin_port = htons(port);
        } else if (any->sa_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(any)->sin6_port = htons(port);
        } else {
            // Other families have no port to swap here and get no page.
            continue;
        }
        std::string why;
        OwnedDescriptor listener = OpenListener(address, why);
        if (!listener.IsOpen()) {
            problem = "cannot listen on " + SocketAddressText(any, address.length) +
                      " for the identification page: " + why;
            // One failure gives up the listeners already opened too, so the caller never gets a
            // partial set.
            return {};
        }
        listeners.push_back(std::move(listener));
    }
    return listeners;
}
