// The network card library loaded as a program loads it, against a real zentavo-cli serve on a
// simulated card of its own: what each call does on the server's card, and what a server that
// refuses, goes away or stalls does to the calls.
#include "CliProcess.h"
#include "LineCountingRelay.h"
#include "NamedRow.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Fixed levels and the loopback wiring: output 1 on A0, output 2 on A1, P1 reading P0.
constexpr const char* serverCard = "vcc = 4.75\nvref = 2.47\na0 = aout1\nb0 = 0.25\na1 = aout2\n"
                                   "a2 = nan\na3 = inf\nb5 = -1.5\np1 = loopback\n";

// The library's functions, bound by their names as the program's loader binds them.
struct CardLibrary {
    int (*enableDllMessages)(int) = nullptr;
    int (*initZentavoDevice)(int) = nullptr;
    int (*isZentavoInitialized)() = nullptr;
    int (*deInitZentavo)() = nullptr;
    double (*getUdc)() = nullptr;
    double (*getAdRefVoltage)() = nullptr;
    int (*putDaVolt)(int, float, int) = nullptr;
    double (*getAdv)(int, unsigned char) = nullptr;
    unsigned char (*getDigitalPortP1)() = nullptr;
    int (*setDigitalPortP0)(unsigned char) = nullptr;
    int (*zentavoCardSerial)(char*, int) = nullptr;
};

// A port nothing listens on: bound, then closed again.
std::uint16_t FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

class NetworkCard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.IsValid());
        // The library's messages go to standard error: this test's own, into a file to read.
        m_savedErrors = ::dup(STDERR_FILENO);
        const int errors = ::open(m_folder.FilePath("errors").c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(errors, STDERR_FILENO);
        ::close(errors);
    }
    void TearDown() override {
        if (m_card.deInitZentavo != nullptr) {
            m_card.deInitZentavo();
        }
        ::dup2(m_savedErrors, STDERR_FILENO);
        ::close(m_savedErrors);
    }

    // Starts serve on its simulated card, at the port given or one of its own; the port.
    std::uint16_t startServer(std::vector<std::string> arguments = {}, std::uint16_t port = 0) {
        std::vector<std::string> command = {"serve", "--no-vxi11", "--no-announce", "--listen",
                                            "127.0.0.1:" + std::to_string(port)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        m_server.start(command);
        const std::string listening = "listening on 127.0.0.1:";
        std::string log;
        EXPECT_TRUE(WaitUntil([&] {
            log = m_server.errors();
            return log.find(listening) != std::string::npos;
        })) << log;
        const auto at = log.find(listening);
        return at == std::string::npos
                   ? 0
                   : static_cast<std::uint16_t>(std::stoi(log.substr(at + listening.size())));
    }

    // Loads a copy of the library of its own, so that each load reads this configuration and
    // starts afresh, as a program's start does.
    void load(const std::string& config) {
        const std::string configPath = m_folder.FilePath("network.conf");
        std::ofstream(configPath) << config;
        ::setenv("ZENTAVO_NETWORK_CONFIG", configPath.c_str(), 1);
        ::setenv("ZENTAVO_TRACE", m_folder.FilePath("client-trace").c_str(), 1);
        const std::string copy =
            m_folder.FilePath("libZentavo-" + std::to_string(++m_loads) + ".so.1");
        std::filesystem::copy_file(ZENTAVO_NETWORK_LIBRARY, copy);
        void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        const auto bind = [handle](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(handle, name));
            ASSERT_NE(function, nullptr) << name;
        };
        bind(m_card.enableDllMessages, "enableDLLmessages_OstrelInit");
        bind(m_card.initZentavoDevice, "InitZentavoDevice");
        bind(m_card.isZentavoInitialized, "IsZentavoInitialized");
        bind(m_card.deInitZentavo, "DeInitZentavo");
        bind(m_card.getUdc, "GetUDC");
        bind(m_card.getAdRefVoltage, "GetADRefVoltage");
        bind(m_card.putDaVolt, "putDAVolt");
        bind(m_card.getAdv, "getADV");
        bind(m_card.getDigitalPortP1, "GetDigitalPortP1");
        bind(m_card.setDigitalPortP0, "SetDigitalPortP0");
        bind(m_card.zentavoCardSerial, "ZentavoCardSerial");
    }

    // The library's messages so far, one a line.
    std::vector<std::string> messages() const {
        std::ifstream file(m_folder.FilePath("errors"));
        std::stringstream text;
        text << file.rdbuf();
        return Lines(text.str());
    }
    int messagesLike(const std::string& part) const {
        const auto all = messages();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

    // The calls this program made, as its trace has them, after the opening ones.
    std::vector<std::string> clientCallsAfterOpen() const {
        std::ifstream file(m_folder.FilePath("client-trace"));
        std::stringstream text;
        text << file.rdbuf();
        std::vector<std::string> calls;
        bool opened = false;
        for (const auto& line : Lines(text.str())) {
            const std::string call = line.substr(line.find(' ') + 1);
            if (opened && call != "DeInitZentavo") {
                calls.push_back(call);
            }
            opened = opened || call.starts_with("InitZentavoDevice ");
        }
        return calls;
    }

    // The calls the server made on its card since it had made `since` of them.
    std::vector<std::string> serverCallsSince(std::size_t since) const {
        const auto calls = m_server.calls();
        return since < calls.size() ? std::vector<std::string>(calls.begin() + since, calls.end())
                                    : std::vector<std::string>{};
    }

    // The server at this port, with read-ahead as asked.
    static std::string ConfigFor(std::uint16_t port, const std::string& more = "") {
        return "address = 127.0.0.1:" + std::to_string(port) + "\n" + more;
    }

    TemporaryFolder m_folder;
    CliProcess m_server{serverCard};
    CardLibrary m_card;
    int m_savedErrors = -1;
    int m_loads = 0;
};

