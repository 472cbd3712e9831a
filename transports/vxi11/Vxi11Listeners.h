// The listening sockets of VXI-11's two channels, on the addresses the raw socket listens on.
#pragma once

#include "transports/OwnedDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

struct Vxi11Listeners {
    std::vector<OwnedDescriptor> core;
    std::vector<OwnedDescriptor> abort;
    std::uint16_t corePort = 0;
    std::uint16_t abortPort = 0;
    // The first core listener's address without its port, as a VISA resource names a host.
    std::string host;
};

// On the address of each of rawListeners, the core channel at port and the abort channel at
// the port after it; port 0 lets the system choose both, the same pair on every address. On
// failure, nothing is open and problem says where and why.
Vxi11Listeners OpenVxi11Listeners(const std::vector<int>& rawListeners, std::uint16_t port,
                                  std::string& problem);

// The core channel on sockets systemd passed, the abort channel opened beside each at the port
// after the first one's, as --vxi11-port would have it. On failure, nothing is kept open and
// problem says where and why.
Vxi11Listeners Vxi11ListenersOnActivated(std::vector<OwnedDescriptor> core, std::string& problem);
