// Where serve's identification page listens: on each address the SCPI socket listens on, at
// the page's port, so the page opens to no network the SCPI socket is not open to.
#pragma once

#include "transports/OwnedDescriptor.h"
#include "transports/SocketAddress.h"

#include <cstdint>
#include <string>
#include <vector>

// The page's listening sockets; none, with the address and the reason in problem, when one of
// them can't be opened.
std::vector<OwnedDescriptor> OpenPageListeners(const std::vector<SocketAddress>& scpiAddresses,
                                               std::uint16_t port, std::string& problem);
