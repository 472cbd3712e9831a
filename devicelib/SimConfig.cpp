// The simulated card's keys and signal kinds; the key = value file itself is read by the
// shared config reader.
#include "devicelib/SimConfig.h"

#include "common/ApplyWord.h"
#include "common/ConfigProblem.h"
#include "common/EscapedText.h"
#include "common/PinKey.h"
#include "common/ShortestNumber.h"
#include "common/WholeNumber.h"
#include "common/Words.h"
#include "devicelib/config/VoltsAndMicroseconds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zentavo::sim {

namespace {

// Both limits are inclusive. NaN fails both comparisons, so it counts as out of range.
bool WithinVolts(double volts) {
    return volts >= -maxVolts && volts <= maxVolts;
}

// The simulation's own addition to a voltage setting: the three spellings of a broken reading.
std::optional<double> BrokenReading(std::string_view word) {
    // The match is exact, so other spellings such as "NaN" or "+inf" give an empty result, which
    // means "not one of these words" rather than an error.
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
    // Used for vcc, vref and a pin's fixed level. The offset and noise of a distortion go straight
    // to SettingVolts, without these three words.
    if (const auto broken = BrokenReading(word)) {
        return broken;
    }
    return SettingVolts(word, problem);
}

ConfigProblem ParseNumbers(const std::vector<std::string_view>& arguments,
                           std::vector<double>& numbers) {
    // Appends in argument order and stops at the first bad word. On success there is one number
    // per argument, which is why callers check the argument count first and then index without
    // further checks.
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
    // Stated as "not inside the range" so that a NaN would be refused too. 0 Hz is allowed and
    // gives a constant signal at the offset.
    if (!(sine.hertz >= 0.0 && sine.hertz <= maxHertz)) {
        return "sine HERTZ must be from 0 to " + std::to_string(static_cast<long>(maxHertz));
    }
    // The sum is the farthest the wave gets from 0 V: offset -3 with amplitude 2 swings from -5 to
    // -1, and 3 + 2 = 5 is checked. Taking absolute values lets a negative amplitude through,
    // which only inverts the wave.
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
    // The positive lower limit also keeps the period usable as a divisor when the signal is
    // evaluated.
    if (!(ramp.seconds >= minRampSeconds && ramp.seconds <= maxRampSeconds)) {
        return "ramp SECONDS must be from " + ShortestNumber(minRampSeconds) + " to " +
               ShortestNumber(maxRampSeconds);
    }
    // Checking the two ends is enough, as every value of the ramp lies between them. LOW may be
    // above HIGH, which makes the sawtooth fall instead of rise.
    if (!WithinVolts(ramp.low) || !WithinVolts(ramp.high)) {
        return "ramp must stay within " + SettingVoltsRange();
    }
    signal = ramp;
    return std::nullopt;
}

// A pin named as a value, "a2" or "b0": the pin is shorted to it.
ConfigProblem ParsePinShort(std::string_view word, std::optional<PinShort>& shorted) {
    // There are three outcomes: shorted is set for a pin, a problem is returned for a word
    // ParsePinKey objects to, or neither, and the caller goes on to try the word as something
    // else.
    ConfigProblem problem;
    if (const auto pin = ParsePinKey(word, problem)) {
        shorted = PinShort{pin->bank, pin->pin};
    }
    return problem;
}

// Needs at least one word, as the first is taken as the kind. The list is passed by value because
// that word is then removed from it, leaving just the kind's arguments.
ConfigProblem ParseSignal(std::vector<std::string_view> arguments, Signal& signal) {
    const std::string_view kind = arguments.front();
    arguments.erase(arguments.begin());
    if (kind == "sine") {
        return ParseSine(arguments, signal);
    }
    if (kind == "ramp") {
        return ParseRamp(arguments, signal);
    }
    // Only sine and ramp take arguments, and the distortion words were split off by the caller, so
    // "aout1 0.5" ends here.
    if (!arguments.empty()) {
        return "unexpected " + Quoted(arguments.front()) + " after " + Quoted(kind);
    }
    if (kind == "aout1" || kind == "aout2") {
        signal = OutputWire{kind == "aout1" ? 1 : 2};
        return std::nullopt;
    }
    std::optional<PinShort> shorted;
    if (auto problem = ParsePinShort(kind, shorted)) {
        return problem;
    }
    if (shorted) {
        signal = *shorted;
        return std::nullopt;
    }
    // This test only chooses the message: a word like "square" gets the list of signals, while a
    // number that is refused as a voltage gets the reason from Volts below.
    if (!BrokenReading(kind) && !FiniteNumber(kind)) {
        return Quoted(kind) +
               " is not a signal (volts, sine, ramp, aout1, aout2, a pin, nan, inf, -inf)";
    }
    ConfigProblem problem;
    const auto level = Volts(kind, problem);
    if (!level) {
        return problem;
    }
    signal = Level{*level};
    return std::nullopt;
}

// Marks where the signal ends and the distortion begins, and also guards the loop in
// ParseDistortion. A word added here needs its own branch there, or its value would be read as a
// seed.
bool IsDistortionWord(std::string_view word) {
    return word == "gain" || word == "offset" || word == "noise" || word == "seed";
}

// "gain G", "offset VOLTS", "noise RMS", "seed N", each at most once, in any order.
ConfigProblem ParseDistortion(const std::vector<std::string_view>& words, Distortion& distortion) {
    std::vector<std::string_view> seen;
    bool seeded = false;
    // Steps through pairs of word and value: in "noise 0.2 seed 7", i = 0 reads noise and i = 2
    // reads seed. An odd count leaves the last word without a value, which is caught before
    // words[i + 1] is read.
    for (std::size_t i = 0; i < words.size(); i += 2) {
        const std::string_view word = words[i];
        if (!IsDistortionWord(word)) {
            return Quoted(word) + " is not a way to distort a signal (gain, offset, noise, seed)";
        }
        if (std::find(seen.begin(), seen.end(), word) != seen.end()) {
            return Quoted(word) + " is given twice";
        }
        seen.push_back(word);
        if (i + 1 >= words.size()) {
            return Quoted(word) + " needs a value";
        }
        const std::string_view value = words[i + 1];
        ConfigProblem problem;
        if (word == "gain") {
            const auto gain = FiniteNumber(value);
            // A negative gain is accepted and inverts the signal; the limit applies to its size.
            if (!gain || std::abs(*gain) > maxGain) {
                return "gain must be a number from -" + ShortestNumber(maxGain) + " to " +
                       ShortestNumber(maxGain) + ", not " + Quoted(value);
            }
            distortion.gain = *gain;
        } else if (word == "offset") {
            const auto offset = SettingVolts(value, problem);
            if (!offset) {
                return problem;
            }
            distortion.offset = *offset;
        } else if (word == "noise") {
            const auto rms = SettingVolts(value, problem);
            // If SettingVolts gave a reason, that one is passed on; the message here serves a
            // value that parsed but is negative, for which problem is still empty.
            if (!rms || *rms < 0.0) {
                return problem ? problem : "noise must be 0 V or more, not " + Quoted(value);
            }
            distortion.noiseRms = *rms;
        } else {
            const auto seed = WholeNumber<std::uint64_t>(value);
            if (!seed) {
                return "seed must be a whole number from 0 to 18446744073709551615, not " +
                       Quoted(value);
            }
            distortion.seed = *seed;
            seeded = true;
        }
    }
    // Checked after the loop because seed may come before noise. "noise 0 seed 7" is refused as
    // well, since a seed has no effect without noise. Noise without a seed is fine: the seed stays
    // 0, and NoiseAt mixes in the pin number, so pins still differ.
    if (seeded && distortion.noiseRms == 0.0) {
        return std::string("seed needs noise");
    }
    return std::nullopt;
}

// A signal, then what distorts it: "aout1 gain 0.98 offset 0.01 noise 0.2 seed 7".
ConfigProblem ParsePinSignal(std::string_view value, PinKey pin, PinSignal& target) {
    const auto words = SplitWords(value);
    // "aout1 gain 0.98 noise 0.2" splits into the signal "aout1" and the distortion "gain 0.98
    // noise 0.2".
    const auto firstDistortion = std::find_if(words.begin(), words.end(), IsDistortionWord);
    if (firstDistortion == words.begin()) {
        return Quoted(words.front()) + " needs a signal before it";
    }
    // Parsed into a fresh PinSignal and copied to target only at the end, so a bad value leaves
    // the pin as it was, and a good one replaces the pin whole: a gain set earlier does not carry
    // over.
    PinSignal parsed;
    if (auto problem = ParseSignal({words.begin(), firstDistortion}, parsed.source)) {
        return problem;
    }
    // Catches only a pin naming itself. A longer ring, such as a0 to a1 and back to a0, depends on
    // other settings and is left to PinVolts, which ends it at 0 V.
    if (const auto* shorted = std::get_if<PinShort>(&parsed.source);
        shorted != nullptr && shorted->bank == pin.bank && shorted->pin == pin.pin) {
        return "a pin can't be shorted to itself";
    }
    if (auto problem = ParseDistortion({firstDistortion, words.end()}, parsed.distortion)) {
        return problem;
    }
    target = parsed;
    return std::nullopt;
}

// "p1.d3" or "p0.d3": the line's number; empty (problem set for a line the port lacks) when
// the key names no line of that port.
std::optional<int> PortLineKey(std::string_view key, std::string_view port,
                               ConfigProblem& problem) {
    const std::string prefix = std::string(port) + ".d";
    if (!key.starts_with(prefix)) {
        return std::nullopt;
    }
    const auto line = WholeNumber<int>(key.substr(prefix.size()));
    // The order matters: the number is looked at only once it is known to exist.
    if (!line || *line < 0 || *line >= portLineCount) {
        problem = "no line " + Quoted(key) + " (lines are d0 to d7)";
        return std::nullopt;
    }
    return line;
}

ConfigProblem ApplyP1Line(int line, std::string_view value, SimConfig& config) {
    auto& target = config.p1[static_cast<std::size_t>(line)];
    if (value == "0" || value == "1") {
        // While stuckAt is set, p0Line is not read. Giving it the line's own number matches what
        // FixedP1 stores, so equal settings compare equal however they were written.
        target = {line, value == "1"};
        return std::nullopt;
    }
    // Not passed on: for a value like "p0.d9" the message below names the accepted lines itself.
    ConfigProblem problem;
    if (const auto p0Line = PortLineKey(value, "p0", problem)) {
        target = {*p0Line, std::nullopt};
        return std::nullopt;
    }
    return "p1.d" + std::to_string(line) + " must be 0, 1 or a line of P0 (p0.d0 to p0.d7), not " +
           Quoted(value);
}

} // namespace

