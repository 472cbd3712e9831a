// A zentavo-cli serve on a simulated card of its own, for the programs that reach it through the
// network card: its port, its trace, and the ways a server fails (killed, stalled, started again).
#pragma once

#include "CliProcess.h"

#include <memory>
#include <string>
#include <vector>

class LocalServe {
public:
    // simConfig: the server's card, as ZENTAVO_SIM_CONFIG; arguments: serve's own besides the
    // address (--read-only).
    explicit LocalServe(const std::string& simConfig = "",
                        const std::vector<std::string>& arguments = {});
    LocalServe(const LocalServe&) = delete;
    LocalServe& operator=(const LocalServe&) = delete;

    // Starts it and waits until it listens: on a free port the first time, after that on the
    // same port again, the same card and the same trace. False when it did not come up.
    bool start();
    void kill();
    // SIGSTOP: the socket still takes connections, nothing answers.
    void stall() const;
    void resume() const;

    int port() const { return m_port; }
    // "127.0.0.1:PORT", as the network card's messages name it.
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The server's card calls so far (the trace without its time column), every start's.
    std::vector<std::string> calls() const { return m_home.calls(); }
    // The log of the server running now.
    std::string errors() const { return m_runs.back()->errors(); }
    // A network card configuration naming this server, with more lines after it; its path.
    std::string writeClientConfig(const std::string& moreLines = "") const;
    // Runs zentavo-cli with the arguments on the server's card itself, as a rig would have left
    // it; false unless it succeeded.
    bool runOnCard(const std::vector<std::string>& arguments);

private:
    std::string m_simConfig;
    std::vector<std::string> m_arguments;
    int m_port = 0;
    // The folder of the card and its trace, which every run shares.
    CliProcess m_home;
    // Every run's process, each with its folder and log.
    std::vector<std::unique_ptr<CliProcess>> m_runs;
    mutable int m_configs = 0;
};

// The environment a program needs to open its card through the network card library and the
// configuration file at configPath.
std::vector<std::string> NetworkCardEnvironment(const std::string& configPath);
