// The simulated card's keys and signal kinds; the key = value file itself is read by the
// shared config reader.
#include "devicelib/SimConfig.h"

#include "devicelib/config/ConfigValue.h"
#include "devicelib/config/ShortestNumber.h"

#include <cmath>
#include <limits>
#include <vector>

namespace zentavo::sim {

namespace {

bool WithinVolts(double volts) {
    return volts >= -maxVolts && volts <= maxVolts;
}

// The simulation's own addition to a voltage setting: the three spellings of a broken reading.
std::optional<double> BrokenReading(std::string_view word) {
    if (word == "nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (word == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (word == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// A voltage setting as on every card, or a broken reading.
std::optional<double> Volts(std::string_view word, ConfigProblem& problem) {
    if (const auto broken = BrokenReading(word)) {
        return broken;
    }
    return SettingVolts(word, problem);
}

ConfigProblem ParseNumbers(const std::vector<std::string_view>& arguments,
                           std::vector<double>& numbers) {
    for (const auto word : arguments) {
        const auto number = FiniteNumber(word);
        if (!number) {
            return Quoted(word) + " is not a number";
        }
        numbers.push_back(*number);
    }
    return std::nullopt;
}

ConfigProblem ParseSine(const std::vector<std::string_view>& arguments, Signal& signal) {
    if (arguments.size() != 2 && arguments.size() != 3) {
        return "sine needs AMPLITUDE HERTZ [OFFSET]";
    }
    std::vector<double> numbers;
    if (auto problem = ParseNumbers(arguments, numbers)) {
        return problem;
    }
    const Sine sine{numbers[0], numbers[1], numbers.size() == 3 ? numbers[2] : 0.0};
    if (!(sine.hertz >= 0.0 && sine.hertz <= maxHertz)) {
        return "sine HERTZ must be from 0 to " + std::to_string(static_cast<long>(maxHertz));
    }
    if (!WithinVolts(std::abs(sine.offset) + std::abs(sine.amplitude))) {
        return "sine must stay within " + SettingVoltsRange();
    }
    signal = sine;
    return std::nullopt;
}

ConfigProblem ParseRamp(const std::vector<std::string_view>& arguments, Signal& signal) {
    if (arguments.size() != 3) {
        return "ramp needs LOW HIGH SECONDS";
    }
    std::vector<double> numbers;
    if (auto problem = ParseNumbers(arguments, numbers)) {
        return problem;
    }
    const Ramp ramp{numbers[0], numbers[1], numbers[2]};
    if (!(ramp.seconds >= minRampSeconds && ramp.seconds <= maxRampSeconds)) {
        return "ramp SECONDS must be from " + ShortestNumber(minRampSeconds) + " to " +
               ShortestNumber(maxRampSeconds);
    }
    if (!WithinVolts(ramp.low) || !WithinVolts(ramp.high)) {
        return "ramp must stay within " + SettingVoltsRange();
    }
    signal = ramp;
    return std::nullopt;
}

ConfigProblem ParseSignal(std::string_view value, Signal& signal) {
    auto arguments = SplitWords(value);
    const std::string_view kind = arguments.front();
    arguments.erase(arguments.begin());
    if (kind == "sine") {
        return ParseSine(arguments, signal);
    }
    if (kind == "ramp") {
        return ParseRamp(arguments, signal);
    }
    if (!arguments.empty()) {
        return "unexpected " + Quoted(arguments.front()) + " after " + Quoted(kind);
    }
    if (kind == "aout1" || kind == "aout2") {
        signal = OutputWire{kind == "aout1" ? 1 : 2};
        return std::nullopt;
    }
    if (!BrokenReading(kind) && !FiniteNumber(kind)) {
        return Quoted(kind) + " is not a signal (volts, sine, ramp, aout1, aout2, nan, inf, -inf)";
    }
    ConfigProblem problem;
    const auto level = Volts(kind, problem);
    if (!level) {
        return problem;
    }
    signal = Level{*level};
    return std::nullopt;
}

} // namespace

ConfigProblem ApplySimSetting(std::string_view key, std::string_view value, SimConfig& config) {
    if (key == "driver") {
        return ApplyWord(key, value, {{"ok", DriverState::Ok}, {"missing", DriverState::Missing}},
                         config.driver);
    }
    if (key == "device") {
        return ApplyWord(key, value,
                         {{"ok", DeviceState::Ok},
                          {"missing", DeviceState::Missing},
                          {"not-ready", DeviceState::NotReady}},
                         config.device);
    }
    if (key == "vcc" || key == "vref") {
        ConfigProblem problem;
        const auto level = Volts(value, problem);
        if (!level) {
            return problem;
        }
        (key == "vcc" ? config.vcc : config.vref) = *level;
        return std::nullopt;
    }
    if (key == "p1") {
        if (value == "loopback") {
            config.p1.reset();
            return std::nullopt;
        }
        const auto port = WholeNumber<unsigned>(value);
        if (!port || *port > 255) {
            return "p1 must be loopback or 0 to 255, not " + Quoted(value);
        }
        config.p1 = static_cast<unsigned char>(*port);
        return std::nullopt;
    }
    if (key == "latency_us") {
        return ApplyMicroseconds(key, value, config.latencyUs);
    }
    ConfigProblem problem;
    if (const auto pin = ParsePinKey(key, problem)) {
        auto& bank = pin->bank == Bank::A ? config.bankA : config.bankB;
        return ParseSignal(value, bank[static_cast<std::size_t>(pin->pin)]);
    }
    return problem ? problem : "unknown key " + Quoted(key);
}

SimConfig ParseSimConfig(std::string_view text, std::string_view fileName, const SimConfig& base,
                         const ReportConfigMessage& report) {
    SimConfig config = base;
    ParseKeyValueText(
        text, fileName,
        [&](std::string_view key, std::string_view value) {
            return ApplySimSetting(key, value, config);
        },
        report);
    return config;
}

SimConfig ReadSimConfigFile(const std::string& path, const SimConfig& base,
                            const ReportConfigMessage& report) {
    SimConfig config = base;
    ReadKeyValueFile(
        path,
        [&](std::string_view key, std::string_view value) {
            return ApplySimSetting(key, value, config);
        },
        report);
    return config;
}

} // namespace zentavo::sim
