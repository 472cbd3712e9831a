// The simulated card's settings, read from the key = value file named by ZENTAVO_SIM_CONFIG.
#pragma once

#include "common/ConfigProblem.h"
#include "common/KeyValueFile.h"
#include "contract/CardFacts.h"
#include "devicelib/InputRouting.h"
#include "devicelib/Signal.h"
#include "devicelib/config/VoltsAndMicroseconds.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::sim {

// What a card could really show: anything beyond these is a typing mistake that would give
// infinite or meaningless readings.
constexpr double maxVolts = maxSettingVolts; // any setting or signal, either sign
constexpr double maxHertz = 1e6;             // a sine's frequency
constexpr double minRampSeconds = 1e-6;      // a ramp's period
constexpr double maxRampSeconds = 86400.0;   // a day

constexpr double maxGain = 100.0; // a pin's gain error, either sign

enum class DriverState { Ok, Missing };
enum class DeviceState { Ok, Missing, NotReady };

// What one line of P1 reads: a line of P0 (its own in the loopback box), or a level it is stuck
// at whatever P0 does.
struct P1Line {
    int p0Line = 0;
    std::optional<bool> stuckAt;
    bool operator==(const P1Line&) const = default;
};
using P1Lines = std::array<P1Line, portLineCount>;

// Each line of P1 reads its own line of P0.
P1Lines LoopbackP1();
// Each line of P1 stuck at its bit of value.
P1Lines FixedP1(std::uint8_t value);
// What P1 reads while P0 drives `driven` (P0 as written, its dead lines at 0).
std::uint8_t ReadP1Lines(const P1Lines& lines, std::uint8_t driven);

struct SimConfig {
    DriverState driver = DriverState::Ok;
    DeviceState device = DeviceState::Ok;
    double vcc = nominalSupplyVolts;
    double vref = nominalReferenceVolts;
    PinBank bankA{};
    PinBank bankB{};
    P1Lines p1 = LoopbackP1();
    // The lines of P0 that drive nothing, bit i for line Di: they stay at 0.
    std::uint8_t deadP0 = 0;
    unsigned latencyUs = 0;

    bool operator==(const SimConfig&) const = default;
};

// Applies one setting to config; empty when it was applied, else why not.
ConfigProblem ApplySimSetting(std::string_view key, std::string_view value, SimConfig& config);

// Applies the lines of text on top of base; a line that can't be read changes nothing and
// goes to report as "FILE:LINE: reason".
SimConfig ParseSimConfig(std::string_view text, std::string_view fileName, const SimConfig& base,
                         const ReportConfigMessage& report);

// As ParseSimConfig, but on the file's contents; a file that can't be read is one message.
SimConfig ReadSimConfigFile(const std::string& path, const SimConfig& base,
                            const ReportConfigMessage& report);

} // namespace zentavo::sim
