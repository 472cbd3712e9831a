// The card calls the SCPI instrument makes: the device library behind the server, a fake in tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What *TST? learns from the card's self-test.
struct SelfTestFindings {
    // The lines the self-test checked.
    int lines = 0;
    // Each failed line in the report's words, in the report's order: "A0 does not follow
    // output 1: reads 0.000 V at every step: open wire?".
    std::vector<std::string> failures;
    // The whole report, as `zentavo-cli selftest --format json` writes it.
    std::string report;
};

// What the outputs and P0 hold, as the card tells it.
struct CardOutputs {
    // Outputs 1 and 2, as the card keeps them: single precision.
    std::array<float, 2> volts{};
    std::uint8_t portP0 = 0;
};

class InstrumentCard {
public:
    virtual ~InstrumentCard() = default;

    virtual double ReadInput(std::uint8_t channelCode) = 0;
    // False when the card refused the setting.
    virtual bool SetOutput(int output, double volts) = 0;
    virtual bool SetPortP0(std::uint8_t value) = 0;
    virtual std::uint8_t ReadPortP1() = 0;
    // What the outputs and P0 hold now, whichever program set them; nothing when the card
    // can't tell.
    virtual std::optional<CardOutputs> ReadHeldOutputs() = 0;
    virtual double SupplyVolts() = 0;
    virtual double ReferenceVolts() = 0;
    // Whether the card still says it is initialised; asked after it refused something, to
    // tell a refusal from a card that went away.
    virtual bool IsPresent() = 0;
    // Runs the self-test with the server's wiring and leaves both outputs at 0 V and P0 at
    // 255; what it found, or nothing when a stop signal cut it short.
    virtual std::optional<SelfTestFindings> RunSelfTest() = 0;
};
