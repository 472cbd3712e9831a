// Judges the self-test's measurements against the wiring: verdicts and likely causes, no device
// calls.
#include "cli/selftest/JudgeLines.h"

#include "cli/selftest/StraightLineFit.h"
#include "common/ShortestNumber.h"
#include "contract/CardFacts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

using zentavo::pinsPerBank;
using zentavo::ShortestNumber;

namespace {

constexpr int portLines = zentavo::portLineCount;

// A pin on no output tracks an output when its readings keep this close to a straight line
// through the output's steps. A signal of its own comes nowhere near it over the steps: a
// sawtooth that starts again between two steps, on top of any drift, stays below 0.81 for the
// default steps, and unrelated noise reaches it for a pin and an output about once in 100000
// runs; while a short with 0.5 V of noise on it stays above 0.98.
constexpr double trackingCorrelation = 0.95;
// A card's calibration keeps a pin within a few percent of what it is wired to: a pin shorted to
// another reads it at a gain near 1, one behind a divider well below.
constexpr double shortGain = 0.9;

// "0.000": three decimals, as the panel shows volts; a value that rounds to zero has no sign.
std::string Fixed(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", volts);
    const std::string_view written = text;
    if (written.starts_with('-') && written.find_first_not_of("-0.") == std::string_view::npos) {
        return text + 1;
    }
    return text;
}

// " with a gain of 0.980 and an offset of 0.010 V".
std::string GainAndOffset(const StraightLineFit& fit) {
    return " with a gain of " + Fixed(fit.gain) + " and an offset of " + Fixed(fit.offset) + " V";
}

// The output a wiring's pin source of 1 or 2 names.
AnalogOutput OutputOf(PinSource source) {
    return static_cast<AnalogOutput>(source);
}

// The voltage an output has at a step: the stepped one its step, the other 0 V.
double OutputAt(const OutputStep& step, AnalogOutput output) {
    return step.output == output ? step.volts : 0.0;
}

bool Within(const std::vector<double>& measured, const std::vector<double>& expected,
            double tolerance) {
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!(std::abs(measured[i] - expected[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

std::vector<double> OutputValues(const std::vector<OutputStep>& steps, AnalogOutput output) {
    std::vector<double> values;
    for (const auto& step : steps) {
        values.push_back(OutputAt(step, output));
    }
    return values;
}

double WorstDeviation(const std::vector<double>& measured, const std::vector<double>& expected) {
    double worst = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        worst = std::max(worst, std::abs(measured[i] - expected[i]));
    }
    return worst;
}

// A reading that is no number: its step, or -1.
int FirstBrokenReading(const std::vector<double>& measured) {
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!std::isfinite(measured[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Names the failure of an analog line that should follow `expected`, described as `what`.
void DiagnoseAnalog(CheckedLine& line, const std::vector<OutputStep>& steps,
                    const std::string& what, double tolerance) {
    const auto& measured = line.measured;
    const auto& expected = line.expectedValues;
    if (const int broken = FirstBrokenReading(measured); broken >= 0) {
        line.text = line.name + " reads " +
                    ShortestNumber(measured[static_cast<std::size_t>(broken)]) + " at " +
                    StepText(steps[static_cast<std::size_t>(broken)]);
        line.cause = {LikelyCause::Kind::BrokenInput};
        return;
    }
    const auto [lowest, highest] = std::minmax_element(measured.begin(), measured.end());
    if (*highest - *lowest <= 2 * tolerance) {
        const double level = (*highest + *lowest) / 2;
        line.text =
            line.name + " does not follow " + what + ": reads " + Fixed(level) + " V at every step";
        line.cause = {std::abs(level) <= tolerance ? LikelyCause::Kind::OpenWire
                                                   : LikelyCause::Kind::AnotherSignal};
        line.ignoresOutput = true;
        return;
    }
    // The steps differ by more than twice the tolerance, so the expected values have a spread
    // to fit a line to.
    if (const auto fit = FitStraightLine(measured, expected)) {
        // Less than half of each step arrives: the reading moves, but not with the output.
        if (std::abs(fit->gain) < 0.5) {
            line.text = line.name + " does not follow " + what + ": reads " + Fixed(*lowest) +
                        " to " + Fixed(*highest) + " V";
            line.cause = {LikelyCause::Kind::OpenWireOrAnotherSignal};
            line.ignoresOutput = true;
            return;
        }
        std::vector<double> fitted;
        for (const double value : expected) {
            fitted.push_back(fit->gain * value + fit->offset);
        }
        if (Within(measured, fitted, tolerance)) {
            line.text = line.name + " follows " + what + GainAndOffset(*fit);
            line.cause = {LikelyCause::Kind::CalibrationOrDivider};
            return;
        }
    }
    line.text = line.name + " strays up to " + Fixed(WorstDeviation(measured, expected)) +
                " V from " + what + " (tolerance " + Fixed(tolerance) + " V)";
    line.cause = {LikelyCause::Kind::NoisyInput};
}

std::vector<BoxPin> PinsOn(const Wiring& wiring, AnalogOutput output) {
    std::vector<BoxPin> pins;
    for (int pin = 0; pin < pinsPerBank; ++pin) {
        for (const char bank : {'A', 'B'}) {
            const auto& sources = bank == 'A' ? wiring.bankA : wiring.bankB;
            if (sources[static_cast<std::size_t>(pin)] == OutputNumber(output)) {
                pins.push_back({bank, pin});
            }
        }
    }
    return pins;
}

// A pin's single-ended reading at each step.
std::vector<double> PinReadings(const SelfTestMeasurements& measured, BoxPin pin) {
    const auto index = static_cast<std::size_t>(pin.pin);
    std::vector<double> readings;
    for (const auto& step : measured.readings) {
        readings.push_back(pin.bank == 'A' ? step.pinA[index] : step.pinB[index]);
    }
    return readings;
}

// How a pin moves with an output's steps, when it tracks them: its readings keep close to a
// straight line through the output's values, and that line moves it by more than twice the
// tolerance over the steps. Its level is not asked: gain, offset and noise on a short change
// what it reads, not that it moves with the output.
std::optional<StraightLineFit> Tracking(const std::vector<double>& readings,
                                        const std::vector<double>& outputValues, double tolerance) {
    const auto fit = FitStraightLine(readings, outputValues);
    if (!fit || std::abs(fit->correlation) < trackingCorrelation) {
        return std::nullopt;
    }
    const auto [lowest, highest] = std::minmax_element(outputValues.begin(), outputValues.end());
    if (!(std::abs(fit->gain) * (*highest - *lowest) > 2 * tolerance)) {
        return std::nullopt;
    }
    return fit;
}

// Why a pin on no output moves with `output`: what it reads against each pin wired to that
// output tells a short (it reads that pin) from a divider on a short (a part of it).
LikelyCause StrayCause(const std::vector<double>& readings, AnalogOutput output,
                       const Wiring& wiring, const SelfTestMeasurements& measured) {
    auto pins = PinsOn(wiring, output);
    if (pins.empty()) {
        return {LikelyCause::Kind::WireOnTheWrongPin};
    }
    std::vector<BoxPin> shorted;
    std::vector<BoxPin> divided;
    std::vector<BoxPin> coupled;
    for (const BoxPin pin : pins) {
        const auto fit = FitStraightLine(readings, PinReadings(measured, pin));
        // A wired pin that does not move, or moves on its own, explains nothing here.
        if (!fit || std::abs(fit->correlation) < trackingCorrelation) {
            continue;
        }
        (fit->gain >= shortGain ? shorted : fit->gain > 0 ? divided : coupled).push_back(pin);
    }
    if (!shorted.empty()) {
        return {LikelyCause::Kind::ShortTo, std::move(shorted)};
    }
    if (!divided.empty()) {
        return {LikelyCause::Kind::ShortThroughDivider, std::move(divided)};
    }
    if (!coupled.empty()) {
        return {LikelyCause::Kind::CoupledTo, std::move(coupled)};
    }
    // None of the output's own pins moves with it: JudgeAnalogLines names the wire meant for
    // them.
    return {LikelyCause::Kind::ShortTo, std::move(pins)};
}

CheckedLine JudgePin(BoxPin pin, PinSource source, const Wiring& wiring,
                     const SelfTestMeasurements& measured, double tolerance) {
    const auto& steps = measured.steps;
    CheckedLine line;
    const std::string name = PinName(pin);
    line.name = name;
    line.pin = pin;
    line.measured = PinReadings(measured, pin);
    if (source != 0) {
        const auto wired = OutputOf(source);
        line.wiredToOutput = wired;
        line.expected = OutputName(wired);
        line.expectedValues = OutputValues(steps, wired);
        line.passed = Within(line.measured, line.expectedValues, tolerance);
        if (line.passed) {
            line.text = name + " follows " + line.expected + ": at most " +
                        Fixed(WorstDeviation(line.measured, line.expectedValues)) + " V off";
            return line;
        }
        const AnalogOutput other = OtherOutput(wired);
        if (FirstBrokenReading(line.measured) < 0 &&
            Within(line.measured, OutputValues(steps, other), tolerance)) {
            line.text = name + " follows " + OutputName(other) + ", not " + line.expected;
            line.cause = {LikelyCause::Kind::OutputsSwapped};
            return line;
        }
        DiagnoseAnalog(line, steps, line.expected, tolerance);
        return line;
    }

    line.expected = "no output";
    line.expectedValues.assign(line.measured.size(), std::nan(""));
    if (const int broken = FirstBrokenReading(line.measured); broken >= 0) {
        line.text = name + " reads " +
                    ShortestNumber(line.measured[static_cast<std::size_t>(broken)]) + " at " +
                    StepText(steps[static_cast<std::size_t>(broken)]);
        line.cause = {LikelyCause::Kind::BrokenInput};
        return line;
    }
    for (const AnalogOutput output : {AnalogOutput::One, AnalogOutput::Two}) {
        if (Within(line.measured, OutputValues(steps, output), tolerance)) {
            line.text = name + " follows " + OutputName(output) + ", wired to no output";
            line.cause = StrayCause(line.measured, output, wiring, measured);
            line.followsOutput = output;
            return line;
        }
    }
    // Not the output itself, but moving with it: the output that it tracks closest.
    std::optional<AnalogOutput> tracked;
    std::optional<StraightLineFit> trackedFit;
    for (const AnalogOutput output : {AnalogOutput::One, AnalogOutput::Two}) {
        const auto fit = Tracking(line.measured, OutputValues(steps, output), tolerance);
        if (fit &&
            (!trackedFit || std::abs(fit->correlation) > std::abs(trackedFit->correlation))) {
            tracked = output;
            trackedFit = fit;
        }
    }
    if (tracked) {
        line.text = name + " follows " + OutputName(*tracked) + GainAndOffset(*trackedFit) +
                    ", wired to no output";
        line.cause = StrayCause(line.measured, *tracked, wiring, measured);
        line.followsOutput = tracked;
        return line;
    }
    // A signal of its own, however much it moves, is no fault of the box's wiring.
    line.passed = true;
    const auto [lowest, highest] = std::minmax_element(line.measured.begin(), line.measured.end());
    line.text =
        name + " follows neither output: reads " + Fixed(*lowest) + " to " + Fixed(*highest) + " V";
    return line;
}

std::string DifferenceName(PinSource plus, PinSource minus) {
    if (minus == 0) {
        return OutputName(OutputOf(plus));
    }
    if (plus == 0) {
        return "minus " + OutputName(OutputOf(minus));
    }
    return OutputName(OutputOf(plus)) + " minus " + OutputName(OutputOf(minus));
}

// The pins of a pair that are on no output and hold it off what it should read. The pair counts
// such a pin as 0 V, while the pin's own line passes at any level of its own; so the pair names
// it when each such pin holds still, one is off 0 V, and the pair reads what its pins read.
std::vector<BoxPin> PinsOffZeroVolts(const CheckedLine& pair, const Wiring& wiring,
                                     const SelfTestMeasurements& measured, int pin,
                                     double tolerance) {
    const auto index = static_cast<std::size_t>(pin);
    std::vector<double> withPins = pair.expectedValues;
    std::vector<BoxPin> offZero;
    for (const auto& [boxPin, sign] :
         {std::pair{BoxPin{'A', pin}, 1.0}, std::pair{BoxPin{'B', pin}, -1.0}}) {
        const PinSource source = boxPin.bank == 'A' ? wiring.bankA[index] : wiring.bankB[index];
        if (source != 0) {
            continue;
        }
        const auto readings = PinReadings(measured, boxPin);
        if (FirstBrokenReading(readings) >= 0) {
            return {};
        }
        const auto [lowest, highest] = std::minmax_element(readings.begin(), readings.end());
        // A pin that moves is a noisy input, not a level.
        if (*highest - *lowest > 2 * tolerance) {
            return {};
        }
        if (std::abs(*highest) > tolerance || std::abs(*lowest) > tolerance) {
            offZero.push_back(boxPin);
        }
        for (std::size_t step = 0; step < withPins.size(); ++step) {
            withPins[step] += sign * readings[step];
        }
    }
    if (offZero.empty() || !Within(pair.measured, withPins, tolerance)) {
        return {};
    }
    return offZero;
}

CheckedLine JudgeDifferential(int pin, const Wiring& wiring, const SelfTestMeasurements& measured,
                              const std::vector<CheckedLine>& pinLines, double tolerance) {
    const auto index = static_cast<std::size_t>(pin);
    const PinSource plus = wiring.bankA[index];
    const PinSource minus = wiring.bankB[index];
    CheckedLine line;
    const BoxPin pinA{'A', pin};
    const BoxPin pinB{'B', pin};
    line.name = PinName(pinA) + "-" + PinName(pinB);
    line.expected = DifferenceName(plus, minus);
    for (std::size_t step = 0; step < measured.steps.size(); ++step) {
        const auto& at = measured.steps[step];
        line.measured.push_back(measured.readings[step].differential[index]);
        // A pin on no output counts as 0 V: the box ties the pair's unused side to ground.
        line.expectedValues.push_back((plus != 0 ? OutputAt(at, OutputOf(plus)) : 0.0) -
                                      (minus != 0 ? OutputAt(at, OutputOf(minus)) : 0.0));
    }
    line.passed = Within(line.measured, line.expectedValues, tolerance);
    if (line.passed) {
        line.text = line.name + " reads " + line.expected + ": at most " +
                    Fixed(WorstDeviation(line.measured, line.expectedValues)) + " V off";
        return line;
    }
    const auto failed = [&](BoxPin boxPin) {
        return std::any_of(pinLines.begin(), pinLines.end(), [&](const CheckedLine& pinLine) {
            return pinLine.pin == boxPin && !pinLine.passed;
        });
    };
    DiagnoseAnalog(line, measured.steps, line.expected, tolerance);
    if (FirstBrokenReading(line.measured) >= 0) {
        return line;
    }
    if (failed(pinA) || failed(pinB)) {
        line.cause = {LikelyCause::Kind::AsPinAbove, {failed(pinA) ? pinA : pinB}};
    } else if (auto pins = PinsOffZeroVolts(line, wiring, measured, pin, tolerance);
               !pins.empty()) {
        line.cause = {LikelyCause::Kind::NotAtZeroVolts, std::move(pins)};
    }
    return line;
}

CheckedLine JudgePortLine(int bit, const std::vector<PortReading>& ports) {
    CheckedLine line;
    const std::string lineName = "D" + std::to_string(bit);
    line.name = "P1 " + lineName;
    line.expected = "P0 " + lineName;
    int wrong = 0;
    int ones = 0;
    for (const auto& port : ports) {
        const int expected = (port.written >> bit) & 1;
        const int read = (port.read >> bit) & 1;
        line.expectedValues.push_back(expected);
        line.measured.push_back(read);
        wrong += expected != read ? 1 : 0;
        ones += read;
    }
    const std::string patterns = std::to_string(ports.size()) + " patterns";
    line.passed = wrong == 0;
    if (line.passed) {
        line.text = "P1 line " + lineName + " follows P0 line " + lineName + " over " + patterns;
        return line;
    }
    if (ones == static_cast<int>(ports.size())) {
        line.text = "P1 line " + lineName + " stays at 1";
        line.cause = {LikelyCause::Kind::StuckHigh};
        return line;
    }
    if (ones == 0) {
        line.text = "P1 line " + lineName + " stays at 0";
        line.cause = {LikelyCause::Kind::StuckLow};
        return line;
    }
    for (int other = 0; other < portLines; ++other) {
        const bool followsOther = std::all_of(ports.begin(), ports.end(), [&](const auto& port) {
            return ((port.written >> other) & 1) == ((port.read >> bit) & 1);
        });
        if (other != bit && followsOther) {
            line.text = "P1 line " + lineName + " follows P0 line D" + std::to_string(other);
            line.cause = {LikelyCause::Kind::LinesCrossed};
            return line;
        }
    }
    line.text = "P1 line " + lineName + " is wrong at " + std::to_string(wrong) + " of " + patterns;
    line.cause = {LikelyCause::Kind::LooseOrShortedLines};
    return line;
}

} // namespace

std::vector<CheckedLine> JudgeAnalogLines(const Wiring& wiring,
                                          const SelfTestMeasurements& measured,
                                          double toleranceVolts) {
    std::vector<CheckedLine> lines;
    for (const auto& refused : measured.refusedSteps) {
        CheckedLine line;
        line.name = OutputName(refused.output);
        line.expected = "set";
        line.text = "the card refused " + StepText(refused);
        line.cause = {LikelyCause::Kind::CardRefusedOutput};
        lines.push_back(line);
    }
    for (const char bank : {'A', 'B'}) {
        for (int pin = 0; pin < pinsPerBank; ++pin) {
            const auto index = static_cast<std::size_t>(pin);
            const PinSource source = bank == 'A' ? wiring.bankA[index] : wiring.bankB[index];
            if (source == uncheckedPin) {
                continue;
            }
            lines.push_back(JudgePin({bank, pin}, source, wiring, measured, toleranceVolts));
        }
    }
    // A pin on no output that follows an output whose own pins all ignore it has their wire.
    for (auto& stray : lines) {
        if (!stray.followsOutput) {
            continue;
        }
        std::vector<BoxPin> meantFor;
        bool allIgnore = true;
        for (const auto& wired : lines) {
            if (wired.wiredToOutput == stray.followsOutput) {
                meantFor.push_back(*wired.pin);
                allIgnore = allIgnore && wired.ignoresOutput;
            }
        }
        if (!meantFor.empty() && allIgnore) {
            stray.cause = {LikelyCause::Kind::WireMeantFor, std::move(meantFor)};
            for (auto& wired : lines) {
                if (wired.wiredToOutput == stray.followsOutput) {
                    wired.cause = {LikelyCause::Kind::WireIsOn, {*stray.pin}};
                }
            }
        }
    }
    // A pin that follows the other output while that output's own pin follows it too is shorted
    // to that pin: swapped outputs leave neither output on its own pin.
    for (auto& swapped : lines) {
        if (swapped.cause.kind != LikelyCause::Kind::OutputsSwapped) {
            continue;
        }
        const AnalogOutput followed = OtherOutput(*swapped.wiredToOutput);
        std::vector<BoxPin> pins;
        for (const auto& wired : lines) {
            if (wired.wiredToOutput == followed && wired.passed) {
                pins.push_back(*wired.pin);
            }
        }
        if (!pins.empty()) {
            swapped.cause = {LikelyCause::Kind::ShortTo, std::move(pins)};
        }
    }
    const std::vector<CheckedLine> pinLines = lines;
    for (int pin = 0; pin < pinsPerBank; ++pin) {
        const auto index = static_cast<std::size_t>(pin);
        // A pair with a pin left out of the test is left out as well: that pin may carry
        // anything, or have no channel at all.
        const bool unchecked =
            wiring.bankA[index] == uncheckedPin || wiring.bankB[index] == uncheckedPin;
        if (!unchecked && (wiring.bankA[index] > 0 || wiring.bankB[index] > 0)) {
            lines.push_back(JudgeDifferential(pin, wiring, measured, pinLines, toleranceVolts));
        }
    }
    return lines;
}

std::vector<CheckedLine> JudgePortLines(const Wiring& wiring,
                                        const SelfTestMeasurements& measured) {
    std::vector<CheckedLine> lines;
    if (wiring.p1ReadsP0) {
        for (int bit = 0; bit < portLines; ++bit) {
            lines.push_back(JudgePortLine(bit, measured.ports));
        }
    }
    return lines;
}

std::vector<CheckedLine> JudgeSelfTest(const Wiring& wiring, const SelfTestMeasurements& measured,
                                       double toleranceVolts) {
    auto lines = JudgeAnalogLines(wiring, measured, toleranceVolts);
    const auto portLines = JudgePortLines(wiring, measured);
    lines.insert(lines.end(), portLines.begin(), portLines.end());
    return lines;
}
