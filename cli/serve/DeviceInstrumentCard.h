// The SCPI instrument's card calls on the card the device module opened.
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/Wiring.h"
#include "instrument/InstrumentCard.h"

#include <functional>
#include <string>

class DeviceInstrumentCard : public InstrumentCard {
public:
    // The self-test uses the wiring and the selftest subcommand's defaults; its table goes to
    // log, one line each, and its JSON to *TST?'s findings.
    DeviceInstrumentCard(Wiring wiring, SelfTestOptions selfTest,
                         std::function<void(const std::string&)> log);

    double ReadInput(std::uint8_t channelCode) override;
    bool SetOutput(int output, double volts) override;
    bool SetPortP0(std::uint8_t value) override;
    std::uint8_t ReadPortP1() override;
    std::optional<CardOutputs> ReadHeldOutputs() override;
    double SupplyVolts() override;
    double ReferenceVolts() override;
    bool IsPresent() override;
    std::optional<SelfTestFindings> RunSelfTest() override;

private:
    Wiring m_wiring;
    SelfTestOptions m_selfTest;
    std::function<void(const std::string&)> m_log;
};
