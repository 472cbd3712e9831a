// The card calls as SCPI lines: one line out, one line back, on this program's own session of the
// server, so the server's error queue holds only what our own lines did.
#include "devicelib/network/NetworkCard.h"

#include "common/EscapedText.h"
#include "common/SerialText.h"
#include "common/ShortestFloatNumber.h"
#include "devicelib/network/ScpiReply.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zentavo::network {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// *IDN?, the card number and read-only in one exchange: the link is ours only once we know the
// server is a Zentavo server of the card we mean.
constexpr const char* greeting = "*IDN?;:SYST:CARD:NUMB?;PROT?";

// Appended to every write: the write's own outcome, in the same exchange.
constexpr const char* errorCodes = ";:SYST:ERR:CODE:ALL?";

// The longest serial taken from a server, as serve's own --serial is bounded.
constexpr std::size_t maxSerialBytes = 64;

} // namespace

void MessageToStandardError(const std::string& message) {
    std::fprintf(stderr, "zentavo network card: %s\n", EscapedText(message).c_str());
}

NetworkCard::NetworkCard(NetworkConfig config, CardMessage message)
    : m_config(std::move(config)), m_message(std::move(message)) {}

bool NetworkCard::Open(int selector) {
    Close();
    m_card = selector;
    if (!m_config.mistakes.empty()) {
        m_message(m_config.mistakes.front() +
                  "; the card stays closed until its configuration has no mistake");
        for (std::size_t i = 1; i < m_config.mistakes.size(); ++i) {
            m_message(m_config.mistakes[i]);
        }
        return false;
    }
    const ServerAddress& server = m_config.ServerForCard(selector);
    m_serverText = ServerAddressText(server);
    std::string failure;
    m_addresses = ResolveServer(server, failure);
    if (m_addresses.empty()) {
        m_message(m_serverText + ": " + failure);
        return false;
    }
    const auto deadline = Clock::now() + Timeout();
    m_link.Connect(m_addresses);
    const LinkStep connected = m_link.AdvanceConnect(deadline);
    if (connected != LinkStep::Done) {
        m_message(m_serverText + ": " +
                  (connected == LinkStep::Pending ? "timed out" : m_link.Failure()));
        m_link.Close();
        return false;
    }
    std::string line;
    const LinkStep answered =
        m_link.Send(greeting, deadline) ? m_link.ReadLine(deadline, line) : LinkStep::Failed;
    if (answered != LinkStep::Done) {
        m_message(m_serverText + ": " +
                  (answered == LinkStep::Pending
                       ? "no answer within " + std::to_string(m_config.timeoutMs) + " ms"
                       : m_link.Failure()));
        m_link.Close();
        return false;
    }
    if (const auto problem = JudgeGreeting(line)) {
        m_message(*problem);
        m_link.Close();
        return false;
    }
    m_state = State::Connected;
    if (m_config.readOnly || m_serverReadOnly) {
        m_message(m_serverText + " is read-only: writes are refused");
    }
    return true;
}

std::optional<std::string> NetworkCard::JudgeGreeting(const std::string& line) {
    const auto replies = SplitReplies(line, 3);
    const auto identity = replies ? ReplyIdentity((*replies)[0]) : std::nullopt;
    if (!identity || identity->maker != "Zentavo" || identity->model != "ZentavoTest") {
        return m_serverText + " is not a Zentavo server: it answered " + Quoted(line);
    }
    const auto card = ReplyWholeNumber((*replies)[1], 0, 65535);
    const auto readOnly = ReplyWholeNumber((*replies)[2], 0, 1);
    if (!card || !readOnly) {
        return m_serverText + " is not a Zentavo server that serves a card library: it answered " +
               Quoted(line);
    }
    if (*card != m_card) {
        return m_serverText + " serves card " + std::to_string(*card) + ", not card " +
               std::to_string(m_card);
    }
    m_serverReadOnly = *readOnly == 1;
    m_serial = SerialText(std::string_view(identity->serial).substr(0, maxSerialBytes));
    return std::nullopt;
}

void NetworkCard::Close() {
    m_link.Close();
    m_state = State::Closed;
    m_attempt = Attempt::None;
    m_serverReadOnly = false;
    m_serial.clear();
    m_readAhead.Forget();
}

