// Card calls through the device library, as read, set and selftest make them.
#include "cli/serve/DeviceInstrumentCard.h"

#include "cli/selftest/RunSelfTestOnOpenCard.h"
#include "contract/HeldOutputs.h"
#include "contract/ZentavoLibrary.h"
#include "device/Zentavo.h"

#include <utility>

DeviceInstrumentCard::DeviceInstrumentCard(Wiring wiring, SelfTestOptions selfTest,
                                           std::function<void(const std::string&)> log)
    : m_wiring(std::move(wiring)), m_selfTest(std::move(selfTest)), m_log(std::move(log)) {}

double DeviceInstrumentCard::ReadInput(std::uint8_t channelCode) {
    return getADV(1, channelCode);
}

bool DeviceInstrumentCard::SetOutput(int output, double volts) {
    // The library takes a float, so the voltage is rounded to the nearest one here; a nonzero
    // return counts as success.
    return putDAVolt(output, static_cast<float>(volts), 1) != 0;
}

bool DeviceInstrumentCard::SetPortP0(std::uint8_t value) {
    return SetDigitalPortP0(value) != 0;
}

std::uint8_t DeviceInstrumentCard::ReadPortP1() {
    return GetDigitalPortP1();
}

std::optional<CardOutputs> DeviceInstrumentCard::ReadHeldOutputs() {
    // Weak: null when the card library lacks it, as a card library from elsewhere does.
    if (ZentavoHeldOutputs == nullptr) {
        return std::nullopt;
    }
    CardOutputs held;
    // The call fills the three fields through pointers, and 0 means failure: whatever it wrote to
    // held is then discarded, so a caller gets either all the outputs or nothing.
    if (ZentavoHeldOutputs(&held.volts[0], &held.volts[1], &held.portP0) == 0) {
        return std::nullopt;
    }
    return held;
}

double DeviceInstrumentCard::SupplyVolts() {
    return GetUDC();
}

double DeviceInstrumentCard::ReferenceVolts() {
    return GetADRefVoltage();
}

bool DeviceInstrumentCard::IsPresent() {
    return IsDeviceReady();
}

// Works on the card that is already open and neither opens nor closes it. An empty result is
// logged as a stop by a signal.
std::optional<SelfTestFindings> DeviceInstrumentCard::RunSelfTest() {
    auto result = RunSelfTestOnOpenCard(m_wiring, m_selfTest);
    if (!result) {
        m_log("*TST? stopped by a signal; both outputs at 0 V, P0 at 255");
        return std::nullopt;
    }
    const std::string& table = result->table;
    std::size_t start = 0;
    // Logs the table line by line. For "a\nb" it logs "a", moves start to 2, then finds no
    // newline: substr takes the rest and start jumps to the size, which ends the loop. A closing
    // newline adds no empty line.
    while (start < table.size()) {
        const auto end = table.find('\n', start);
        m_log("*TST? " + table.substr(start, end - start));
        start = end == std::string::npos ? table.size() : end + 1;
    }
    // Moves the failures and JSON out of result, so this must stay the last use of them.
    return SelfTestFindings{result->lines, std::move(result->failures), std::move(result->json)};
}
