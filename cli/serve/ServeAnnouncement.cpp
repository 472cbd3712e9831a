// The announcement is made from *IDN?'s reply, so a browser, the page and a client agree.
#include "cli/serve/ServeAnnouncement.h"

#include "transports/LxiIdentification.h"

namespace {

// A DNS label holds 63 bytes; avahi refuses a longer instance name.
constexpr std::size_t instanceNameLimit = 63;

void AddServices(Announcement& announcement, const std::vector<SocketAddress>& addresses,
                 std::initializer_list<const char*> types) {
    for (const auto& address : addresses) {
        for (const char* type : types) {
            announcement.services.push_back({type, address});
        }
    }
}

} // namespace

Announcement ServeAnnouncement(const std::string& identity, const std::string& host,
                               std::uint16_t card, const ServedAddresses& served) {
    Announcement announcement;
    announcement.name = "Zentavo card " + std::to_string(card) + " on " + host;
    if (announcement.name.size() > instanceNameLimit) {
        announcement.name.resize(instanceNameLimit);
    }
    const IdentityFields fields = ParseIdentity(identity).value_or(IdentityFields{});
    announcement.txt = {"txtvers=1", "Manufacturer=" + fields.manufacturer, "Model=" + fields.model,
                        "SerialNumber=" + fields.serialNumber,
                        "FirmwareVersion=" + fields.firmwareRevision};
    AddServices(announcement, served.scpi, {"_scpi-raw._tcp"});
    AddServices(announcement, served.page, {"_lxi._tcp", "_http._tcp"});
    AddServices(announcement, served.vxi11, {"_vxi-11._tcp"});
    return announcement;
}
