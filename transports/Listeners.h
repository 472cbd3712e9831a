// The server's listening sockets: opened on addresses, or passed by systemd (socket activation).
#pragma once

#include "transports/OwnedDescriptor.h"
#include "transports/SocketAddress.h"

#include <string>
#include <vector>

// Which clients an IPv6 listening socket takes; an IPv4 one takes IPv4 clients whatever this says.
enum class IpFamilies {
    Ipv6Only,
    // IPv4 clients too, seen as ::ffff:a.b.c.d: one socket for every client of the machine.
    Ipv4AndIpv6,
};

// A non-blocking listening TCP socket on the address, or none with the reason in problem.
OwnedDescriptor OpenListener(const SocketAddress& address, std::string& problem,
                             IpFamilies families = IpFamilies::Ipv6Only);

// [::] means every address of the machine, IPv4 ones too, as users expect from it and from
// 0.0.0.0; but 0.0.0.0 (or any IPv4 address) given beside it on the same port takes IPv4 there,
// and [::] then keeps to IPv6 so that both can listen. Every other address is its own family's.
IpFamilies ListenerFamilies(const SocketAddress& address,
                            const std::vector<SocketAddress>& everyAddress);

// Whether the socket listens on [::] and takes IPv4 clients too (ours, or systemd's with
// BindIPv6Only=both), so the log can say who may come in.
bool TakesIpv4AndIpv6(int socket);

// A listening socket systemd passed, with the name its socket unit gives it
// (FileDescriptorName=, by default the unit's own name; empty when systemd named none).
struct ActivatedListener {
    OwnedDescriptor socket;
    std::string name;
};

// The name a socket unit gives the sockets of VXI-11's core channel; every other name is the
// raw SCPI socket's, so a unit written before VXI-11 keeps its meaning.
inline constexpr const char* vxi11SocketName = "vxi11";

// The listening sockets systemd passed to this process (LISTEN_PID, LISTEN_FDS, and their
// names from LISTEN_FDNAMES), made non-blocking and close-on-exec; the variables are removed
// so no child takes them for its own. Passed descriptors that are not listening stream sockets
// are named in problems, a run of them in one line, and left alone; a count beyond the
// open-file limit is one line too, and only the descriptors below that limit are looked at.
std::vector<ActivatedListener> ActivatedListeners(std::vector<std::string>& problems);
