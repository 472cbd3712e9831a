// The raw socket transport: accepts, reads lines, runs them, writes replies, and lets no client
// hold the others up or make the server keep unbounded data for it.
#include "transports/RawSocketTransport.h"

#include "common/EscapedText.h"
#include "instrument/MessageTerminator.h"
#include "instrument/ScpiSession.h"
#include "transports/ClientSocketOptions.h"
#include "transports/SocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr std::size_t readChunk = 16 * 1024;

// Long enough that a descriptor freed outside the transport is found soon, short enough
// that trying costs nothing.
constexpr auto acceptRetryDelay = std::chrono::seconds(1);

void SetOption(int socket, int level, int option, int value) {
    setsockopt(socket, level, option, &value, sizeof value);
}

bool IsOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::string DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

// "127.0.0.1:5025" and "[::1]:5025" without their port: one knocking address, whatever port
// each of its attempts comes from.
std::string HostOf(const std::string& peer) {
    return peer.substr(0, peer.rfind(':'));
}

} // namespace

struct RawSocketTransport::Client {
    OwnedDescriptor socket;
    std::string peer;
    std::unique_ptr<ScpiSession> session;
    // Bytes read and not yet run: whole lines, then at most one partial line.
    std::string input;
    // Inside a line that grew too long: its bytes are dropped up to its end.
    bool skippingLine = false;
    // Where such a line stood in input, as an empty line: its -223 takes its turn there.
    std::vector<std::size_t> tooLongAt;
    std::string output;
    std::size_t sent = 0;
    // The client sent its last byte (shutdown or close); it is served what it sent, then
    // closed.
    bool endOfInput = false;
    bool gone = false;
    // Bytes came that no reply has acknowledged yet.
    bool ackOwed = false;
    // The last whole line that came, or the last reply bytes the kernel took.
    EventLoop::Clock::time_point lastActive;

    bool HasLine() const { return input.find('\n') != std::string::npos; }
    std::size_t Unsent() const { return output.size() - sent; }
};

RawSocketTransport::RawSocketTransport(EventLoop& loop, Instrument& instrument,
                                       std::vector<OwnedDescriptor> listeners,
                                       std::vector<AllowedNetwork> allowed, RawSocketLimits limits,
                                       std::function<void(const std::string&)> log)
    : m_loop(loop), m_instrument(instrument), m_listeners(std::move(listeners)),
      m_allowed(std::move(allowed)), m_limits(limits), m_log(std::move(log)),
      m_limitedLog(loop, m_log) {
    for (const auto& listener : m_listeners) {
        m_loop.Watch(listener.Get(), POLLIN, [this, socket = listener.Get()](short revents) {
            if ((revents & POLLIN) != 0) {
                Accept(socket);
            }
        });
    }
}

RawSocketTransport::~RawSocketTransport() {
    for (const auto& timer : {m_turn, m_idleTimer, m_acceptRetry}) {
        if (timer) {
            m_loop.CancelTimer(*timer);
        }
    }
    for (const auto& client : m_clients) {
        m_loop.Unwatch(client->socket.Get());
    }
    for (const auto& listener : m_listeners) {
        m_loop.Unwatch(listener.Get());
    }
}

void RawSocketTransport::OnClientReady(Client& client, short revents) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && CanReceive(client)) {
        Receive(client);
    }
    if ((revents & POLLOUT) != 0 && !client.gone) {
        Send(client);
    }
    TurnDue();
}

void RawSocketTransport::TurnDue() {
    // Due at once: it runs once every descriptor this wait found has been served; while lines
    // are left, the next wait does not block, it only looks whether more has come.
    if (!m_turn) {
        m_turn = m_loop.StartTimer(EventLoop::Clock::now(), [this] {
            m_turn.reset();
            TakeTurn();
        });
    }
}

void RawSocketTransport::TakeTurn() {
    // Each client runs up to linesPerTurn lines in order, so none holds the others up.
    for (std::size_t i = 0; i < m_clients.size() && !m_loop.Stopping(); ++i) {
        Client& client = *m_clients[i];
        int linesLeft = m_limits.linesPerTurn;
        if (!client.gone) {
            linesLeft -= RunLines(client, linesLeft);
        }
        if (!client.gone) {
            Send(client);
        }
        if (!client.gone && client.ackOwed) {
            AcknowledgeNow(client);
            // Over loopback the message a client held back for that ACK is here by now: it is
            // taken in this turn, not after another wait.
            if (CanReceive(client) && linesLeft > 0) {
                Receive(client);
                if (!client.gone) {
                    RunLines(client, linesLeft);
                }
                if (!client.gone) {
                    Send(client);
                }
                if (!client.gone && client.ackOwed) {
                    AcknowledgeNow(client);
                }
            }
        }
        if (!client.gone && client.endOfInput && !client.HasLine() && client.Unsent() == 0) {
            Drop(client, "disconnected");
        }
    }
    bool linesWaiting = false;
    const std::size_t erased = std::erase_if(m_clients, [&](const auto& client) {
        if (client->gone) {
            m_loop.Unwatch(client->socket.Get());
            return true;
        }
        m_loop.ChangeEvents(client->socket.Get(), WaitedFor(*client));
        linesWaiting = linesWaiting || CanRunLines(*client);
        return false;
    });
    if (erased > 0 && m_acceptPaused) {
        ResumeAccepting();
    }
    if (linesWaiting) {
        TurnDue();
    }
}

