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
// own. Passed descriptors that are not listening stream sockets are named in problems, a run
// of them in one line, and left alone; a count beyond the open-file limit is one line too, and
// only the descriptors below that limit are looked at.
std::vector<OwnedDescriptor> ActivatedListeners(std::vector<std::string>& problems);
