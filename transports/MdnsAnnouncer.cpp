// Registers one avahi entry group with every announceable service; avahi-daemon probes the name,
// answers browsers, and sends the goodbyes when the group is freed or this process's D-Bus
// connection ends (a killed server is withdrawn too).
#include "transports/MdnsAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <tuple>

namespace {

// The result points into address.storage, so it is good only as long as address itself.
const sockaddr* AsSockaddr(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(&address.storage);
}

// Whatever is not AF_INET is read as IPv6, here and in PortOf: only those two families may come
// in. The constructor sees to that by keeping only services that pass IsAnnounceable.
bool IsAnyAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(INADDR_ANY);
    }
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
}

// In host byte order: port 5025 is stored as the bytes 0x13 0xA1 and comes back as 0x13A1.
std::uint16_t PortOf(const sockaddr* address) {
    return ntohs(address->sa_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in*>(address)->sin_port
                     : reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
}

// The interface that holds the address, so a socket bound to one LAN address is announced on
// that LAN only; unspecified for a wildcard.
AvahiIfIndex InterfaceOf(const sockaddr* address) {
    if (IsAnyAddress(address)) {
        return AVAHI_IF_UNSPEC;
    }
    ifaddrs* interfaces = nullptr;
    // Without the interface list the service is not tied to one LAN: unspecified leaves avahi to
    // announce it on every interface it serves.
    if (getifaddrs(&interfaces) != 0) {
        return AVAHI_IF_UNSPEC;
    }
    AvahiIfIndex found = AVAHI_IF_UNSPEC;
    for (const ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next) {
        const sockaddr* held = each->ifa_addr;
        // An interface can be listed without an address, and Linux also lists link-layer entries.
        // Both are passed over before the casts below, which hold only for the same family.
        if (held == nullptr || held->sa_family != address->sa_family) {
            continue;
        }
        const bool same =
            held->sa_family == AF_INET
                ? reinterpret_cast<const sockaddr_in*>(held)->sin_addr.s_addr ==
                      reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr
                : IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(held)->sin6_addr,
                                     &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        if (same) {
            // ifa_name belongs to the list, so the index is taken from it before freeifaddrs.
            found = static_cast<AvahiIfIndex>(if_nametoindex(each->ifa_name));
            break;
        }
    }
    freeifaddrs(interfaces);
    return found;
}

} // namespace

bool IsAnnounceable(const SocketAddress& address) {
    const sockaddr* any = AsSockaddr(address);
    // Nothing is bound, so there is no family worth reading.
    if (address.length == 0) {
        return false;
    }
    if (any->sa_family == AF_INET) {
        const auto host = ntohl(reinterpret_cast<const sockaddr_in*>(any)->sin_addr.s_addr);
        return (host >> 24) != 127;
    }
    if (any->sa_family == AF_INET6) {
        const auto& host = reinterpret_cast<const sockaddr_in6*>(any)->sin6_addr;
        return !IN6_IS_ADDR_LOOPBACK(&host) &&
               !(IN6_IS_ADDR_V4MAPPED(&host) && host.s6_addr[12] == 127);
    }
    return false;
}

MdnsAnnouncer::MdnsAnnouncer(EventLoop& loop, Announcement announcement,
                             std::function<void(const std::string&)> log)
    : m_poll(loop), m_announcement(std::move(announcement)), m_log(std::move(log)) {
    // Done before there is a client, so Register and GroupChanged meet only IPv4 and IPv6
    // addresses.
    std::erase_if(m_announcement.services,
                  [](const AnnouncedService& service) { return !IsAnnounceable(service.address); });
    if (m_announcement.services.empty()) {
        return;
    }
    int error = 0;
    // The callback can run before avahi_client_new returns, while m_client is still null; that is
    // why ClientChanged works on the client it is handed. With no flags set, a missing daemon
    // makes the call fail at once instead of waiting for one to appear.
    m_client = avahi_client_new(
        m_poll.Api(), AvahiClientFlags{},
        [](AvahiClient* client, AvahiClientState state, void* announcer) {
            static_cast<MdnsAnnouncer*>(announcer)->ClientChanged(client, state);
        },
        this, &error);
    if (m_client == nullptr) {
        m_log(std::string("not announced on the network: no avahi-daemon to ask (") +
              avahi_strerror(error) + ")");
    }
}

