// The LXI identification page over HTTP on the event loop: GET /lxi/identification and GET /,
// served by libmicrohttpd in its external-polling mode, one daemon per listening socket.
#pragma once

#include "instrument/Instrument.h"
#include "transports/AllowedNetwork.h"
#include "transports/EventLoop.h"
#include "transports/OwnedDescriptor.h"
#include "transports/SocketAddress.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LxiPageLimits {
    // Connections at once per listening socket; more are closed as they come.
    unsigned maxConnections = 64;
    // A request that stays incomplete this long, or a client that stops reading, is dropped.
    unsigned idleSeconds = 10;
    // What one connection may hold of its request: a longer header is refused (431) and its
    // memory never grows past it.
    std::size_t memoryPerConnection = 32 * 1024;
};

// Where VXI-11's core channel listens, for the INSTR resources the page names.
struct Vxi11Reach {
    std::vector<SocketAddress> addresses;
    // With rpcbind, clients find the port by the portmapper and the resource needs none.
    bool registered = false;
};

class LxiPageTransport {
public:
    // Takes the listening sockets over and joins loop with them. scpiAddresses are where the
    // SCPI socket listens and vxi11 where VXI-11 does (none when it is off), for the VISA
    // resources the page names; an empty allowed lets every client in. Throws
    // std::runtime_error when libmicrohttpd can't take a socket.
    LxiPageTransport(EventLoop& loop, Instrument& instrument,
                     std::vector<OwnedDescriptor> listeners, std::vector<AllowedNetwork> allowed,
                     std::vector<SocketAddress> scpiAddresses, Vxi11Reach vxi11,
                     LxiPageLimits limits, std::function<void(const std::string&)> log);
    // Leaves the loop, which must still be there, and closes every connection.
    ~LxiPageTransport();
    LxiPageTransport(const LxiPageTransport&) = delete;
    LxiPageTransport& operator=(const LxiPageTransport&) = delete;

    struct Daemon;
    // For libmicrohttpd's callbacks, which are plain functions.
    bool Admits(const sockaddr* client) const;
    // The response's status code, content type and body for a request.
    int Answer(int connectionSocket, const std::string& method, const std::string& url,
               std::string& contentType, std::string& body) const;

private:
    void Serve(Daemon& daemon);
    void ScheduleTimeout(Daemon& daemon);

    EventLoop& m_loop;
    Instrument& m_instrument;
    std::vector<OwnedDescriptor> m_listeners;
    std::vector<AllowedNetwork> m_allowed;
    std::vector<SocketAddress> m_scpiAddresses;
    Vxi11Reach m_vxi11;
    std::function<void(const std::string&)> m_log;
    std::vector<std::unique_ptr<Daemon>> m_daemons;
};
