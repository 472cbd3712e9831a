// Announces serve's services through the machine's avahi-daemon (DNS-SD over mDNS), for as long
// as it lives: only those that listen on an address other than loopback, withdrawn when it goes.
#pragma once

#include "transports/AvahiLoopPoll.h"
#include "transports/EventLoop.h"
#include "transports/SocketAddress.h"

#include <functional>
#include <string>
#include <vector>

struct AvahiClient;
struct AvahiEntryGroup;

struct AnnouncedService {
    // The DNS-SD service type, "_scpi-raw._tcp".
    std::string type;
    // Where it listens, as bound: the port, and the address that says on which interfaces.
    SocketAddress address;
};

struct Announcement {
    // The instance name a browser shows; avahi picks "NAME #2" if another machine has it.
    std::string name;
    // "key=value" strings, the same for every service.
    std::vector<std::string> txt;
    std::vector<AnnouncedService> services;
};

// Whether a service at this address can be announced: not loopback, and an address family mDNS
// serves.
bool IsAnnounceable(const SocketAddress& address);

class MdnsAnnouncer {
public:
    // Asks avahi-daemon to announce what is announceable of announcement; without a daemon (or
    // a D-Bus system bus) says so in one line to log and announces nothing. Nothing announceable:
    // talks to no daemon at all.
    MdnsAnnouncer(EventLoop& loop, Announcement announcement,
                  std::function<void(const std::string&)> log);
    // Withdraws the announcement and leaves the loop, which must still be there.
    ~MdnsAnnouncer();
    MdnsAnnouncer(const MdnsAnnouncer&) = delete;
    MdnsAnnouncer& operator=(const MdnsAnnouncer&) = delete;

    // For avahi's callbacks, which are plain functions.
    void ClientChanged(AvahiClient* client, int state);
    void GroupChanged(AvahiEntryGroup* group, int state);

private:
    void Register(AvahiClient* client);

    // Declared first: destroyed after the client, which still frees its watches into it.
    AvahiLoopPoll m_poll;
    Announcement m_announcement;
    std::function<void(const std::string&)> m_log;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    bool m_failureTold = false;
};
