// What all clients of one server share: the card, what its outputs hold, and the server's rules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Known here by name only, so what needs no card can't call it: the common commands include
// this file, the card commands InstrumentCard.h beside it.
class InstrumentCard;

struct Instrument {
    InstrumentCard& card;
    // *IDN?'s reply.
    std::string identity;
    // Commands that would change an output are refused (-203).
    bool readOnly = false;
    // The card number the server opened, so a client of the network card library can tell
    // that it reached the machine's card it meant.
    int cardNumber = 0;
    // What the outputs hold: what was last set, since most cards can't read their outputs
    // back, or what the card told a server that sets nothing at its start. Nothing where
    // neither is known.
    std::array<std::optional<double>, 2> outputVolts{0.0, 0.0};
    std::optional<std::uint8_t> portP0 = 255;
    // The report of the last *TST?, for SYSTem:SELFtest:REPort?; empty before the first and
    // after one a signal stopped.
    std::string selfTestReport{};
    // Whether the server is asked to end: then nothing more is read, so a stop waits for the
    // reading under way only, never for the rest of a long message.
    std::function<bool()> stopRequested{};

    bool Stopping() const { return stopRequested && stopRequested(); }
};

// "Zentavo,ZentavoTest,SERIAL,VERSION".
std::string InstrumentIdentity(const std::string& serial, const std::string& version);
