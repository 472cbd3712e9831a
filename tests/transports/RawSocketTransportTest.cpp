// The raw socket transport against real loopback clients: what reaches a client that reads,
// who is disconnected and why, and that the server keeps accepting once descriptors run out.
#include "transports/RawSocketTransport.h"
#include "../instrument/FakeInstrumentCard.h"
#include "NamedRow.h"
#include "instrument/Instrument.h"
#include "instrument/ScpiSession.h"
#include "transports/EventLoop.h"
#include "transports/Listeners.h"
#include "transports/SocketAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough for a sanitizer build on a busy machine; a test that gets here has failed.
constexpr auto patience = 30s;

// A reading on every channel code with as many digits as a double has, so replies are long.
void FillReadings(fake::InstrumentCard& card) {
    for (int code = 0; code < 256; ++code) {
        card.readings[static_cast<std::uint8_t>(code)] = -1.2345678901234567e-100;
    }
}

// "MEAS:VOLT? (@1:12,1:12,...)" with ranges of 1:12: twelve long readings for five bytes.
std::string MeasureRanges(int ranges) {
    std::string line = "MEAS:VOLT? (@1:12";
    for (int range = 1; range < ranges; ++range) {
        line += ",1:12";
    }
    return line + ")";
}

// One server on 127.0.0.1, its loop in a thread of its own so the test's clients can block.
class Server {
public:
    explicit Server(RawSocketLimits limits) : m_loop([this] { return m_stop.load(); }) {
        FillReadings(m_card);
        std::string problem;
        OwnedDescriptor listener = OpenListener(*ParseSocketAddress("127.0.0.1:0", 0), problem);
        EXPECT_TRUE(listener.IsOpen()) << problem;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        m_wakeReader = OwnedDescriptor(ends[0]);
        m_wakeWriter = OwnedDescriptor(ends[1]);
        m_loop.Watch(m_wakeReader.Get(), POLLIN, [](short) {});
        std::vector<OwnedDescriptor> listeners;
        listeners.push_back(std::move(listener));
        m_transport = std::make_unique<RawSocketTransport>(
            m_loop, m_instrument, std::move(listeners), std::vector<AllowedNetwork>{}, limits,
            [this](const std::string& line) {
                const std::lock_guard lock(m_mutex);
                m_log.push_back(line);
                m_logChanged.notify_all();
            });
    }

    ~Server() { Stop(); }

    // The reply a session of this instrument gives to line, worked out before the loop runs.
    std::string ReplyTo(const std::string& line) {
        ScpiSession session(m_instrument);
        return session.Execute(line);
    }

    void Start() {
        m_thread = std::thread([this] { m_loop.Run(); });
    }