bool RawSocketTransport::CanRunLines(const Client& client) const {
    // Held back until the client reads: its replies are not piled up beyond the limit.
    return client.HasLine() && client.Unsent() < m_limits.maxUnreadBytes;
}

bool RawSocketTransport::CanReceive(const Client& client) const {
    // A client with lines still to run is not read from until they have run, unless they wait
    // for it to read: then whether it goes on sending tells a client that pipelines from one
    // that never reads.
    return !client.endOfInput && (!client.HasLine() || !CanRunLines(client));
}

short RawSocketTransport::WaitedFor(const Client& client) const {
    short events = 0;
    if (CanReceive(client)) {
        events |= POLLIN;
    }
    if (client.Unsent() > 0) {
        events |= POLLOUT;
    }
    return events;
}

void RawSocketTransport::Accept(int listener) {
    while (true) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        OwnedDescriptor socket(accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.IsOpen()) {
            const int error = errno;
            if (IsOutOfDescriptors(error)) {
                PauseAccepting(error);
            } else if (error == EAGAIN || error == EWOULDBLOCK) {
                if (m_acceptFailureLogged) {
                    m_acceptFailureLogged = false;
                    m_log("every waiting connection accepted");
                }
            } else if (error != EINTR && error != ECONNABORTED) {
                m_log(std::string("accept failed: ") + std::strerror(error));
            }
            return;
        }
        const std::string peer =
            SocketAddressText(reinterpret_cast<const sockaddr*>(&address), length);
        if (!m_allowed.empty() &&
            !IsAllowed(m_allowed, reinterpret_cast<const sockaddr*>(&address))) {
            m_limitedLog.Line(HostOf(peer), peer + " refused: not in --allow");
            continue;
        }
        // Those already gone still stand in the list until the turn closes them.
        const auto clients = std::count_if(m_clients.begin(), m_clients.end(),
                                           [](const auto& client) { return !client->gone; });
        if (clients >= m_limits.maxClients) {
            m_limitedLog.Line(HostOf(peer), peer + " refused: already " +
                                                std::to_string(clients) + " clients (--max-clients)");
            continue;
        }
        // Replies are small and awaited one by one: sent at once, not held for more.
        SetClientSocketOptions(socket.Get());
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        client->peer = peer;
        client->session = std::make_unique<ScpiSession>(m_instrument);
        client->lastActive = EventLoop::Clock::now();
        // Waited on from the next wait on.
        m_loop.Watch(
            client->socket.Get(), WaitedFor(*client),
            [this, watched = client.get()](short revents) { OnClientReady(*watched, revents); });
        m_clients.push_back(std::move(client));
        m_log(peer + " connected (" + std::to_string(clients + 1) + " of " +
              std::to_string(m_limits.maxClients) + " clients)");
        StartIdleTimer();
    }
}

void RawSocketTransport::PauseAccepting(int error) {
    if (!m_acceptFailureLogged) {
        m_acceptFailureLogged = true;
        m_log(std::string("accept failed: ") + std::strerror(error) +
              "; no new connections until one closes");
    }
    m_acceptPaused = true;
    for (const auto& listener : m_listeners) {
        m_loop.ChangeEvents(listener.Get(), 0);
    }
    // The descriptors may be freed by something else than a client of ours.
    if (!m_acceptRetry) {
        m_acceptRetry = m_loop.StartTimer(EventLoop::Clock::now() + acceptRetryDelay, [this] {
            m_acceptRetry.reset();
            ResumeAccepting();
        });
    }
}

void RawSocketTransport::ResumeAccepting() {
    m_acceptPaused = false;
    if (m_acceptRetry) {
        m_loop.CancelTimer(*m_acceptRetry);
        m_acceptRetry.reset();
    }
    for (const auto& listener : m_listeners) {
        m_loop.ChangeEvents(listener.Get(), POLLIN);
    }
}

void RawSocketTransport::StartIdleTimer() {
    if (m_idleTimer || m_limits.idleTimeout.count() <= 0 || m_clients.empty()) {
        return;
    }
    auto longestIdle = m_clients.front()->lastActive;
    for (const auto& client : m_clients) {
        longestIdle = std::min(longestIdle, client->lastActive);
    }
    m_idleTimer = m_loop.StartTimer(longestIdle + m_limits.idleTimeout, [this] {
        m_idleTimer.reset();
        DropIdleClients();
        StartIdleTimer();
    });
}

void RawSocketTransport::DropIdleClients() {
    const auto now = EventLoop::Clock::now();
    bool dropped = false;
    for (const auto& client : m_clients) {
        if (!client->gone && now - client->lastActive >= m_limits.idleTimeout) {
            Drop(*client, "disconnected: idle for " + DurationText(m_limits.idleTimeout) +
                              " (--idle-timeout)");
            dropped = true;
        }
    }
    if (dropped) {
        // The turn closes them and frees their slots.
        TurnDue();
    }
}

