// Starts zentavo-cli serve through CliProcess and reads its port from the start line of its log.
#include "LocalServe.h"

#include <csignal>
#include <fstream>
#include <string>

// Runs one server process after another on a single simulated card, whose folder and trace belong
// to m_home and so outlast each process. The first start asks for port 0, which lets the system
// choose, and the port read from the log is kept for later starts. The calls that signal a server
// act on the newest entry of m_runs, so start() has to come before them.
LocalServe::LocalServe(const std::string& simConfig, const std::vector<std::string>& arguments)
    : m_simConfig(simConfig), m_arguments(arguments), m_home(simConfig) {}

bool LocalServe::start() {
    auto run = std::make_unique<CliProcess>(m_simConfig);
    run->shareCardWith(m_home);
    run->traceTo(m_home.folder() + "/trace");
    std::vector<std::string> arguments = {"serve", "--no-vxi11", "--no-announce", "--listen",
                                          "127.0.0.1:" + std::to_string(m_port)};
    arguments.insert(arguments.end(), m_arguments.begin(), m_arguments.end());
    run->start(arguments);
    CliProcess& started = *run;
    m_runs.push_back(std::move(run));
    const std::string listening = "listening on 127.0.0.1:";
    std::string log;
    std::size_t at = std::string::npos;
    const bool up = WaitUntil(
        [&] {
            log = started.errors();
            at = log.find(listening);
            return at != std::string::npos &&
                   log.find_first_not_of("0123456789", at + listening.size()) != std::string::npos;
        },
        30);
    if (!up)
        return false;
    m_port = std::stoi(log.substr(at + listening.size()));
    return true;
}

void LocalServe::kill() {
    m_runs.back()->sendSignal(SIGKILL);
    // Without this wait the next start() could find the card's lock or the port still held.
    m_runs.back()->waitForEnd();
}

void LocalServe::stall() const {
    m_runs.back()->sendSignal(SIGSTOP);
}

void LocalServe::resume() const {
    m_runs.back()->sendSignal(SIGCONT);
}

std::string LocalServe::writeClientConfig(const std::string& moreLines) const {
    return m_home.writeFile("network" + std::to_string(m_configs++) + ".conf",
                            "address = " + address() + "\n" + moreLines);
}

bool LocalServe::runOnCard(const std::vector<std::string>& arguments) {
    m_home.run(arguments);
    return m_home.exitStatus() == 0;
}

std::vector<std::string> NetworkCardEnvironment(const std::string& configPath) {
    return {"LD_LIBRARY_PATH=" ZENTAVO_NETWORK_CARD_FOLDER, "ZENTAVO_NETWORK_CONFIG=" + configPath};
}
