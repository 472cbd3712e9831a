// A card in another machine: the card calls carried to a `zentavo-cli serve` over its raw SCPI
// socket, with what a lost link, a stalled server and a slow one need.
#pragma once

#include "devicelib/Card.h"
#include "devicelib/network/NetworkConfig.h"
#include "devicelib/network/ReadAhead.h"
#include "devicelib/network/ServerLink.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::network {

// Receives each thing the card has to say, one line each, without the library's prefix.
using CardMessage = std::function<void(const std::string& message)>;

// Writes "zentavo network card: MESSAGE" on standard error.
void MessageToStandardError(const std::string& message);

class NetworkCard final : public Card {
public:
    using Clock = std::chrono::steady_clock;

    // After a loss the first attempt to reconnect waits this long, each failed one twice as
    // long as the one before, up to maxBackOff: a server that is rebooting is not hammered,
    // and one that is back is found within seconds.
    static constexpr std::chrono::milliseconds firstBackOff{250};
    static constexpr std::chrono::milliseconds maxBackOff{5000};
    // What the call that starts an attempt to reconnect may wait for it; an attempt that needs
    // longer goes on in the next calls without waiting, so a stalled server never freezes a
    // caller's ticks.
    static constexpr std::chrono::milliseconds attemptWaitPerCall{100};

    explicit NetworkCard(NetworkConfig config, CardMessage message = MessageToStandardError);

    bool LoadDriver() override { return true; }
    bool Open(int selector) override;
    bool IsReady() override;
    std::string SerialNumber() const override { return m_serial; }
    void Close() override;

    double SupplyVolts() override;
    double ReferenceVolts() override;

    bool WriteOutput(int output, double volts) override;
    double ReadInput(std::uint8_t channelCode, double seconds) override;
    bool WriteP0(std::uint8_t value) override;
    std::uint8_t ReadP1() override;

private:
    enum class State { Closed, Connected, Lost };
    enum class Attempt { None, Connecting, Greeting };

    std::chrono::milliseconds Timeout() const {
        return std::chrono::milliseconds(m_config.timeoutMs);
    }
    // The replies of one line, `replies` of them; nothing once the link is lost.
    std::optional<std::vector<std::string>> Exchange(const std::string& line, std::size_t replies);
    // Whether the link can carry a call now, reconnecting first where it may.
    bool Usable();
    bool AdvanceAttempt(Clock::time_point until);
    void AttemptFailed();
    void Lose(const std::string& reason);
    // Why the server's answer to the greeting is not one of the card we mean; empty when it is.
    std::optional<std::string> JudgeGreeting(const std::string& line);
    double Read(CardRead read);
    bool Write(const std::string& command);
    double Number(const std::string& query);

    NetworkConfig m_config;
    CardMessage m_message;
    int m_card = 0;
    std::string m_serverText;
    std::vector<ResolvedAddress> m_addresses;
    ServerLink m_link;
    State m_state = State::Closed;
    Attempt m_attempt = Attempt::None;
    Clock::time_point m_nextAttempt{};
    Clock::time_point m_attemptGivesUp{};
    std::chrono::milliseconds m_backOff = firstBackOff;
    // A server that answers but is not the one we mean is said once per loss, not per attempt.
    std::string m_refusalSaid;
    bool m_serverReadOnly = false;
    std::string m_serial;
    ReadAhead m_readAhead;
};

} // namespace zentavo::network