void RawSocketTransport::Receive(Client& client) {
    char buffer[readChunk];
    const ssize_t received = recv(client.socket.Get(), buffer, sizeof buffer, 0);
    if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Drop(client, std::string("disconnected: ") + std::strerror(errno));
        }
        return;
    }
    if (received > 0) {
        client.ackOwed = true;
    }
    if (received == 0) {
        client.endOfInput = true;
        // A last line without its newline is still a message: "echo -n '*IDN?' | nc -N".
        if (!client.skippingLine && !client.input.empty() && !client.input.ends_with('\n')) {
            client.input += '\n';
        }
        return;
    }
    std::string_view bytes(buffer, static_cast<std::size_t>(received));
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        const std::string_view piece =
            bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1);
        bytes.remove_prefix(piece.size());
        if (newline != std::string_view::npos) {
            // A partial line that trickles in does not count: it would hold a slot for good.
            client.lastActive = EventLoop::Clock::now();
        }
        if (client.skippingLine) {
            client.skippingLine = newline == std::string_view::npos;
            continue;
        }
        const std::size_t partial = client.input.size() - (client.input.rfind('\n') + 1);
        if (partial + piece.size() - (newline == std::string_view::npos ? 0 : 1) >
            m_limits.maxLineBytes) {
            client.input.resize(client.input.size() - partial);
            client.skippingLine = newline == std::string_view::npos;
            client.tooLongAt.push_back(client.input.size());
            client.input += '\n';
            continue;
        }
        client.input += piece;
    }
    if (!CanRunLines(client) && client.HasLine() && client.input.size() > m_limits.maxUnreadBytes) {
        Drop(client, "disconnected: more than " + std::to_string(m_limits.maxUnreadBytes) +
                         " bytes of replies unread");
    }
}

int RawSocketTransport::RunLines(Client& client, int maxLines) {
    std::size_t start = 0;
    int line = 0;
    for (; line < maxLines && !m_loop.Stopping(); ++line) {
        const auto newline = client.input.find('\n', start);
        if (newline == std::string::npos) {
            break;
        }
        if (client.Unsent() >= m_limits.maxUnreadBytes) {
            Send(client);
            if (client.gone || client.Unsent() >= m_limits.maxUnreadBytes) {
                break;
            }
        }
        if (!client.tooLongAt.empty() && client.tooLongAt.front() == start) {
            client.tooLongAt.erase(client.tooLongAt.begin());
            client.session->Report({errorTooMuchData, "a line longer than " +
                                                          std::to_string(m_limits.maxLineBytes) +
                                                          " bytes, thrown away"});
        } else {
            const std::string reply = client.session->Execute(WithoutTerminator(
                std::string_view(client.input.data() + start, newline + 1 - start)));
            if (reply.size() > m_limits.maxReplyBytes) {
                client.session->Report(
                    {errorTooMuchData, "a reply of " + std::to_string(reply.size()) +
                                           " bytes, longer than " +
                                           std::to_string(m_limits.maxReplyBytes) + ", not sent"});
            } else {
                client.output += reply;
            }
        }
        start = newline + 1;
        LogErrors(client);
    }
    client.input.erase(0, start);
    for (auto& position : client.tooLongAt) {
        position -= start;
    }
    return line;
}

void RawSocketTransport::AcknowledgeNow(Client& client) {
    // Not after the 40 ms of a delayed ACK: a client with Nagle's algorithm on holds its next
    // message back until what it sent is acknowledged, and a command that sends no reply gives
    // the ACK nothing to ride on. The kernel drops quick ACKs again by itself, so each is asked
    // for when it is owed.
    SetOption(client.socket.Get(), IPPROTO_TCP, TCP_QUICKACK, 1);
    client.ackOwed = false;
}

void RawSocketTransport::Send(Client& client) {
    while (client.Unsent() > 0) {
        const ssize_t sent = send(client.socket.Get(), client.output.data() + client.sent,
                                  client.Unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                Drop(client, std::string("disconnected: ") + std::strerror(errno));
            }
            break;
        }
        client.sent += static_cast<std::size_t>(sent);
        client.ackOwed = false;
        client.lastActive = EventLoop::Clock::now();
    }
    if (client.Unsent() == 0) {
        client.output.clear();
        client.sent = 0;
    } else if (client.sent > readChunk) {
        client.output.erase(0, client.sent);
        client.sent = 0;
    }
}

void RawSocketTransport::Drop(Client& client, const std::string& why) {
    if (client.gone) {
        return;
    }
    client.gone = true;
    m_log(client.peer + " " + why);
}

void RawSocketTransport::LogErrors(Client& client) {
    for (auto error : client.session->TakeNewErrors()) {
        // The queue keeps a header of up to 255 bytes for SYSTem:ERRor?; the log needs only
        // enough of it to tell which one it was.
        error.detail = zentavo::EscapedText(error.detail, zentavo::maxQuotedBytes);
        m_limitedLog.Line(client.peer, client.peer + " " + ScpiErrorReply(error));
    }
}
