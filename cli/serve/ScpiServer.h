// Serves SCPI over TCP to many clients on one thread: each line a program message, run whole,
// in arrival order, against the one card.
#pragma once

#include "cli/scpi/Instrument.h"
#include "transports/AllowedNetwork.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ServerLimits {
    int maxClients = 16;
    // A longer line is -223 and thrown away as it comes, never held.
    std::size_t maxLineBytes = 64 * 1024;
    // Replies a client has not read beyond what the kernel holds; past it the client goes,
    // so one that sends and never reads can't make the server keep its replies forever.
    std::size_t maxUnreadBytes = 1024 * 1024;
    // Lines of one client run before the others get their turn.
    int linesPerTurn = 16;
};

class ScpiServer {
public:
    // Takes the listening sockets over; log gets one line per event.
    ScpiServer(Instrument& instrument, std::vector<int> listeners,
               std::vector<AllowedNetwork> allowed, ServerLimits limits,
               std::function<void(const std::string&)> log);
    ~ScpiServer();
    ScpiServer(const ScpiServer&) = delete;
    ScpiServer& operator=(const ScpiServer&) = delete;

    // Serves until a stop signal comes (StopSignals); closes every connection.
    void Run();

private:
    struct Client;

    void Accept(int listener);
    void Receive(Client& client);
    void RunLines(Client& client);
    void Send(Client& client);
    void Drop(Client& client, const std::string& why);
    void LogErrors(Client& client);

    Instrument& m_instrument;
    std::vector<int> m_listeners;
    std::vector<AllowedNetwork> m_allowed;
    ServerLimits m_limits;
    std::function<void(const std::string&)> m_log;
    std::vector<std::unique_ptr<Client>> m_clients;
};
