// The client socket's options: no Nagle delay, keepalive and a limit on unacknowledged data.
#include "transports/ClientSocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Sets the timing by which a silent or unresponsive peer is noticed, and turns off the delay of
// small writes, through one helper for integer options.
constexpr int keepaliveIdleSeconds = 60;
constexpr int keepaliveIntervalSeconds = 10;
constexpr int keepaliveProbes = 5;
constexpr int userTimeoutMs = 120'000;

void SetOption(int socket, int level, int option, int value) {
    setsockopt(socket, level, option, &value, sizeof value);
}

} // namespace

void SetClientSocketOptions(int socket) {
    SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, keepaliveIdleSeconds);
    SetOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, keepaliveIntervalSeconds);
    SetOption(socket, IPPROTO_TCP, TCP_KEEPCNT, keepaliveProbes);
    // Keepalive probes an idle connection; this covers one with sent data still unacknowledged,
    // which is given up after 120000 ms.
    SetOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs);
}
