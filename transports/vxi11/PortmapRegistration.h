// The core channel's entry in the machine's rpcbind, made when serve starts and taken back on
// every way out, so `lxi discover` and VISA's TCPIP::host::INSTR find the port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class PortmapRegistration {
public:
    // Registers program and version on TCP at port, unless rpcbind can't be reached or another
    // program holds that entry: an entry of somebody else is never replaced. log gets one line
    // saying what happened and which VISA resource reaches the server (host as it is listened
    // on).
    PortmapRegistration(std::uint32_t program, std::uint32_t version, std::uint16_t port,
                        const std::string& host,
                        const std::function<void(const std::string&)>& log);
    // Takes the entry back if it was ours.
    ~PortmapRegistration();
    PortmapRegistration(const PortmapRegistration&) = delete;
    PortmapRegistration& operator=(const PortmapRegistration&) = delete;

    bool Registered() const { return m_registered; }

private:
    std::uint32_t m_program;
    std::uint32_t m_version;
    bool m_registered = false;
};
