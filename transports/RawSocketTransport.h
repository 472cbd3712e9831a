// Serves SCPI over raw TCP sockets to many clients on the event loop: each line a program
// message, run whole, in arrival order, against the one instrument.
#pragma once

#include "instrument/Instrument.h"
#include "transports/AllowedNetwork.h"
#include "transports/EventLoop.h"
#include "transports/LogRateLimit.h"
#include "transports/OwnedDescriptor.h"

#include <chrono>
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
    // The replies of one line; a longer one is -223 and not sent, and the client stays.
    std::size_t maxReplyBytes = 1024 * 1024;
    // Replies a client has not read beyond what the kernel holds. At it, the client's lines
    // wait until it reads. One that sends as much again meanwhile goes: it is not reading,
    // and the server would keep its replies and lines forever.
    std::size_t maxUnreadBytes = 1024 * 1024;
    // Lines of one client run before the others get their turn.
    int linesPerTurn = 16;
    // A client that sends no whole line and reads none of its replies for this long goes, so
    // a silent or trickling client can't hold a slot for good. Zero: never.
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(5)};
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
    // Out of descriptors: the listeners are not waited on until a connection closes (or a
    // while has passed), so a pending connection can't make the loop spin on a failing accept.
    void PauseAccepting(int error);
    void ResumeAccepting();
    bool CanRunLines(const Client& client) const;
    bool CanReceive(const Client& client) const;
    short WaitedFor(const Client& client) const;
    void StartIdleTimer();
    void DropIdleClients();
    void Receive(Client& client);
    // Runs up to maxLines of the client's lines; how many ran.
    int RunLines(Client& client, int maxLines);
    // Acknowledges what the client sent, when no reply did.
    void AcknowledgeNow(Client& client);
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
    // Due when the client idle the longest reaches the idle timeout.
    std::optional<EventLoop::TimerId> m_idleTimer;
    bool m_acceptPaused = false;
    // Said once for a run of failed accepts, not for each.
    bool m_acceptFailureLogged = false;
    std::optional<EventLoop::TimerId> m_acceptRetry;
};
