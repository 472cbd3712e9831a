// Serves SCPI over raw TCP sockets to many clients on the event loop: each line a program
// message, run whole, in arrival order, against the one instrument.
#pragma once

#include "instrument/Instrument.h"
#include "transports/AllowedNetwork.h"
#include "transports/EventLoop.h"
#include "transports/LogRateLimit.h"
#include "transports/OwnedDescriptor.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RawSocketLimits {
    int maxClients = 16;
    // A longer line is -223 and thrown away as it comes, never held.
    std::size_t maxLineBytes = 64 * 1024;
    // Replies a client has not read beyond what the kernel holds; past it the client goes,
    // so one that sends and never reads can't make the server keep its replies forever.
    std::size_t maxUnreadBytes = 1024 * 1024;
    // Lines of one client run before the others get their turn.
    int linesPerTurn = 16;
};

class RawSocketTransport {
public:
    // Takes the listening sockets over and joins loop with them; log gets one line per event.
    // An empty allowed lets every client in.
    RawSocketTransport(EventLoop& loop, Instrument& instrument,
                       std::vector<OwnedDescriptor> listeners, std::vector<AllowedNetwork> allowed,
                       RawSocketLimits limits, std::function<void(const std::string&)> log);
    // Leaves the loop, which must still be there, and closes every connection.
    ~RawSocketTransport();
    RawSocketTransport(const RawSocketTransport&) = delete;
    RawSocketTransport& operator=(const RawSocketTransport&) = delete;

private:
    struct Client;

    void OnClientReady(Client& client, short revents);
    // The clients' turn: each runs its lines, up to linesPerTurn, and is sent its replies.
    void TurnDue();
    void TakeTurn();
    void Accept(int listener);
    void Receive(Client& client);
    void RunLines(Client& client);
    void Send(Client& client);
    void Drop(Client& client, const std::string& why);
    void LogErrors(Client& client);

    EventLoop& m_loop;
    Instrument& m_instrument;
    std::vector<OwnedDescriptor> m_listeners;
    std::vector<AllowedNetwork> m_allowed;
    RawSocketLimits m_limits;
    std::function<void(const std::string&)> m_log;
    // What a client can repeat without end: its errors, keyed by connection, and refusals,
    // keyed by address.
    LogRateLimit m_limitedLog;
    std::vector<std::unique_ptr<Client>> m_clients;
    // The clients' turn, due at once, while one is waiting for it.
    std::optional<EventLoop::TimerId> m_turn;
};