void NetworkCard::Lose(const std::string& reason) {
    m_link.Close();
    m_readAhead.Forget();
    m_state = State::Lost;
    m_attempt = Attempt::None;
    m_backOff = firstBackOff;
    m_nextAttempt = Clock::now() + m_backOff;
    m_refusalSaid.clear();
    m_message("lost " + m_serverText + " (" + reason + "); readings are NaN until it is back");
}

void NetworkCard::AttemptFailed() {
    m_link.Close();
    m_attempt = Attempt::None;
    m_nextAttempt = Clock::now() + m_backOff;
    m_backOff = std::min(m_backOff * 2, maxBackOff);
}

// One step after another of connecting and greeting, as far as `until` allows; an attempt
// that is not done by then is taken up again by the next call.
bool NetworkCard::AdvanceAttempt(Clock::time_point until) {
    if (m_attempt == Attempt::None) {
        if (Clock::now() < m_nextAttempt) {
            return false;
        }
        m_link.Connect(m_addresses);
        m_attempt = Attempt::Connecting;
        m_attemptGivesUp = Clock::now() + Timeout();
    }
    until = std::min(until, m_attemptGivesUp);
    if (m_attempt == Attempt::Connecting) {
        const LinkStep step = m_link.AdvanceConnect(until);
        if (step == LinkStep::Pending) {
            if (Clock::now() >= m_attemptGivesUp) {
                AttemptFailed();
            }
            return false;
        }
        if (step == LinkStep::Failed || !m_link.Send(greeting, until)) {
            AttemptFailed();
            return false;
        }
        m_attempt = Attempt::Greeting;
    }
    std::string line;
    const LinkStep step = m_link.ReadLine(until, line);
    if (step == LinkStep::Pending) {
        if (Clock::now() >= m_attemptGivesUp) {
            AttemptFailed();
        }
        return false;
    }
    if (step == LinkStep::Failed) {
        AttemptFailed();
        return false;
    }
    if (const auto problem = JudgeGreeting(line)) {
        if (*problem != m_refusalSaid) {
            m_message(*problem);
            m_refusalSaid = *problem;
        }
        AttemptFailed();
        return false;
    }
    m_attempt = Attempt::None;
    m_backOff = firstBackOff;
    m_state = State::Connected;
    return true;
}

bool NetworkCard::Usable() {
    switch (m_state) {
    case State::Closed:
        return false;
    case State::Connected:
        if (!m_link.Unsolicited()) {
            return true;
        }
        // The server closed a link left idle (serve's --idle-timeout), or went away and came
        // back between two calls: no reading was lost, so a fresh link made at once is no loss
        // to report.
        m_link.Close();
        m_readAhead.Forget();
        m_attempt = Attempt::None;
        m_nextAttempt = Clock::now();
        if (AdvanceAttempt(Clock::now() + Timeout())) {
            return true;
        }
        Lose("the server closed the connection");
        return false;
    case State::Lost: {
        // Only the call that starts an attempt may wait a little for it; the calls after it
        // look without waiting, so a stalled server costs a caller one short wait per attempt.
        const auto wait = m_attempt == Attempt::None ? std::min(attemptWaitPerCall, Timeout())
                                                     : std::chrono::milliseconds(0);
        if (!AdvanceAttempt(Clock::now() + wait)) {
            return false;
        }
        m_message(m_serverText + " is back");
        if (m_config.readOnly || m_serverReadOnly) {
            m_message(m_serverText + " is read-only: writes are refused");
        }
        return true;
    }
    }
    return false;
}

std::optional<std::vector<std::string>> NetworkCard::Exchange(const std::string& line,
                                                              std::size_t replies) {
    if (!Usable()) {
        return std::nullopt;
    }
    // Past the deadline the link is dropped, never kept: a reply that comes late must not be
    // read as the answer to a later question.
    const auto deadline = Clock::now() + Timeout();
    if (!m_link.Send(line, deadline)) {
        Lose(m_link.Failure());
        return std::nullopt;
    }
    std::string reply;
    const LinkStep step = m_link.ReadLine(deadline, reply);
    if (step != LinkStep::Done) {
        Lose(step == LinkStep::Pending
                 ? "no answer within " + std::to_string(m_config.timeoutMs) + " ms"
                 : m_link.Failure());
        return std::nullopt;
    }
    const auto fields = SplitReplies(reply, replies);
    if (!fields) {
        Lose("an answer that does not fit the question: " + Quoted(reply));
        return std::nullopt;
    }
    return std::vector<std::string>(fields->begin(), fields->end());
}

