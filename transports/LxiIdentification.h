// What the LXI identification page says: the instrument's identity as *IDN? gives it, and the
// VISA resources a client reaches it by, as the identification XML and as a page for a person.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct IdentityFields {
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    std::string firmwareRevision;
};

// *IDN?'s four comma-separated fields; empty when the reply has not exactly four.
std::optional<IdentityFields> ParseIdentity(const std::string& identity);

// Where the page was asked for (the address the client reached, numeric, no port), and what
// a client reaches there: VISA resource strings, "TCPIP::192.0.2.1::5025::SOCKET" and
// "TCPIP::192.0.2.1::inst0::INSTR".
struct PageLocation {
    std::string host;
    std::uint16_t httpPort = 80;
    std::vector<std::string> resources;
};

// The instrument's state as the server holds it, for the person's page.
struct HeldState {
    // Empty where nobody knows: a read-only server on a card that can't read its outputs back.
    std::optional<double> output1Volts;
    std::optional<double> output2Volts;
    std::optional<int> portP0;
    // Read for the page; empty when the card did not answer.
    std::optional<int> portP1;
    bool readOnly = false;
};

// LXI's identification document (namespace
// http://www.lxistandard.org/InstrumentIdentification/1.0).
std::string LxiIdentificationXml(const IdentityFields& identity, const PageLocation& location);
// The same facts and the held state as a plain HTML page.
std::string LxiWelcomePage(const IdentityFields& identity, const PageLocation& location,
                           const HeldState& state);

// "TCPIP::192.0.2.1::5025::SOCKET"; an IPv6 address in brackets.
std::string SocketResource(const std::string& host, std::uint16_t port);
// VXI-11's core channel: "TCPIP::192.0.2.1::inst0::INSTR" when rpcbind gives clients the port,
// else the portmapper-free "TCPIP::192.0.2.1,4880::INSTR"; an IPv6 address in brackets.
std::string InstrResource(const std::string& host, std::uint16_t port, bool registered);
// The text with &, <, >, " and ' written as XML entities.
std::string XmlEscaped(const std::string& text);
