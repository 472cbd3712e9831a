// A card for the SCPI tests: fixed readings per channel code, and every setting it was given.
#pragma once

#include "instrument/InstrumentCard.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake {

class InstrumentCard : public ::InstrumentCard {
public:
    double ReadInput(std::uint8_t channelCode) override {
        readCodes.push_back(channelCode);
        if (onRead) {
            onRead();
        }
        const auto found = readings.find(channelCode);
        return found != readings.end() ? found->second : 0.0;
    }
    bool SetOutput(int output, double volts) override {
        settings.push_back("output " + std::to_string(output) + " " + std::to_string(volts));
        return !refuseSettings;
    }
    bool SetPortP0(std::uint8_t value) override {
        settings.push_back("P0 " + std::to_string(value));
        return !refuseSettings;
    }
    std::uint8_t ReadPortP1() override { return portP1; }
    std::optional<CardOutputs> ReadHeldOutputs() override { return held; }
    double SupplyVolts() override { return supply; }
    double ReferenceVolts() override { return reference; }
    bool IsPresent() override { return present; }
    std::optional<SelfTestFindings> RunSelfTest() override {
        settings.push_back("selftest");
        return selfTest;
    }

    std::map<std::uint8_t, double> readings;
    std::uint8_t portP1 = 0;
    double supply = 5;
    double reference = 2.5;
    bool refuseSettings = false;
    bool present = true;
    // What the card says its outputs hold; nothing for a card that can't tell.
    std::optional<CardOutputs> held;
    // What the self-test finds; nothing for one a signal stopped.
    std::optional<SelfTestFindings> selfTest = SelfTestFindings{34, {}, "{}\n"};

    // Runs during each reading, as a signal that comes while the card converts.
    std::function<void()> onRead;

    std::vector<std::uint8_t> readCodes;
    // "output 1 2.500000", "P0 240", "selftest", in the order given.
    std::vector<std::string> settings;
};

} // namespace fake
