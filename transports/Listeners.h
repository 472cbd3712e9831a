// The server's listening sockets: opened on addresses, or passed by systemd (socket activation).
#pragma once

#include "transports/OwnedDescriptor.h"
#include "transports/SocketAddress.h"

#include <string>
#include <vector>

// A non-blocking listening TCP socket on the address, or none with the reason in problem. An
// IPv6 socket takes IPv6 only, so 0.0.0.0 and :: can both be given.
OwnedDescriptor OpenListener(const SocketAddress& address, std::string& problem);

// The listening sockets systemd passed to this process (LISTEN_PID, LISTEN_FDS), made
// non-blocking and close-on-exec; the variables are removed so no child takes them for its
// own. A passed descriptor that is not a listening stream socket is named in problems and
// left alone.
std::vector<OwnedDescriptor> ActivatedListeners(std::vector<std::string>& problems);
