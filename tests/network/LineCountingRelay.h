// A TCP relay between the card library and its server that counts the lines the library sends:
// how many exchanges the calls cost, seen from outside the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace fixture {

class LineCountingRelay {
public:
    // Listens on 127.0.0.1 at a port of its own and relays each client to the server's port.
    explicit LineCountingRelay(std::uint16_t serverPort);
    ~LineCountingRelay();
    LineCountingRelay(const LineCountingRelay&) = delete;
    LineCountingRelay& operator=(const LineCountingRelay&) = delete;

    std::uint16_t port() const { return m_port; }
    // Lines the clients have sent so far.
    int lines() const { return m_lines.load(); }

private:
    void run();

    std::uint16_t m_serverPort;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_lines{0};
    std::thread m_thread;
};

} // namespace fixture