// Each call ends in the very call on the server's card, with the same arguments and result,
// and returns what the card gave.
TEST_F(NetworkCard, CallsReachTheServersCardAsTheyWouldLocally) {
    const auto port = startServer();
    load(ConfigFor(port, "read_ahead = no\n"));
    ASSERT_EQ(m_card.enableDllMessages(0), 1);
    ASSERT_EQ(m_card.initZentavoDevice(0), 1) << testing::PrintToString(messages());
    const std::size_t serverStart = m_server.calls().size();

    EXPECT_EQ(m_card.isZentavoInitialized(), 1);
    EXPECT_EQ(m_card.getUdc(), 4.75);
    EXPECT_EQ(m_card.getAdRefVoltage(), 2.47);
    EXPECT_EQ(m_card.putDaVolt(1, 1.5F, 1), 1);
    EXPECT_EQ(m_card.putDaVolt(2, 0.1F, 1), 1);
    EXPECT_EQ(m_card.getAdv(1, 0x00), 1.25);
    EXPECT_EQ(m_card.getAdv(1, 0xF0), 1.5);
    EXPECT_EQ(m_card.getAdv(1, 0x0F), 0.25);
    EXPECT_EQ(m_card.getAdv(1, 0xF1), 0.1);
    EXPECT_TRUE(std::isnan(m_card.getAdv(1, 0xF2)));
    EXPECT_EQ(m_card.getAdv(1, 0xF3), INFINITY);
    EXPECT_EQ(m_card.getAdv(1, 0x5F), -1.5);
    EXPECT_EQ(m_card.getAdv(1, 0xFF), 0);
    EXPECT_EQ(m_card.setDigitalPortP0(0xA5), 1);
    EXPECT_EQ(m_card.getDigitalPortP1(), 0xA5);
    // A loopback wire reads a setpoint as the card keeps it, in single precision.
    EXPECT_EQ(m_card.putDaVolt(1, -0.123456789F, 1), 1);
    EXPECT_EQ(m_card.getAdv(1, 0xF0), -0.12345679);
    EXPECT_GT(m_card.zentavoCardSerial(nullptr, 0), 0);

    const auto client = clientCallsAfterOpen();
    EXPECT_EQ(client.size(), 17U);
    EXPECT_EQ(serverCallsSince(serverStart), client);
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // The link ends; the server's card stays open, and the next program finds it so.
    EXPECT_EQ(m_card.deInitZentavo(), 1);
    EXPECT_EQ(serverCallsSince(serverStart).size(), client.size());
    EXPECT_TRUE(std::isnan(m_card.getAdv(1, 0x00)));
    EXPECT_EQ(m_card.initZentavoDevice(0), 1);
    EXPECT_EQ(m_card.getAdv(1, 0xF0), -0.12345679);
}

