// The simulated card's keys and signal kinds; the key = value file itself is read by the
// shared config reader.
#include "devicelib/SimConfig.h"

#include "devicelib/config/ConfigValue.h"
#include "devicelib/trace/TraceLine.h"

#include <cmath>
#include <limits>
#include <vector>

namespace zentavo::sim {

namespace {

bool WithinVolts(double volts) {
    return volts >= -maxVolts && volts <= maxVolts;
}

std::string VoltsRange() {
    return "-" + TraceNumber(maxVolts) + " to " + TraceNumber(maxVolts) + " V";
}

// A voltage setting: a number within the range, or one of the three documented spellings of
// a broken reading. Empty with a reason in problem otherwise.
std::optional<double> Volts(std::string_view word, std::string& problem) {
    if (word == "nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (word == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (word == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    const auto volts = FiniteNumber(word);
    if (volts && !WithinVolts(*volts)) {
        problem = Quoted(word) + " is outside " + VoltsRange();
        return std::nullopt;
    }
    return volts;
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
        return "sine must stay within " + VoltsRange();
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
        return "ramp SECONDS must be from " + TraceNumber(minRampSeconds) + " to " +
               TraceNumber(maxRampSeconds);
    }
    if (!WithinVolts(ramp.low) || !WithinVolts(ramp.high)) {
        return "ramp must stay within " + VoltsRange();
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
    std::string problem;
    if (const auto level = Volts(kind, problem)) {
        signal = Level{*level};
        return std::nullopt;
    }
    if (!problem.empty()) {
        return problem;
    }
    return Quoted(kind) + " is not a signal (volts, sine, ramp, aout1, aout2, nan, inf, -inf)";
}

// The number in a key "a<N>" or "b<N>", written without sign or leading zeros; range unchecked.
std::optional<int> PinNumber(std::string_view key) {
    if (key.size() < 2 || (key[0] != 'a' && key[0] != 'b')) {
        return std::nullopt;
    }
    const auto pin = WholeNumber<int>(key.substr(1));
    if (!pin || key.substr(1) != std::to_string(*pin)) {
        return std::nullopt;
    }
    return pin;
}

} // namespace

ConfigProblem ApplySimSetting(std::string_view key, std::string_view value, SimConfig& config) {
    if (key == "driver") {
        if (value != "ok" && value != "missing") {
            return "driver must be ok or missing, not " + Quoted(value);
        }
        config.driver = value == "ok" ? DriverState::Ok : DriverState::Missing;
        return std::nullopt;
    }
    if (key == "device") {
        if (value == "ok") {
            config.device = DeviceState::Ok;
        } else if (value == "missing") {
            config.device = DeviceState::Missing;
        } else if (value == "not-ready") {
            config.device = DeviceState::NotReady;
        } else {
            return "device must be ok, missing or not-ready, not " + Quoted(value);
        }
        return std::nullopt;
    }
    if (key == "vcc" || key == "vref") {
        std::string problem;
        const auto level = Volts(value, problem);
        if (!level) {
            return problem.empty() ? Quoted(value) + " is not a voltage" : problem;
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
        const auto latency = WholeNumber<unsigned>(value);
        if (!latency || *latency > maxLatencyUs) {
            return "latency_us must be a whole number of microseconds from 0 to " +
                   std::to_string(maxLatencyUs) + ", not " + Quoted(value);
        }
        config.latencyUs = *latency;
        return std::nullopt;
    }
    if (const auto pin = PinNumber(key)) {
        if (!IsCardPin(*pin)) {
            return "no input pin " + Quoted(key) + " (pins are 0 to 11)";
        }
        auto& bank = key[0] == 'a' ? config.bankA : config.bankB;
        return ParseSignal(value, bank[static_cast<std::size_t>(*pin)]);
    }
    return "unknown key " + Quoted(key);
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