    void Stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            EXPECT_EQ(write(m_wakeWriter.Get(), "x", 1), 1);
            m_thread.join();
        }
        m_transport.reset();
    }

    std::uint16_t Port() const { return m_port; }

    // How many log lines contain text, once there are at least count; 0 after the patience ran
    // out. waitStep, if given, is what the test's clients do while they wait: it is called
    // before each wait for the next log line.
    int WaitForLog(const std::string& text, int count = 1,
                   const std::function<void()>& waitStep = {}) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::unique_lock lock(m_mutex);
        while (true) {
            const int found = CountLocked(text);
            if (found >= count) {
                return found;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "fewer than " << count << " log lines with \"" << text << "\"";
                return 0;
            }
            if (waitStep) {
                lock.unlock();
                waitStep();
                lock.lock();
            }
            m_logChanged.wait_for(lock, 20ms);
        }
    }

    int CountLog(const std::string& text) {
        const std::lock_guard lock(m_mutex);
        return CountLocked(text);
    }

    std::vector<std::string> Log() {
        const std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    int CountLocked(const std::string& text) const {
        return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [&](const auto& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    std::atomic<bool> m_stop = false;
    EventLoop m_loop;
    fake::InstrumentCard m_card;
    Instrument m_instrument{m_card, "Zentavo,ZentavoTest,0,1.0.4.0"};
    std::uint16_t m_port = 0;
    OwnedDescriptor m_wakeReader;
    OwnedDescriptor m_wakeWriter;
    std::unique_ptr<RawSocketTransport> m_transport;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_logChanged;
    std::vector<std::string> m_log;
};

// A blocking client whose every wait ends after the patience, so a server that never answers
// fails the test instead of hanging it.
class Client {
public:
    explicit Client(std::uint16_t port) : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const timeval timeout{std::chrono::seconds(patience).count(), 0};
        setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }

    // False once the server has closed the connection.
    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent =
                send(m_socket.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // The next line with its '\n'; what came before the server closed, or nothing.
    std::string ReadLine() {
        while (true) {
            if (const auto newline = m_received.find('\n'); newline != std::string::npos) {
                std::string line = m_received.substr(0, newline + 1);
                m_received.erase(0, newline + 1);
                return line;
            }
            char buffer[64 * 1024];
            const ssize_t received = recv(m_socket.Get(), buffer, sizeof buffer, 0);
            if (received <= 0) {
                return std::exchange(m_received, {});
            }
            m_received.append(buffer, static_cast<std::size_t>(received));
        }
    }

    std::string Query(const std::string& line) {
        return Send(line + "\n") ? ReadLine() : std::string();
    }

    void Close() { m_socket = OwnedDescriptor(); }
    int Get() const { return m_socket.Get(); }

private:
    OwnedDescriptor m_socket;
    std::string m_received;
};

const std::string identity = "Zentavo,ZentavoTest,0,1.0.4.0\n";
const std::string noError = "0,\"No error\"\n";

TEST(RawSocketTransport, ALineEndingInCarriageReturnNewlineRunsAsItsMessage) {
    Server server({});
    server.Start();
    Client client(server.Port());
    for (const std::string ending : {"\n", "\r\n"}) {
        SCOPED_TRACE(ending == "\n" ? "LF" : "CR LF");
        ASSERT_TRUE(client.Send("*IDN?" + ending));
        EXPECT_EQ(client.ReadLine(), identity);
        EXPECT_EQ(client.Query("SYST:ERR?"), noError);
    }
    // A lone carriage return is not a terminator: the session refuses it.
    ASSERT_TRUE(client.Send("*IDN?\r\r\n"));
    EXPECT_EQ(client.Query("SYST:ERR?").substr(0, 5), "-101,");
}

struct ReplySizeCase {
    std::string name;
    // Limits relative to the reply's size.
    std::ptrdiff_t replyLimitBeyond = 0;
    std::ptrdiff_t unreadLimitBeyond = 0;
    bool sent = false;
};

class ReplySizes : public testing::TestWithParam<ReplySizeCase> {};

// A client that reads gets every reply the instrument can give, however many bytes the unread
// limit allows; a longer one is an error in its queue, and it stays connected.
TEST_P(ReplySizes, ALongReplyIsSentOrRefusedWithAnError) {
    // Twenty ranges: as many readings as one line may take.
    const std::string query = MeasureRanges(20);
    std::size_t replySize = 0;
    {
        Server measuring({});
        replySize = measuring.ReplyTo(query).size();
    }
    const auto& row = GetParam();
    RawSocketLimits limits;
    limits.maxReplyBytes = replySize + row.replyLimitBeyond;
    limits.maxUnreadBytes = replySize + row.unreadLimitBeyond;
    Server server(limits);
    const std::string reply = server.ReplyTo(query);
    server.Start();
    Client client(server.Port());
    ASSERT_TRUE(client.Send(query + "\n*IDN?\n"));
    if (row.sent) {
        EXPECT_EQ(client.ReadLine(), reply);
        EXPECT_EQ(client.ReadLine(), identity);
        EXPECT_EQ(client.Query("SYST:ERR?"), noError);
    } else {
        EXPECT_EQ(client.ReadLine(), identity);
        EXPECT_EQ(client.Query("SYST:ERR?"),
                  "-223,\"Too much data;a reply of " + std::to_string(replySize) +
                      " bytes, longer than " + std::to_string(replySize - 1) + ", not sent\"\n");
    }
    EXPECT_EQ(server.CountLog("disconnected"), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ReplySizes,
                         testing::Values(ReplySizeCase{"JustWithinTheReplyLimit", 0, 0, true},
                                         ReplySizeCase{"LongerThanTheUnreadLimit", 0,
                                                       -static_cast<std::ptrdiff_t>(4096), true},
                                         ReplySizeCase{"OneByteOverTheReplyLimit", -1, 0, false}),
                         RowName());

// A client that sends a whole batch before it reads anything gets every reply, many times
// both the line limit and the unread limit: its lines wait while it does not read. The two
// limits far apart, and a turn's lines with more replies than the unread limit.
TEST(RawSocketTransport, ABatchSentBeforeReadingGetsEveryReply) {
    RawSocketLimits limits;
    limits.maxLineBytes = 1024;
    limits.maxUnreadBytes = 64 * 1024;
    Server server(limits);
    const std::string query = MeasureRanges(20);
    ASSERT_LE(query.size(), limits.maxLineBytes);
    const std::string reply = server.ReplyTo(query);
    ASSERT_FALSE(reply.empty()) << "the query is refused";
    const std::size_t lines = 20'000'000 / reply.size() + 1;
    ASSERT_GT(reply.size() * static_cast<std::size_t>(limits.linesPerTurn), limits.maxUnreadBytes);
    server.Start();
    Client client(server.Port());
    std::string batch;
    for (std::size_t line = 0; line < lines; ++line) {
        batch += query + "\n";
    }
    ASSERT_TRUE(client.Send(batch + "SYST:ERR?\n"));
    std::size_t matching = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::string received = client.ReadLine();
        if (received != reply) {
            ADD_FAILURE() << "reply " << line << " of " << lines << ": " << received.substr(0, 80);
            break;
        }
        ++matching;
    }
    EXPECT_EQ(matching, lines);
    EXPECT_EQ(client.ReadLine(), noError);
    EXPECT_EQ(server.CountLog("disconnected"), 0);
}

// One that sends and never reads is let go once it has sent as much again as its unread
// replies, and the others are served all along.
TEST(RawSocketTransport, AClientThatSendsAndNeverReadsIsDisconnected) {
    RawSocketLimits limits;
    limits.maxUnreadBytes = 256 * 1024;
    Server server(limits);
    server.Start();
    Client greedy(server.Port());
    const int small = 4096;
    setsockopt(greedy.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Client other(server.Port());
    std::string batch;
    for (int line = 0; line < 100; ++line) {
        batch += MeasureRanges(10) + "\n";
    }
    server.WaitForLog("bytes of replies unread", 1, [&] {
        if (greedy.Send(batch)) {
            EXPECT_EQ(other.Query("*IDN?"), identity);
        }
    });
    EXPECT_EQ(other.Query("*IDN?"), identity);
}

// Idle clients go and free their slots: one that never sends, and one whose partial line
// trickles in a byte at a time.
TEST(RawSocketTransport, IdleClientsAreDisconnectedAndFreeTheirSlots) {
    RawSocketLimits limits;
    limits.maxClients = 2;
    limits.idleTimeout = 200ms;
    Server server(limits);
    server.Start();
    Client silent(server.Port());
    Client trickling(server.Port());
    ASSERT_TRUE(trickling.Send("*ID"));
    server.WaitForLog("idle for 200 ms", 2, [&] { trickling.Send("N"); });
    Client third(server.Port());
    EXPECT_EQ(third.Query("*IDN?"), identity);
    EXPECT_EQ(server.CountLog("refused"), 0);
}

// Only the silent one goes while another keeps sending lines and reading replies.
TEST(RawSocketTransport, AClientThatKeepsTalkingIsNotIdle) {
    RawSocketLimits limits;
    limits.idleTimeout = 1s;
    Server server(limits);
    server.Start();
    Client talking(server.Port());
    Client silent(server.Port());
    server.WaitForLog("idle for 1 s", 1, [&] { EXPECT_EQ(talking.Query("*OPC?"), "1\n"); });
    EXPECT_EQ(talking.Query("*IDN?"), identity);
    EXPECT_EQ(server.CountLog("idle for"), 1);
    EXPECT_EQ(server.CountLog("disconnected"), 1);
}

// The descriptor limit lowered for one test and set back after it.
class DescriptorLimitForTest {
public:
    explicit DescriptorLimitForTest(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimitForTest() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// The lowest limit that leaves exactly free descriptors unused below it.
rlim_t LimitLeavingFree(int free) {
    int descriptor = 0;
    for (int left = free; left > 0; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1) {
            --left;
        }
    }
    return static_cast<rlim_t>(descriptor);
}

// Out of descriptors with connections waiting, the server says so once and does not spin on
// accept; a connection that closes lets the next waiting one in.
TEST(RawSocketTransport, OutOfDescriptorsItWaitsForOneToBeFreed) {
    Server server({});
    std::vector<std::unique_ptr<Client>> clients;
    for (int client = 0; client < 6; ++client) {
        clients.push_back(std::make_unique<Client>(server.Port()));
        ASSERT_TRUE(clients.back()->Send("*IDN?\n"));
    }
    {
        const DescriptorLimitForTest limit(LimitLeavingFree(2));
        server.Start();
        EXPECT_EQ(clients[0]->ReadLine(), identity);
        EXPECT_EQ(clients[1]->ReadLine(), identity);
        server.WaitForLog("accept failed");
        // Many turns of the loop, each of which would try the waiting connections again.
        for (int round = 0; round < 50; ++round) {
            ASSERT_EQ(clients[0]->Query("*OPC?"), "1\n");
        }
        EXPECT_EQ(server.CountLog("accept failed"), 1);
        EXPECT_EQ(server.CountLog("Too many open files"), 1);
        clients[1]->Close();
        EXPECT_EQ(clients[2]->ReadLine(), identity);
        EXPECT_EQ(server.CountLog("accept failed"), 1);
    }
    for (std::size_t client = 3; client < clients.size(); ++client) {
        EXPECT_EQ(clients[client]->ReadLine(), identity);
    }
    EXPECT_EQ(server.WaitForLog("every waiting connection accepted"), 1);
}

} // namespace