struct ReadOnlyCase {
    std::string name;
    std::vector<std::string> serverArguments;
    std::string config;
};

class ReadOnlyLinks : public NetworkCard, public testing::WithParamInterface<ReadOnlyCase> {};

// Writes are refused without reaching the server; readings go on.
TEST_P(ReadOnlyLinks, RefuseWritesWithoutSendingThem) {
    const auto port = startServer(GetParam().serverArguments);
    load(ConfigFor(port, GetParam().config));
    ASSERT_EQ(m_card.initZentavoDevice(0), 1) << testing::PrintToString(messages());
    EXPECT_EQ(messages(),
              std::vector<std::string>{"zentavo network card: 127.0.0.1:" + std::to_string(port) +
                                       " is read-only: writes are refused"});
    const std::size_t serverStart = m_server.calls().size();
    EXPECT_EQ(m_card.putDaVolt(1, 2.5F, 1), 0);
    EXPECT_EQ(m_card.setDigitalPortP0(0), 0);
    EXPECT_EQ(m_card.getAdv(1, 0xF0), 0);
    // What P0 holds depends on who set it last; the reading is the server's, whatever it is.
    const int p1 = m_card.getDigitalPortP1();
    EXPECT_EQ(serverCallsSince(serverStart),
              (std::vector<std::string>{"getADV 1 0xF0 = 0",
                                        "GetDigitalPortP1 = " + std::to_string(p1)}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadOnlyLinks,
                         testing::Values(ReadOnlyCase{"ReadOnlyServer", {"--read-only"}, ""},
                                         ReadOnlyCase{
                                             "ReadOnlyConfiguration", {}, "read_only = yes\n"}),
                         RowName());

// Card N is the server machine's card N: a server of another card refuses the open, and each
// card number finds the server configured for it.
TEST_F(NetworkCard, CardNumberIsTheServersCardNumber) {
    const auto port = startServer({"--card", "1"});
    load(ConfigFor(FreePort(), "card1 = 127.0.0.1:" + std::to_string(port) +
                                   "\ncard2 = 127.0.0.1:" + std::to_string(port) + "\n"));
    EXPECT_EQ(m_card.initZentavoDevice(2), 0);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"zentavo network card: 127.0.0.1:" + std::to_string(port) +
                                       " serves card 1, not card 2"});
    EXPECT_TRUE(std::isnan(m_card.getAdv(1, 0xFF)));
    EXPECT_EQ(m_card.initZentavoDevice(1), 1);
    EXPECT_EQ(m_card.getAdv(1, 0xFF), 0);
}

