// The options of zentavo-cli serve, read strictly like every subcommand's.
#pragma once

#include "transports/AllowedNetwork.h"
#include "transports/SocketAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The LAN convention for raw SCPI sockets.
constexpr std::uint16_t scpiPort = 5025;

struct ServeOptions {
    std::uint16_t card = 0;
    // Empty: the simulated card's loopback box, as selftest.
    std::string wiringPath;
    // Empty: 127.0.0.1 and ::1 on the SCPI port (or the sockets systemd passed).
    std::vector<SocketAddress> listen;
    // Empty: every client that can reach a listening address.
    std::vector<AllowedNetwork> allow;
    bool readOnly = false;
    int maxClients = 16;
    // A client that sends no whole line and reads no reply this long is disconnected; 0: never.
    int idleTimeoutSeconds = 300;
    // The LXI identification page's port, on the SCPI socket's addresses; none: no page.
    std::optional<std::uint16_t> httpPort;
    // Announced through avahi-daemon, where it listens on more than loopback.
    bool announce = true;
    // Empty: the card's serial (cli/serve/ServeSerial.h).
    std::string serial;
    // VXI-11 beside the raw socket, on the same addresses; port 0: any free port, registered
    // with rpcbind.
    bool vxi11 = true;
    std::uint16_t vxi11Port = 0;
};

// The arguments after "serve"; throws UsageError.
ServeOptions ParseServeOptions(const std::vector<std::string>& arguments);
