// Registration through libtirpc's portmapper calls, which reach rpcbind on this machine only.
#include "transports/vxi11/PortmapRegistration.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

namespace {

// Asks rpcbind over loopback who holds a program and version on TCP, and adds an entry only when
// nobody does. Each way through the constructor logs one line. Only the last sets m_registered,
// which decides whether the destructor removes anything.
sockaddr_in Loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(PMAPPORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

PortmapRegistration::PortmapRegistration(std::uint32_t program, std::uint32_t version,
                                         std::uint16_t port, const std::string& host,
                                         const std::function<void(const std::string&)>& log)
    : m_program(program), m_version(version) {
    const std::string portless = "TCPIP::" + host + "::INSTR";
    const std::string direct = "TCPIP::" + host + "," + std::to_string(port) + "::INSTR";
    sockaddr_in rpcbind = Loopback();
    const u_short held = pmap_getport(&rpcbind, program, version, IPPROTO_TCP);
    // A port of 0 means either no entry or a failed query; only RPC_PROGNOTREGISTERED says that
    // rpcbind answered and the entry is free.
    if (held == 0 && rpc_createerr.cf_stat != RPC_PROGNOTREGISTERED) {
        log("VXI-11 not registered: rpcbind is not reachable (" +
            std::string(clnt_sperrno(rpc_createerr.cf_stat)) + "); clients use " + direct);
        return;
    }
    if (held != 0) {
        log("VXI-11 not registered: rpcbind already names port " + std::to_string(held) +
            " for another program, left as it is; clients use " + direct);
        return;
    }
    if (pmap_set(program, version, IPPROTO_TCP, port) == 0) {
        log("VXI-11 not registered: rpcbind refused the entry; clients use " + direct);
        return;
    }
    m_registered = true;
    log("VXI-11 registered with rpcbind for port " + std::to_string(port) + "; clients use " +
        portless + " or " + direct);
}

PortmapRegistration::~PortmapRegistration() {
    if (m_registered) {
        // pmap_unset names no port, so without the flag a server that was turned away would ask
        // for the other program's entry to be removed.
        pmap_unset(m_program, m_version);
    }
}
