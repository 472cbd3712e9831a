// The simulated card's settings, read from the key = value file named by ZENTAVO_SIM_CONFIG.
#pragma once

#include "contract/CardFacts.h"
#include "devicelib/InputRouting.h"
#include "devicelib/Signal.h"
#include "devicelib/config/ConfigValue.h"
#include "devicelib/config/KeyValueFile.h"

#include <array>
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

enum class DriverState { Ok, Missing };
enum class DeviceState { Ok, Missing, NotReady };

struct SimConfig {
    DriverState driver = DriverState::Ok;
    DeviceState device = DeviceState::Ok;
    double vcc = nominalSupplyVolts;
    double vref = nominalReferenceVolts;
    std::array<Signal, pinsPerBank> bankA{};
    std::array<Signal, pinsPerBank> bankB{};
    // Empty: P1 reads back what was last written to P0.
    std::optional<unsigned char> p1;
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