// A server that is not there, and one that is not a Zentavo server: the open fails with one
// line naming the address and why.
TEST_F(NetworkCard, OpenFailsNamingTheAddressAndWhy) {
    const auto nobody = FreePort();
    load(ConfigFor(nobody));
    EXPECT_EQ(m_card.initZentavoDevice(0), 0);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"zentavo network card: 127.0.0.1:" + std::to_string(nobody) +
                                       ": connection refused"});

    // A listener that answers as some other instrument would.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const auto other = ntohs(address.sin_port);
    std::thread answer([listener] {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char question[256];
        [[maybe_unused]] const auto got = ::recv(client, question, sizeof question, 0);
        const std::string reply = "ACME,DMM-100,4711,2.0\n";
        [[maybe_unused]] const auto sent = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Open until the library has gone, so its refusal is its own, not a closed link.
        char rest[1];
        [[maybe_unused]] const auto closed = ::recv(client, rest, 1, 0);
        ::close(client);
    });
    load(ConfigFor(other));
    EXPECT_EQ(m_card.initZentavoDevice(0), 0);
    answer.join();
    ::close(listener);
    const auto said = messages();
    ASSERT_EQ(said.size(), 2U);
    EXPECT_EQ(said[1], "zentavo network card: 127.0.0.1:" + std::to_string(other) +
                           " is not a Zentavo server: it answered 'ACME,DMM-100,4711,2.0'");
    EXPECT_EQ(m_card.putDaVolt(1, 1, 1), 0);
    EXPECT_TRUE(std::isnan(m_card.getAdv(1, 0)));
}

// A configuration with a mistake keeps the card closed and says where.
TEST_F(NetworkCard, MistakeInTheConfigurationKeepsTheCardClosed) {
    const auto port = startServer();
    load(ConfigFor(port, "timeout_ms = 5\n"));
    EXPECT_EQ(m_card.initZentavoDevice(0), 0);
    EXPECT_EQ(messages(),
              std::vector<std::string>{
                  "zentavo network card: " + m_folder.FilePath("network.conf") +
                  ":2: timeout_ms must be whole milliseconds from 10 to 60000, not '5'; the card "
                  "stays closed until its configuration has no mistake"});
}

// A server killed under a running program: NaN and refused writes, one line, and the readings
// back once a server is there again.
TEST_F(NetworkCard, ServerKilledAndStartedAgain) {
    const auto port = startServer();
    load(ConfigFor(port));
    ASSERT_EQ(m_card.initZentavoDevice(0), 1);
    ASSERT_EQ(m_card.putDaVolt(1, 1.5F, 1), 1);
    EXPECT_EQ(m_card.getAdv(1, 0xF0), 1.5);

    m_server.sendSignal(SIGKILL);
    ASSERT_TRUE(m_server.waitForEnd());
    for (int call = 0; call < 5; ++call) {
        EXPECT_TRUE(std::isnan(m_card.getAdv(1, 0xF0)));
        EXPECT_EQ(m_card.getDigitalPortP1(), 0);
        EXPECT_EQ(m_card.putDaVolt(1, 1, 1), 0);
        EXPECT_EQ(m_card.setDigitalPortP0(1), 0);
        EXPECT_EQ(m_card.isZentavoInitialized(), 0);
        EXPECT_TRUE(std::isnan(m_card.getUdc()));
        EXPECT_TRUE(std::isnan(m_card.getAdRefVoltage()));
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(messagesLike("lost " + address), 1) << testing::PrintToString(messages());
    EXPECT_EQ(messagesLike("readings are NaN until it is back"), 1);

    ASSERT_EQ(startServer({}, port), port);
    // serve starts the card as the panel does: output 1 at 0 V.
    EXPECT_TRUE(WaitUntil([&] { return m_card.getAdv(1, 0xF0) == 0; }, 20));
    EXPECT_EQ(messages().back(), "zentavo network card: " + address + " is back");
    EXPECT_EQ(messagesLike("lost "), 1);
    EXPECT_EQ(m_card.putDaVolt(1, 2, 1), 1);
    EXPECT_EQ(m_card.getAdv(1, 0xF0), 2);
}

// A stalled server (stopped: connections are still taken, nothing answers) costs one call the
// timeout, not every call; after it goes on, the readings come back.
TEST_F(NetworkCard, ServerStalledAndGoingOn) {
    const auto port = startServer();
    const int timeoutMs = 300;
    load(ConfigFor(port, "timeout_ms = " + std::to_string(timeoutMs) + "\n"));
    ASSERT_EQ(m_card.initZentavoDevice(0), 1);
    EXPECT_EQ(m_card.getAdv(1, 0xFF), 0);

    m_server.sendSignal(SIGSTOP);
    // Calls for a while of the stall, so that attempts to reconnect meet the stalled server
    // too. Judged generously: a busy machine may be slow to wake a poll, never this slow.
    const auto stopped = Clock::now();
    const auto slack = std::chrono::milliseconds(1500);
    const auto attemptWait = std::chrono::milliseconds(100);
    Clock::duration longest{};
    int calls = 0;
    int waited = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const auto start = Clock::now();
        EXPECT_TRUE(std::isnan(m_card.getAdv(1, 0xFF)));
        const auto took = Clock::now() - start;
        longest = std::max(longest, took);
        ++calls;
        waited += took >= attemptWait ? 1 : 0;
        return Clock::now() - stopped > std::chrono::milliseconds(1500);
    }));
    m_server.sendSignal(SIGCONT);
    EXPECT_LT(longest, std::chrono::milliseconds(timeoutMs) + slack);
    // The loss and one short wait per attempt; calls that each waited would be nearly all.
    EXPECT_LT(waited, calls / 4) << waited << " of " << calls;
    EXPECT_EQ(messagesLike("lost 127.0.0.1:" + std::to_string(port) + " (no answer within 300 ms)"),
              1)
        << testing::PrintToString(messages());

    EXPECT_TRUE(WaitUntil([&] { return m_card.getAdv(1, 0xFF) == 0; }, 20));
    EXPECT_EQ(messagesLike("127.0.0.1:" + std::to_string(port) + " is back"), 1)
        << testing::PrintToString(messages());
    EXPECT_EQ(messagesLike("lost "), 1);
}

