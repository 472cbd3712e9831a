// Reads the simulated card's key = value configuration; bad lines are reported, not fatal.
#include "devicelib/SimConfig.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace zentavo::sim {

namespace {

// Empty when a line was applied, else why it was not.
using Problem = std::optional<std::string>;

constexpr std::string_view whitespace = " \t\r\f\v";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    while (true) {
        const auto first = text.find_first_not_of(whitespace);
        if (first == std::string_view::npos) {
            return result;
        }
        text.remove_prefix(first);
        const auto end = std::min(text.find_first_of(whitespace), text.size());
        result.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The whole word must be the number: "5V" or "1.5.2" are mistakes, not 5 and 1.5.
template <typename Number> std::optional<Number> wholeNumber(std::string_view word) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// from_chars would also take "NaN" or "infinity"; only the three documented spellings of a
// non-finite reading are meant to pass.
std::optional<double> finiteNumber(std::string_view word) {
    const auto value = wholeNumber<double>(word);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> volts(std::string_view word) {
    if (word == "nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (word == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (word == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    return finiteNumber(word);
}

Problem parseNumbers(const std::vector<std::string_view>& arguments, std::vector<double>& numbers) {
    for (const auto word : arguments) {
        const auto number = finiteNumber(word);
        if (!number) {
            return quoted(word) + " is not a number";
        }
        numbers.push_back(*number);
    }
    return std::nullopt;
}

Problem parseSine(const std::vector<std::string_view>& arguments, Signal& signal) {
    if (arguments.size() != 2 && arguments.size() != 3) {
        return "sine needs AMPLITUDE HERTZ [OFFSET]";
    }
    std::vector<double> numbers;
    if (auto problem = parseNumbers(arguments, numbers)) {
        return problem;
    }
    signal = Sine{numbers[0], numbers[1], numbers.size() == 3 ? numbers[2] : 0.0};
    return std::nullopt;
}

Problem parseRamp(const std::vector<std::string_view>& arguments, Signal& signal) {
    if (arguments.size() != 3) {
        return "ramp needs LOW HIGH SECONDS";
    }
    std::vector<double> numbers;
    if (auto problem = parseNumbers(arguments, numbers)) {
        return problem;
    }
    if (numbers[2] <= 0.0) {
        return "ramp SECONDS must be above 0";
    }
    signal = Ramp{numbers[0], numbers[1], numbers[2]};
    return std::nullopt;
}

Problem parseSignal(std::string_view value, Signal& signal) {
    auto arguments = words(value);
    const std::string_view kind = arguments.front();
    arguments.erase(arguments.begin());
    if (kind == "sine") {
        return parseSine(arguments, signal);
    }
    if (kind == "ramp") {
        return parseRamp(arguments, signal);
    }
    if (!arguments.empty()) {
        return "unexpected " + quoted(arguments.front()) + " after " + quoted(kind);
    }
    if (kind == "aout1" || kind == "aout2") {
        signal = OutputWire{kind == "aout1" ? 1 : 2};
        return std::nullopt;
    }
    if (const auto level = volts(kind)) {
        signal = Level{*level};
        return std::nullopt;
    }
    return quoted(kind) + " is not a signal (volts, sine, ramp, aout1, aout2, nan, inf, -inf)";
}

// The number in a key "a<N>" or "b<N>", written without sign or leading zeros; range unchecked.
std::optional<int> pinNumber(std::string_view key) {
    if (key.size() < 2 || (key[0] != 'a' && key[0] != 'b')) {
        return std::nullopt;
    }
    const auto pin = wholeNumber<int>(key.substr(1));
    if (!pin || key.substr(1) != std::to_string(*pin)) {
        return std::nullopt;
    }
    return pin;
}

Problem applySetting(std::string_view key, std::string_view value, SimConfig& config) {
    if (key == "driver") {
        if (value != "ok" && value != "missing") {
            return "driver must be ok or missing, not " + quoted(value);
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
            return "device must be ok, missing or not-ready, not " + quoted(value);
        }
        return std::nullopt;
    }
    if (key == "vcc" || key == "vref") {
        const auto level = volts(value);
        if (!level) {
            return quoted(value) + " is not a voltage";
        }
        (key == "vcc" ? config.vcc : config.vref) = *level;
        return std::nullopt;
    }
    if (key == "p1") {
        if (value == "loopback") {
            config.p1.reset();
            return std::nullopt;
        }
        const auto port = wholeNumber<unsigned>(value);
        if (!port || *port > 255) {
            return "p1 must be loopback or 0 to 255, not " + quoted(value);
        }
        config.p1 = static_cast<unsigned char>(*port);
        return std::nullopt;
    }
    if (key == "latency_us") {
        const auto latency = wholeNumber<unsigned>(value);
        if (!latency) {
            return "latency_us must be a whole number of microseconds, not " + quoted(value);
        }
        config.latencyUs = *latency;
        return std::nullopt;
    }
    if (const auto pin = pinNumber(key)) {
        if (*pin < 0 || *pin >= pinsPerBank) {
            return "no input pin " + quoted(key) + " (pins are 0 to 11)";
        }
        auto& bank = key[0] == 'a' ? config.bankA : config.bankB;
        return parseSignal(value, bank[static_cast<std::size_t>(*pin)]);
    }
    return "unknown key " + quoted(key);
}

Problem applyLine(std::string_view line, SimConfig& config) {
    const auto separator = line.find('=');
    if (separator == std::string_view::npos) {
        return "expected 'key = value'";
    }
    const auto key = trimmed(line.substr(0, separator));
    const auto value = trimmed(line.substr(separator + 1));
    if (key.empty()) {
        return "expected 'key = value'";
    }
    if (value.empty()) {
        return "no value for " + quoted(key);
    }
    return applySetting(key, value, config);
}

} // namespace

SimConfigResult parseSimConfig(std::string_view text, std::string_view fileName,
                               const SimConfig& base) {
    SimConfigResult result{base, {}};
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));

        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        if (auto problem = applyLine(line, result.config)) {
            result.errors.push_back(std::string(fileName) + ":" + std::to_string(lineNumber) +
                                    ": " + *problem);
        }
    }
    return result;
}

SimConfigResult readSimConfigFile(const std::string& path, const SimConfig& base) {
    const auto cannotRead = [&](int error) {
        return SimConfigResult{base, {path + ": cannot read: " + std::strerror(error)}};
    };
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        return cannotRead(errno);
    }
    std::string text;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    if (std::ferror(file.get())) {
        return cannotRead(errno);
    }
    return parseSimConfig(text, path, base);
}

} // namespace zentavo::sim