MdnsAnnouncer::~MdnsAnnouncer() {
    // Freeing the client frees its group: avahi-daemon withdraws what the group announced.
    if (m_client != nullptr) {
        avahi_client_free(m_client);
    }
}

void MdnsAnnouncer::ClientChanged(AvahiClient* client, int state) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // This state can come again, after the host name has changed for instance; Register then
        // refills the group it already has.
        Register(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)established; the services follow it once it runs.
        if (m_group != nullptr) {
            // Resetting takes the services out but keeps the group for the next Register. There is
            // no group if the client has not been running yet.
            avahi_entry_group_reset(m_group);
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        if (!m_failureTold) {
            m_failureTold = true;
            m_log(std::string("not announced any more: avahi-daemon went away (") +
                  avahi_strerror(avahi_client_errno(client)) + ")");
        }
        break;
    default:
        break;
    }
}

// The outcome of a commit arrives here, later than Register's return: a commit that succeeds there
// has only been handed to the daemon.
void MdnsAnnouncer::GroupChanged(AvahiEntryGroup* group, int state) {
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        std::string what;
        for (const auto& service : m_announcement.services) {
            what += (what.empty() ? "" : ", ") + service.type + " on port " +
                    std::to_string(PortOf(AsSockaddr(service.address)));
        }
        m_log("announced as \"" + m_announcement.name + "\": " + what);
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // Another instrument on the network has the name: take the next free one, as every
        // DNS-SD responder does.
        char* other = avahi_alternative_service_name(m_announcement.name.c_str());
        m_log("the name \"" + m_announcement.name + "\" is taken on the network; trying \"" +
              other + "\"");
        // Kept in m_announcement, so later registrations use the new name too. If "Scope #2" is
        // also taken, the next collision starts from it and tries "Scope #3".
        m_announcement.name = other;
        avahi_free(other);
        Register(avahi_entry_group_get_client(group));
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        m_log(std::string("not announced: ") +
              avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
    }
}

void MdnsAnnouncer::Register(AvahiClient* client) {
    if (m_group == nullptr) {
        m_group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* announcer) {
                static_cast<MdnsAnnouncer*>(announcer)->GroupChanged(group, state);
            },
            this);
        if (m_group == nullptr) {
            m_log(std::string("not announced: ") + avahi_strerror(avahi_client_errno(client)));
            return;
        }
    }
    // Register also runs for a group that was filled before, after a collision or a restart of the
    // host name; its old entries must go before the same services are added again.
    avahi_entry_group_reset(m_group);
    AvahiStringList* txt = nullptr;
    // avahi_string_list_add puts each string in front, so the walk goes backwards: for "a=1",
    // "b=2" it adds "b=2", then "a=1", and the list reads in the original order.
    for (auto each = m_announcement.txt.rbegin(); each != m_announcement.txt.rend(); ++each) {
        txt = avahi_string_list_add(txt, each->c_str());
    }
    // One registration per interface, family, type and port: two sockets on one port of one
    // LAN are one service there.
    std::set<std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::uint16_t>> registered;
    int error = 0;
    for (const auto& service : m_announcement.services) {
        const sockaddr* address = AsSockaddr(service.address);
        const AvahiIfIndex interface = InterfaceOf(address);
        const AvahiProtocol protocol =
            address->sa_family == AF_INET ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6;
        const std::uint16_t port = PortOf(address);
        if (!registered.emplace(interface, protocol, service.type, port).second) {
            continue;
        }
        // The two null pointers are the domain and the host: avahi fills in its default domain and
        // this machine's own host name.
        error = avahi_entry_group_add_service_strlst(
            m_group, interface, protocol, AvahiPublishFlags{}, m_announcement.name.c_str(),
            service.type.c_str(), nullptr, nullptr, port, txt);
        // One refused service ends the loop and skips the commit, so the group is announced whole
        // or not at all.
        if (error < 0) {
            break;
        }
    }
    avahi_string_list_free(txt);
    // error still holds the last add's result here; the commit's replaces it, so a failure of
    // either ends in the one log line below.
    if (error >= 0) {
        error = avahi_entry_group_commit(m_group);
    }
    if (error < 0) {
        m_log(std::string("not announced: ") + avahi_strerror(error));
    }
}
