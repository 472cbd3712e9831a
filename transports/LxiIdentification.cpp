// Writes the identification XML and the welcome page; every value is escaped, since a host or a
// serial from a card library from elsewhere is not ours to trust.
#include "transports/LxiIdentification.h"

#include "common/ShortestNumber.h"

namespace {

// Only the value is escaped; name and indent go in as they are and must be literals that are valid
// XML.
std::string Element(const char* name, const std::string& value, const char* indent = "  ") {
    return std::string(indent) + "<" + name + ">" + XmlEscaped(value) + "</" + name + ">\n";
}

// A colon is taken as the sign of an IPv6 address. The brackets keep its colons apart from those
// before a port: fd00::7 becomes [fd00::7]. A host that already has brackets would get a second
// pair.
std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string BaseUrl(const PageLocation& location) {
    return "http://" + UrlHost(location.host) +
           (location.httpPort == 80 ? "" : ":" + std::to_string(location.httpPort));
}

// Escapes both cells, so callers pass plain text; text escaped beforehand would show its entities
// to the reader.
std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + XmlEscaped(name) + "</th><td>" + XmlEscaped(value) + "</td></tr>\n";
}

} // namespace

std::optional<IdentityFields> ParseIdentity(const std::string& identity) {
    // Starts with one empty field, so three commas make four fields. Empty fields are kept:
    // "a,,c,d" is accepted with an empty model, while an empty reply is one field and is refused.
    std::vector<std::string> fields(1);
    for (const char c : identity) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() != 4) {
        return std::nullopt;
    }
    // The order is that of the reply. Nothing is trimmed, so spaces around a comma or a line end
    // stay part of the field.
    return IdentityFields{fields[0], fields[1], fields[2], fields[3]};
}

// fd00::7 with port 5025 gives TCPIP::[fd00::7]::5025::SOCKET.
std::string SocketResource(const std::string& host, std::uint16_t port) {
    return "TCPIP::" + UrlHost(host) + "::" + std::to_string(port) + "::SOCKET";
}

// When registered is true the port isn't used at all: the client asks the portmapper for it.
std::string InstrResource(const std::string& host, std::uint16_t port, bool registered) {
    return registered ? "TCPIP::" + UrlHost(host) + "::inst0::INSTR"
                      : "TCPIP::" + UrlHost(host) + "," + std::to_string(port) + "::INSTR";
}

// One pass over the input, building a new string, so the ampersands it writes are never escaped
// again. Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string LxiIdentificationXml(const IdentityFields& identity, const PageLocation& location) {
    const std::string base = BaseUrl(location);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<LXIDevice xmlns=\"http://www.lxistandard.org/InstrumentIdentification/1.0\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    xml += Element("Manufacturer", identity.manufacturer);
    xml += Element("Model", identity.model);
    xml += Element("SerialNumber", identity.serialNumber);
    xml += Element("FirmwareRevision", identity.firmwareRevision);
    xml += Element("ManufacturerDescription", "Zentavo multifunction I/O card (zentavo-cli serve)");
    xml += Element("HomepageURL", base + "/");
    xml += Element("IdentificationURL", base + "/lxi/identification");
    // The same colon test as UrlHost makes, so IPType agrees with the brackets in the URLs.
    const bool ipv6 = location.host.find(':') != std::string::npos;
    xml += std::string("  <Interface xsi:type=\"NetworkInformation\" InterfaceType=\"LXI\" ") +
           "IPType=\"" + (ipv6 ? "IPv6" : "IPv4") + "\" InterfaceName=\"LAN\">\n";
    // One element for each resource, in the caller's order; with no resources the interface is
    // still written, with its address alone.
    for (const auto& resource : location.resources) {
        xml += Element("InstrumentAddressString", resource, "    ");
    }
    // The bare address, without the brackets the URLs need.
    xml += Element("IPAddress", location.host, "    ");
    xml += "  </Interface>\n</LXIDevice>\n";
    return xml;
}

std::string LxiWelcomePage(const IdentityFields& identity, const PageLocation& location,
                           const HeldState& state) {
    // Joined unescaped, and escaped at each of its two uses below.
    const std::string title =
        identity.manufacturer + " " + identity.model + " " + identity.serialNumber;
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       XmlEscaped(title) + "</title></head><body>\n<h1>" + XmlEscaped(title) +
                       "</h1>\n<table>\n";
    page += Row("Manufacturer", identity.manufacturer);
    page += Row("Model", identity.model);
    page += Row("Serial number", identity.serialNumber);
    page += Row("Firmware revision", identity.firmwareRevision);
    for (const auto& resource : location.resources) {
        page += Row("VISA resource", resource);
    }
    page += Row("Identification", BaseUrl(location) + "/lxi/identification");
    page += "</table>\n<h2>Outputs and inputs as the server holds them</h2>\n<table>\n";
    // Tests whether there is a value, not whether it is zero: an output held at 0 V is shown as a
    // voltage, and only an empty one as "not known".
    const auto volts = [](const std::optional<double>& value) {
        return value ? zentavo::ShortestNumber(*value) + " V" : std::string("not known");
    };
    page += Row("Output 1", volts(state.output1Volts));
    page += Row("Output 2", volts(state.output2Volts));
    // As with the voltages, a port value of 0 is a known value and is shown as 0.
    page += Row("Port P0", state.portP0 ? std::to_string(*state.portP0) : "not known");
    page += Row("Port P1", state.portP1 ? std::to_string(*state.portP1) : "not read");
    // The question is the reverse of the flag: readOnly true answers "no".
    page += Row("Clients may change outputs", state.readOnly ? "no (read-only)" : "yes");
    page += "</table>\n</body></html>\n";
    return page;
}
