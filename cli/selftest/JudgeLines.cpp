// Judges the self-test's measurements against the wiring: verdicts and likely causes, no device
// calls.
#include "cli/selftest/JudgeLines.h"

#include "common/ShortestNumber.h"
#include "contract/CardFacts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using zentavo::pinsPerBank;
using zentavo::ShortestNumber;

namespace {

constexpr int portLines = zentavo::portLineCount;

// "0.000": three decimals, as the panel shows volts.
std::string Fixed(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", volts);
    return text;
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
    // measured = gain * expected + offset, by least squares; the steps differ by more than
    // twice the tolerance, so the expected values have a spread to divide by.
    const double count = static_cast<double>(measured.size());
    double meanExpected = 0;
    double meanMeasured = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        meanExpected += expected[i] / count;
        meanMeasured += measured[i] / count;
    }
    double covariance = 0;
    double spread = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        covariance += (expected[i] - meanExpected) * (measured[i] - meanMeasured);
        spread += (expected[i] - meanExpected) * (expected[i] - meanExpected);
    }
    if (spread > 0) {
        const double gain = covariance / spread;
        const double offset = meanMeasured - gain * meanExpected;
        // Less than half of each step arrives: the reading moves, but not with the output.
        if (std::abs(gain) < 0.5) {
            line.text = line.name + " does not follow " + what + ": reads " + Fixed(*lowest) +
                        " to " + Fixed(*highest) + " V";
            line.cause = {LikelyCause::Kind::OpenWireOrAnotherSignal};
            line.ignoresOutput = true;
            return;
        }
        std::vector<double> fitted;
        for (const double value : expected) {
            fitted.push_back(gain * value + offset);
        }
        if (Within(measured, fitted, tolerance)) {
            char text[96];
            std::snprintf(text, sizeof text, " with a gain of %.3f and an offset of %.3f V", gain,
                          offset);
            line.text = line.name + " follows " + what + text;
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

CheckedLine JudgePin(BoxPin pin, PinSource source, std::vector<double> measured,
                     const Wiring& wiring, const std::vector<OutputStep>& steps, double tolerance) {
    CheckedLine line;
    const std::string name = PinName(pin);
    line.name = name;
    line.pin = pin;
    line.measured = std::move(measured);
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
            auto pins = PinsOn(wiring, output);
            line.text = name + " follows " + OutputName(output) + ", wired to no output";
            line.cause = pins.empty() ? LikelyCause{LikelyCause::Kind::WireOnTheWrongPin}
                                      : LikelyCause{LikelyCause::Kind::ShortTo, std::move(pins)};
            line.followsOutput = output;
            return line;
        }
    }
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
    if (FirstBrokenReading(line.measured) < 0 && (failed(pinA) || failed(pinB))) {
        line.cause = {LikelyCause::Kind::AsPinAbove, {failed(pinA) ? pinA : pinB}};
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
            std::vector<double> readings;
            for (const auto& step : measured.readings) {
                readings.push_back(bank == 'A' ? step.pinA[index] : step.pinB[index]);
            }
            const PinSource source = bank == 'A' ? wiring.bankA[index] : wiring.bankB[index];
            if (source == uncheckedPin) {
                continue;
            }
            lines.push_back(JudgePin({bank, pin}, source, std::move(readings), wiring,
                                     measured.steps, toleranceVolts));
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
