// Serves SCPI over VXI-11 on the event loop: the core channel's links, each a session of its
// own, and the abort channel that ends a call left waiting on a link.
#pragma once

#include "instrument/Instrument.h"
#include "transports/AllowedNetwork.h"
#include "transports/EventLoop.h"
#include "transports/OwnedDescriptor.h"
#include "transports/vxi11/PortmapRegistration.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Vxi11Limits {
    // Links at once over all connections; also the connections each channel takes.
    int maxLinks = 16;
    // A longer message, however many writes bring it, is -223 and thrown away as it comes,
    // as the raw socket's line limit.
    std::size_t maxMessageBytes = 64 * 1024;
    // What a client may send in one write and ask for in one read: twice the message limit,
    // so every message the server accepts fits in one write.
    std::uint32_t maxRecvSize = 128 * 1024;
};

class Vxi11Transport {
public:
    // Takes the listening sockets of both channels over and joins loop with them; abortPort is
    // the port the abort listeners are on, which create_link tells every client. log gets one
    // line per event. An empty allowed lets every client in. With registerWithRpcbind, the core
    // channel's port is entered in the machine's rpcbind for as long as the transport is there.
    Vxi11Transport(EventLoop& loop, Instrument& instrument,
                   std::vector<OwnedDescriptor> coreListeners,
                   std::vector<OwnedDescriptor> abortListeners, std::uint16_t abortPort,
                   std::vector<AllowedNetwork> allowed, Vxi11Limits limits,
                   std::function<void(const std::string&)> log, bool registerWithRpcbind = false);
    // Takes the registration back, leaves the loop, which must still be there, and closes
    // every connection.
    ~Vxi11Transport();
    Vxi11Transport(const Vxi11Transport&) = delete;
    Vxi11Transport& operator=(const Vxi11Transport&) = delete;

    // Whether rpcbind holds our entry, so clients find the core channel without its port.
    bool Registered() const { return m_registration && m_registration->Registered(); }

private:
    enum class Channel { Core, Abort };
    struct Connection;
    struct Link;
    struct Call;

    void Accept(int listener, Channel channel);
    void OnConnectionReady(Connection& connection, short revents);
    void Receive(Connection& connection);
    void Send(Connection& connection);
    void ServeRecords(Connection& connection);
    // Runs the call a connection has waiting again: the lock came free, its time ran out, or
    // it was aborted.
    void Resume(Connection& connection, int ending);
    void HandleRecord(Connection& connection, const std::string& record, Call& call);
    void HandleCore(Call& call);
    void HandleAbort(Call& call);
    void Reply(Connection& connection, std::string reply);
    void Drop(Connection& connection, const std::string& why);
    void RemoveDropped();
    void ReleaseLock();
    // The whole messages written run once every descriptor of this wait has been served.
    void MessagesDue();
    // A message written before what comes now on its link runs first, so the two never join.
    void RunDueMessage(Link& link);
    void RunMessage(Link& link);
    void LogErrors(Link& link);
    // The connection's link with that id, or nothing: a link is its own connection's only.
    Link* FindLink(const Connection& connection, long id);
    // Whether the call may go on past the lock: nothing (it may), an error to answer, or a
    // wait that was set up.
    std::optional<long> LockBlocks(Call& call, const Link* link, long flags,
                                   unsigned long lockTimeoutMs);
    // The call waits up to timeoutMs, or answers timeoutError if it can't or its time is up.
    std::optional<long> WaitOr(Call& call, int reason, unsigned long timeoutMs, long timeoutError);
    short WaitedFor(const Connection& connection) const;

    EventLoop& m_loop;
    Instrument& m_instrument;
    std::vector<OwnedDescriptor> m_coreListeners;
    std::vector<OwnedDescriptor> m_abortListeners;
    std::uint16_t m_abortPort;
    std::vector<AllowedNetwork> m_allowed;
    Vxi11Limits m_limits;
    std::function<void(const std::string&)> m_log;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<std::unique_ptr<Link>> m_links;
    std::uint32_t m_lastLinkId = 0;
    // The link holding the exclusive lock, if one does.
    std::optional<long> m_lockHolder;
    // Due at once after the lock came free: the calls waiting for it run again.
    std::optional<EventLoop::TimerId> m_lockFreed;
    std::optional<EventLoop::TimerId> m_messagesDue;
    // Listeners resting after accept ran out of descriptors, oldest first.
    std::vector<EventLoop::TimerId> m_pausedListeners;
    std::unique_ptr<PortmapRegistration> m_registration;
};
