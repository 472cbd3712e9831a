// The recording device library: a card that answers from fake::Settings() and keeps every call.
#include "RecordingDevice.h"

#include "devicelib/Card.h"
#include "devicelib/trace/TraceLine.h"

namespace fake {
namespace {

DeviceSettings settings;
std::vector<std::string> calls;

class RecordingCard final : public zentavo::Card {
public:
    bool LoadDriver() override { return settings.driverResult != 0; }
    bool Open(int /*selector*/) override { return settings.initResult != 0; }
    int HolderProcess() const override { return settings.holderProcess; }
    bool IsReady() override { return settings.initializedResult != 0; }
    void Close() override {}

    double SupplyVolts() override { return settings.supplyVolts; }
    double ReferenceVolts() override { return settings.referenceVolts; }

    bool WriteOutput(int /*output*/, double /*volts*/) override { return true; }
    double ReadInput(std::uint8_t channelCode, double /*seconds*/) override {
        return settings.reading ? settings.reading(channelCode) : 0.0;
    }
    bool WriteP0(std::uint8_t /*value*/) override { return true; }
    std::uint8_t ReadP1() override { return settings.portP1; }

    // The call as the trace shows it, without time and result.
    void Called(const zentavo::TraceLine& line) override {
        calls.push_back(zentavo::TraceCall{line.call.name, line.call.arguments}.Text());
        if (settings.onCall)
            settings.onCall(calls.back());
    }
};

} // namespace

void Reset() {
    settings = DeviceSettings{};
    calls.clear();
}

DeviceSettings& Settings() {
    return settings;
}
const std::vector<std::string>& Calls() {
    return calls;
}
void ClearCalls() {
    calls.clear();
}

} // namespace fake

std::unique_ptr<zentavo::Card> zentavo::MakeCard() {
    return std::make_unique<fake::RecordingCard>();
}
