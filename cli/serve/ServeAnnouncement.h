// What serve announces on the network: one instance name per card of the machine, the identity's
// TXT keys, and a service for each way in that really listens.
#pragma once

#include "transports/MdnsAnnouncer.h"
#include "transports/SocketAddress.h"

#include <cstdint>
#include <string>
#include <vector>

struct ServedAddresses {
    // The raw SCPI socket's bound addresses.
    std::vector<SocketAddress> scpi;
    // The identification page's; empty without --http-port.
    std::vector<SocketAddress> page;
    // VXI-11's core channel's; empty with --no-vxi11.
    std::vector<SocketAddress> vxi11;
};

// "Zentavo card N on HOST", the TXT keys of LXI's discovery (txtvers=1, Manufacturer, Model,
// SerialNumber, FirmwareVersion), _scpi-raw._tcp for each SCPI socket and _lxi._tcp and
// _http._tcp for each page socket. Which of them are announceable is the announcer's to judge.
Announcement ServeAnnouncement(const std::string& identity, const std::string& host,
                               std::uint16_t card, const ServedAddresses& served);