P1Lines LoopbackP1() {
    P1Lines lines;
    for (int line = 0; line < portLineCount; ++line) {
        lines[static_cast<std::size_t>(line)] = {line, std::nullopt};
    }
    return lines;
}

P1Lines FixedP1(std::uint8_t value) {
    P1Lines lines;
    for (int line = 0; line < portLineCount; ++line) {
        lines[static_cast<std::size_t>(line)] = {line, ((value >> line) & 1) != 0};
    }
    return lines;
}

std::uint8_t ReadP1Lines(const P1Lines& lines, std::uint8_t driven) {
    unsigned value = 0;
    for (int line = 0; line < portLineCount; ++line) {
        const P1Line& source = lines[static_cast<std::size_t>(line)];
        // The first test asks whether a level is set, not whether it is high; a line stuck at 0
        // must not fall through to P0.
        const bool high = source.stuckAt ? *source.stuckAt : ((driven >> source.p0Line) & 1) != 0;
        value |= (high ? 1U : 0U) << line;
    }
    return static_cast<std::uint8_t>(value);
}

// Settings build on what config already holds, so order counts: "p1 = 255" followed by "p1.d0 = 0"
// makes P1 read 254, while the reverse order gives 255, because p1 replaces all its lines.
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
            config.p1 = LoopbackP1();
            return std::nullopt;
        }
        const auto port = WholeNumber<unsigned>(value);
        // The range is checked before narrowing to 8 bits, where 256 would turn into 0.
        if (!port || *port > 255) {
            return "p1 must be loopback or 0 to 255, not " + Quoted(value);
        }
        config.p1 = FixedP1(static_cast<std::uint8_t>(*port));
        return std::nullopt;
    }
    // Shared by both port lookups. A key such as "p1.d9" sets it in the first; the second leaves
    // it alone because the prefix differs, and it is returned after both.
    ConfigProblem lineProblem;
    if (const auto line = PortLineKey(key, "p1", lineProblem)) {
        return ApplyP1Line(*line, value, config);
    }
    if (const auto line = PortLineKey(key, "p0", lineProblem)) {
        const auto bit = static_cast<std::uint8_t>(1U << *line);
        // Both possible masks are worked out up front and the word picks one. With deadP0 at 0x08,
        // "p0.d0 = dead" gives 0x09 and "p0.d3 = ok" gives 0x00; the other lines keep their state.
        return ApplyWord(key, value,
                         {{"dead", static_cast<std::uint8_t>(config.deadP0 | bit)},
                          {"ok", static_cast<std::uint8_t>(config.deadP0 & ~bit)}},
                         config.deadP0);
    }
    if (lineProblem) {
        return lineProblem;
    }
    if (key == "latency_us") {
        return ApplyMicroseconds(key, value, config.latencyUs);
    }
    ConfigProblem problem;
    if (const auto pin = ParsePinKey(key, problem)) {
        auto& bank = pin->bank == Bank::A ? config.bankA : config.bankB;
        return ParsePinSignal(value, *pin, bank[static_cast<std::size_t>(pin->pin)]);
    }
    // A problem set by ParsePinKey is more exact than "unknown key", so it goes first.
    return problem ? problem : "unknown key " + Quoted(key);
}

SimConfig ParseSimConfig(std::string_view text, std::string_view fileName, const SimConfig& base,
                         const ReportConfigMessage& report) {
    // Works on a copy, so base is unchanged and any setting the text does not touch keeps its
    // value from base.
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
    // If no line is applied, the result equals base.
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