// The panel's tick costs one exchange once its cycle is known; every reading the server took
// is served once, and a write in a tick makes the rest of it fresh.
TEST_F(NetworkCard, ReadAheadMakesATickOneExchange) {
    const auto port = startServer();
    fixture::LineCountingRelay relay(port);
    load(ConfigFor(relay.port()));
    ASSERT_EQ(m_card.initZentavoDevice(0), 1);
    ASSERT_EQ(m_card.putDaVolt(1, 1.5F, 1), 1);
    ASSERT_EQ(m_card.setDigitalPortP0(7), 1);
    const std::size_t serverStart = m_server.calls().size();

    std::vector<int> exchanges;
    for (int tick = 0; tick < 3; ++tick) {
        const int before = relay.lines();
        EXPECT_EQ(m_card.getAdv(1, 0xF0), 1.5);
        EXPECT_EQ(m_card.getAdv(1, 0x00), 1.25);
        EXPECT_EQ(m_card.getAdv(1, 0x5F), -1.5);
        EXPECT_EQ(m_card.getDigitalPortP1(), 7);
        exchanges.push_back(relay.lines() - before);
    }
    // The write's tick: what was fetched before the write is not served after it.
    const int before = relay.lines();
    EXPECT_EQ(m_card.getAdv(1, 0xF0), 1.5);
    EXPECT_EQ(m_card.getAdv(1, 0x00), 1.25);
    EXPECT_EQ(m_card.setDigitalPortP0(9), 1);
    EXPECT_EQ(m_card.getAdv(1, 0x5F), -1.5);
    EXPECT_EQ(m_card.getDigitalPortP1(), 9);
    exchanges.push_back(relay.lines() - before);

    EXPECT_EQ(exchanges, (std::vector<int>{4, 1, 1, 3}));
    const std::vector<std::string> cycle = {"getADV 1 0xF0 = 1.5", "getADV 1 0x00 = 1.25",
                                            "getADV 1 0x5F = -1.5", "GetDigitalPortP1 = 7"};
    std::vector<std::string> expected;
    for (int tick = 0; tick < 4; ++tick) {
        expected.insert(expected.end(), cycle.begin(), cycle.end());
    }
    expected.insert(expected.end(),
                    {"SetDigitalPortP0 9", "getADV 1 0x5F = -1.5", "GetDigitalPortP1 = 9"});
    EXPECT_EQ(serverCallsSince(serverStart), expected);
}

} // namespace
