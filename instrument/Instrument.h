// What all clients of one server share: the card, what was last set on it, and the server's rules.
#pragma once

#include <array>
#include <cstdint>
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
    // What was last set; the card can't read its outputs back.
    std::array<double, 2> outputVolts{0, 0};
    std::uint8_t portP0 = 255;
    // The report of the last *TST?, for SYSTem:SELFtest:REPort?; empty before the first and
    // after one a signal stopped.
    std::string selfTestReport{};
};

// "Zentavo,ZentavoTest,SERIAL,VERSION".
std::string InstrumentIdentity(const std::string& serial, const std::string& version);