bool NetworkCard::IsReady() {
    const auto replies = Exchange("SYST:CARD:PRES?", 1);
    return replies && (*replies)[0] == "1";
}

double NetworkCard::Number(const std::string& query) {
    if (m_state == State::Closed) {
        return notANumber;
    }
    const auto replies = Exchange(query, 1);
    if (!replies) {
        return notANumber;
    }
    const auto value = ReplyReading((*replies)[0]);
    if (!value) {
        Lose("an answer that is not a number: " + Quoted((*replies)[0]));
        return notANumber;
    }
    return *value;
}

double NetworkCard::SupplyVolts() {
    return Number("SYST:CARD:SUPP?");
}

double NetworkCard::ReferenceVolts() {
    return Number("SYST:CARD:REF?");
}

bool NetworkCard::Write(const std::string& command) {
    m_readAhead.Forget();
    if (m_config.readOnly || m_serverReadOnly) {
        return false;
    }
    const auto replies = Exchange(command + errorCodes, 1);
    return replies && ReplySaysNoError((*replies)[0]);
}

bool NetworkCard::WriteOutput(int output, double volts) {
    // The float's shortest text: the server reads it back into the very float the caller gave.
    return Write("SOUR:VOLT " + ShortestFloatNumber(volts) + ",(@" + std::to_string(output) + ")");
}

bool NetworkCard::WriteP0(std::uint8_t value) {
    return Write("SOUR:DIG:DATA " + std::to_string(value));
}

double NetworkCard::ReadInput(std::uint8_t channelCode, double /*seconds*/) {
    return Read(CardRead::Input(channelCode));
}

std::uint8_t NetworkCard::ReadP1() {
    const double value = Read(CardRead::PortP1());
    return std::isnan(value) ? 0 : static_cast<std::uint8_t>(value);
}

// The read, and where the caller's cycle is known the rest of it, in one exchange: the inputs'
// codes in one query and P1 in another, each value given back to its read.
double NetworkCard::Read(CardRead read) {
    if (m_config.readAhead) {
        if (const auto value = m_readAhead.Take(read, Clock::now())) {
            return *value;
        }
    }
    const std::vector<CardRead> plan =
        m_config.readAhead ? m_readAhead.Plan(read) : std::vector<CardRead>{read};
    std::string codes;
    std::size_t inputs = 0;
    bool portP1 = false;
    for (const CardRead& planned : plan) {
        if (planned.kind == CardRead::Kind::PortP1) {
            portP1 = true;
            continue;
        }
        codes += inputs++ == 0 ? "" : ",";
        codes += std::to_string(planned.code);
    }
    std::string line = inputs > 0 ? "SYST:CARD:INP? " + codes : std::string();
    if (portP1) {
        line += inputs > 0 ? ";:DIG:DATA?" : "DIG:DATA?";
    }
    const auto replies = Exchange(line, (inputs > 0 ? 1 : 0) + (portP1 ? 1 : 0));
    if (!replies) {
        return notANumber;
    }
    std::optional<std::vector<double>> readings;
    if (inputs > 0) {
        readings = ReplyReadings((*replies)[0], inputs);
    }
    std::optional<int> port;
    if (portP1) {
        port = ReplyWholeNumber(replies->back(), 0, 255);
    }
    if ((inputs > 0 && !readings) || (portP1 && !port)) {
        Lose("an answer that is not readings: " + Quoted(replies->front()));
        return notANumber;
    }
    std::vector<double> values;
    values.reserve(plan.size());
    std::size_t nextReading = 0;
    for (const CardRead& planned : plan) {
        values.push_back(planned.kind == CardRead::Kind::PortP1 ? *port
                                                                : (*readings)[nextReading++]);
    }
    if (m_config.readAhead) {
        m_readAhead.Fetched(plan, values, Clock::now());
    }
    return values.front();
}

} // namespace zentavo::network
