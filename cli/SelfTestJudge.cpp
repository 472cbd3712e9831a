// Judges the self-test's measurements against the wiring: verdicts and likely causes, no device
// calls.
#include "cli/SelfTest.h"

#include "contract/CardFacts.h"
#include "devicelib/config/ShortestNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using zentavo::pinsPerBank;
using zentavo::ShortestNumber;

namespace {

// Turns recorded readings into pass or fail lines, each with a finding and, on failure, a likely
// cause. Every tested pin is first judged alone, by comparing its readings over all steps with the
// voltages the outputs had. The pin lines are then compared with one another, because a misplaced
// wire, a short and swapped outputs can only be told apart by looking at several pins.
// Differential pairs follow, since a failed pair refers back to the failed pin that explains it.
// Port lines are judged bit by bit, independently of the analog ones. Nothing is kept between
// calls.
constexpr int portLines = zentavo::portLineCount;

// "0.000": three decimals, as the panel shows volts.
std::string Fixed(double volts) {
    // A value too long for the buffer is cut short by snprintf, not written past its end. Small
    // negative values keep their sign: -0.0004 gives "-0.000".
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", volts);
    return text;
}

} // namespace

std::string OutputName(int output) {
    return "output " + std::to_string(output);
}

std::string StepText(const OutputStep& step) {
    return OutputName(step.output) + " = " + ShortestNumber(step.volts) + " V";
}

namespace {

// The voltage an output has at a step: the stepped one its step, the other 0 V.
double OutputAt(const OutputStep& step, int output) {
    // With output 2 stepped to 9 V, this gives 9 for output 2 and 0 for output 1.
    return step.output == output ? step.volts : 0.0;
}

// True when each reading lies within the tolerance of its expected value, the limit itself
// included. The lists are matched by index, so expected must be at least as long as measured; an
// empty measured list counts as within.
bool Within(const std::vector<double>& measured, const std::vector<double>& expected,
            double tolerance) {
    for (std::size_t i = 0; i < measured.size(); ++i) {
        // Written as a negated <= so that a NaN reading fails: every comparison with NaN is false,
        // and a plain > would let it through.
        if (!(std::abs(measured[i] - expected[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

// Builds the readings a perfect wire to this output would give, one per step. For steps of -9 and
// 9 V on output 1 and then on output 2, output 1 gives -9, 9, 0, 0 and output 2 gives 0, 0, -9, 9,
// which is what tells the two apart.
std::vector<double> OutputValues(const std::vector<OutputStep>& steps, int output) {
    std::vector<double> values;
    for (const auto& step : steps) {
        values.push_back(OutputAt(step, output));
    }
    return values;
}

double WorstDeviation(const std::vector<double>& measured, const std::vector<double>& expected) {
    double worst = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        // std::max keeps the old worst when the difference is NaN, so a NaN reading would go
        // unnoticed here. The callers get this far only after Within has passed or
        // FirstBrokenReading has found nothing.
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
    // Must come first: NaN has no order, so the minimum, the maximum and the fit below would mean
    // nothing with one among the readings.
    if (const int broken = FirstBrokenReading(measured); broken >= 0) {
        line.text = line.name + " reads " +
                    ShortestNumber(measured[static_cast<std::size_t>(broken)]) + " at " +
                    StepText(steps[static_cast<std::size_t>(broken)]);
        line.cause = "a broken input or converter?";
        return;
    }
    const auto [lowest, highest] = std::minmax_element(measured.begin(), measured.end());
    // Readings that all lie within the tolerance of one level form a band at most twice the
    // tolerance wide. With a tolerance of 0.05 V, readings from 0.01 to 0.07 V are flat around
    // 0.04 V, which is near 0 and suggests an open wire; a flat 5 V suggests another signal.
    if (*highest - *lowest <= 2 * tolerance) {
        const double level = (*highest + *lowest) / 2;
        line.text =
            line.name + " does not follow " + what + ": reads " + Fixed(level) + " V at every step";
        line.cause = std::abs(level) <= tolerance ? "open wire?" : "wired to another signal?";
        line.ignoresOutput = true;
        return;
    }
    // measured = gain * expected + offset, by least squares; the steps differ by more than
    // twice the tolerance, so the expected values have a spread to divide by.
    const double count = static_cast<double>(measured.size());
    // A worked fit: expected -9, 0, 9 and measured -8.0, 0.1, 8.2 have means 0 and 0.1. The
    // covariance sum is 145.8 and the spread 162, so the gain is 0.9 and the offset 0.1 V. Neither
    // sum is divided by the count, which would cancel out in the gain.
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
    // A pair with both pins on the same output expects 0 V at every step, so its spread is 0 and
    // no gain exists. Such a pair skips the fit and gets the straying message at the end.
    if (spread > 0) {
        const double gain = covariance / spread;
        // The absolute value lets a reversed signal through: a gain of -1 does follow the output
        // and is reported with its sign by the fit below. A reading that moves only with the other
        // output has a gain near 0 and stops here.
        const double offset = meanMeasured - gain * meanExpected;
        // Less than half of each step arrives: the reading moves, but not with the output.
        if (std::abs(gain) < 0.5) {
            line.text = line.name + " does not follow " + what + ": reads " + Fixed(*lowest) +
                        " to " + Fixed(*highest) + " V";
            line.cause = "open wire, or wired to another signal?";
            // Set here and for flat readings only. JudgeAnalogLines relies on it to decide that an
            // output's wire has gone to another pin.
            line.ignoresOutput = true;
            return;
        }
        std::vector<double> fitted;
        for (const double value : expected) {
            fitted.push_back(gain * value + offset);
        }
        // The gain and offset are named only if they explain every reading within the tolerance.
        // Otherwise the error is not a steady one, and the line is reported as straying.
        if (Within(measured, fitted, tolerance)) {
            char text[96];
            std::snprintf(text, sizeof text, " with a gain of %.3f and an offset of %.3f V", gain,
                          offset);
            line.text = line.name + " follows " + what + text;
            line.cause = "calibration, or a divider in the box?";
            return;
        }
    }
    line.text = line.name + " strays up to " + Fixed(WorstDeviation(measured, expected)) +
                " V from " + what + " (tolerance " + Fixed(tolerance) + " V)";
    line.cause = "a noisy input or a loose contact?";
}

// Lists the pins wired to an output, for example "A1 or B4", going by pin number and taking bank A
// before bank B at each. Empty when the wiring puts no pin on the output.
std::string PinsOn(const Wiring& wiring, int output) {
    std::string pins;
    for (int pin = 0; pin < pinsPerBank; ++pin) {
        for (const char bank : {'A', 'B'}) {
            const auto& sources = bank == 'A' ? wiring.bankA : wiring.bankB;
            if (sources[static_cast<std::size_t>(pin)] == output) {
                pins += (pins.empty() ? "" : " or ") + std::string(1, bank) + std::to_string(pin);
            }
        }
    }
    return pins;
}

// Judges one pin by its own readings, in one of two ways. A pin wired to an output must match that
// output at every step; a pin on no output passes as long as it matches neither. The cause given
// here is provisional, as JudgeAnalogLines may replace it once all pins are known.
CheckedLine JudgePin(const std::string& name, PinSource source, std::vector<double> measured,
                     const Wiring& wiring, const std::vector<OutputStep>& steps, double tolerance) {
    CheckedLine line;
    line.name = name;
    line.measured = std::move(measured);
    if (source != 0) {
        line.wiredToOutput = source;
        line.expected = OutputName(source);
        line.expectedValues = OutputValues(steps, source);
        line.passed = Within(line.measured, line.expectedValues, tolerance);
        if (line.passed) {
            line.text = name + " follows " + line.expected + ": at most " +
                        Fixed(WorstDeviation(line.measured, line.expectedValues)) + " V off";
            return line;
        }
        // Tested before the general diagnosis, which would see a pin on the other output as merely
        // not following its own and lose the more exact finding.
        const int other = OtherOutput(source);
        if (FirstBrokenReading(line.measured) < 0 &&
            Within(line.measured, OutputValues(steps, other), tolerance)) {
            line.text = name + " follows " + OutputName(other) + ", not " + line.expected;
            line.cause = "outputs swapped?";
            return line;
        }
        DiagnoseAnalog(line, steps, line.expected, tolerance);
        return line;
    }

    line.expected = "no output";
    // There is no right value for an unwired pin, so NaN stands in each place and keeps the list
    // as long as the readings. The JSON report writes these as null.
    line.expectedValues.assign(line.measured.size(), std::nan(""));
    if (const int broken = FirstBrokenReading(line.measured); broken >= 0) {
        line.text = name + " reads " +
                    ShortestNumber(line.measured[static_cast<std::size_t>(broken)]) + " at " +
                    StepText(steps[static_cast<std::size_t>(broken)]);
        line.cause = "a broken input or converter?";
        return line;
    }
    // A match needs the stepped voltages on this output's steps and 0 V on the other's, so a pin
    // at a constant voltage away from 0 does not count as following.
    for (const int output : {1, 2}) {
        if (Within(line.measured, OutputValues(steps, output), tolerance)) {
            const std::string pins = PinsOn(wiring, output);
            line.text = name + " follows " + OutputName(output) + ", wired to no output";
            line.cause = pins.empty() ? "a wire on the wrong pin?" : "short to " + pins + "?";
            line.followsOutput = output;
            return line;
        }
    }
    // Only following an output fails an unwired pin; its level does not matter. A steady 5 V
    // passes, and the range in the text lets the reader see it.
    line.passed = true;
    const auto [lowest, highest] = std::minmax_element(line.measured.begin(), line.measured.end());
    line.text =
        name + " follows neither output: reads " + Fixed(*lowest) + " to " + Fixed(*highest) + " V";
    return line;
}

// Expects at least one of the two to be an output: with both 0 it would name an "output 0".
// JudgeAnalogLines leaves such pairs out before they get here.
std::string DifferenceName(PinSource plus, PinSource minus) {
    if (minus == 0) {
        return OutputName(plus);
    }
    if (plus == 0) {
        return "minus " + OutputName(minus);
    }
    return OutputName(plus) + " minus " + OutputName(minus);
}

CheckedLine JudgeDifferential(int pin, const Wiring& wiring, const SelfTestMeasurements& measured,
                              const std::vector<CheckedLine>& pinLines, double tolerance) {
    const auto index = static_cast<std::size_t>(pin);
    const PinSource plus = wiring.bankA[index];
    const PinSource minus = wiring.bankB[index];
    CheckedLine line;
    const std::string pinA = "A" + std::to_string(pin);
    const std::string pinB = "B" + std::to_string(pin);
    line.name = pinA + "-" + pinB;
    line.expected = DifferenceName(plus, minus);
    for (std::size_t step = 0; step < measured.steps.size(); ++step) {
        const auto& at = measured.steps[step];
        // With A0 on output 1 and B0 on output 2, the step of output 2 to 9 V expects 0 - 9 = -9
        // V.
        line.measured.push_back(measured.readings[step].differential[index]);
        // A pin on no output counts as 0 V: the box ties the pair's unused side to ground.
        line.expectedValues.push_back((plus != 0 ? OutputAt(at, plus) : 0.0) -
                                      (minus != 0 ? OutputAt(at, minus) : 0.0));
    }
    line.passed = Within(line.measured, line.expectedValues, tolerance);
    if (line.passed) {
        line.text = line.name + " reads " + line.expected + ": at most " +
                    Fixed(WorstDeviation(line.measured, line.expectedValues)) + " V off";
        return line;
    }
    const auto failed = [&](const std::string& name) {
        return std::any_of(pinLines.begin(), pinLines.end(), [&](const CheckedLine& pinLine) {
            return pinLine.name == name && !pinLine.passed;
        });
    };
    DiagnoseAnalog(line, measured.steps, line.expected, tolerance);
    // A failed pin explains its pair, so the pair points to it instead of guessing a second cause;
    // A is named if both failed. A reading that is no number keeps its own cause, since it
    // concerns the differential channel itself.
    if (FirstBrokenReading(line.measured) < 0 && (failed(pinA) || failed(pinB))) {
        line.cause = "as " + std::string(failed(pinA) ? pinA : pinB) + " above";
    }
    return line;
}

// Compares one bit of P0 and P1 over all patterns, then names the most specific fault that fits:
// stuck, crossed, or else unsteady. For bit 3, 0x08 written and 0x10 read give expected 1 and read
// 0, which counts as one wrong pattern.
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
        line.cause = "stuck high or shorted";
        return line;
    }
    if (ones == 0) {
        line.text = "P1 line " + lineName + " stays at 0";
        line.cause = "stuck low, an open line, or a dead P0 line?";
        return line;
    }
    // Another P0 line is named only if this P1 line agrees with it in every pattern; one mismatch
    // rules it out. The walking patterns give each P0 line its own sequence, so no two can fit at
    // once.
    for (int other = 0; other < portLines; ++other) {
        const bool followsOther = std::all_of(ports.begin(), ports.end(), [&](const auto& port) {
            return ((port.written >> other) & 1) == ((port.read >> bit) & 1);
        });
        if (other != bit && followsOther) {
            line.text = "P1 line " + lineName + " follows P0 line D" + std::to_string(other);
            line.cause = "lines crossed?";
            return line;
        }
    }
    line.text = "P1 line " + lineName + " is wrong at " + std::to_string(wrong) + " of " + patterns;
    line.cause = "a loose contact, or lines shorted together?";
    return line;
}

} // namespace

std::vector<CheckedLine> JudgeAnalogLines(const Wiring& wiring,
                                          const SelfTestMeasurements& measured,
                                          double toleranceVolts) {
    std::vector<CheckedLine> lines;
    // Refused settings come first in the report. Their passed flag keeps its default of false, so
    // each one counts as a failed line.
    for (const auto& refused : measured.refusedSteps) {
        CheckedLine line;
        line.name = refused.substr(0, refused.find(" ="));
        line.expected = "set";
        line.text = "the card refused " + refused;
        line.cause = "the card library, or no channel configured for the output?";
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
            // An unchecked pin gets no line at all, so it neither passes nor fails and the
            // comparisons below do not see it.
            if (source == uncheckedPin) {
                continue;
            }
            lines.push_back(JudgePin(std::string(1, bank) + std::to_string(pin), source,
                                     std::move(readings), wiring, measured.steps, toleranceVolts));
        }
    }
    // A pin on no output that follows an output whose own pins all ignore it has their wire.
    for (auto& stray : lines) {
        if (stray.followsOutput == 0) {
            continue;
        }
        // Say A0 is wired to output 1 but ignores it, while the unwired A3 follows output 1: A3
        // gets "the wire meant for A0?" and A0 "its wire is on A3?". If even one pin wired to that
        // output still responds, the wire is in place and the cause from JudgePin stands.
        std::string meantFor;
        bool allIgnore = true;
        for (const auto& wired : lines) {
            if (wired.wiredToOutput == stray.followsOutput) {
                meantFor += (meantFor.empty() ? "" : " or ") + wired.name;
                allIgnore = allIgnore && wired.ignoresOutput;
            }
        }
        if (!meantFor.empty() && allIgnore) {
            stray.cause = "the wire meant for " + meantFor + "?";
            for (auto& wired : lines) {
                if (wired.wiredToOutput == stray.followsOutput) {
                    wired.cause = "its wire is on " + stray.name + "?";
                }
            }
        }
    }
    // A pin that follows the other output while that output's own pin follows it too is shorted
    // to that pin: swapped outputs leave neither output on its own pin.
    for (auto& swapped : lines) {
        if (swapped.cause != "outputs swapped?") {
            continue;
        }
        // Say A0 belongs to output 1 and A1 to output 2, and A0 follows output 2. If A1 passes,
        // output 2 is where it should be and A0 becomes "short to A1?". If the outputs really are
        // swapped, A1 fails too, the list stays empty and the cause is kept.
        const int followed = OtherOutput(swapped.wiredToOutput);
        std::string pins;
        for (const auto& wired : lines) {
            if (wired.wiredToOutput == followed && wired.passed) {
                pins += (pins.empty() ? "" : " or ") + wired.name;
            }
        }
        if (!pins.empty()) {
            swapped.cause = "short to " + pins + "?";
        }
    }
    // Taken after the causes are settled and before any pair is added, so a pair is looked up
    // against the pin lines and not against earlier pairs.
    const std::vector<CheckedLine> pinLines = lines;
    for (int pin = 0; pin < pinsPerBank; ++pin) {
        const auto index = static_cast<std::size_t>(pin);
        // A pair with a pin left out of the test is left out as well: that pin may carry
        // anything, or have no channel at all.
        const bool unchecked =
            wiring.bankA[index] == uncheckedPin || wiring.bankB[index] == uncheckedPin;
        // A pair with neither pin on an output has no voltage to check and gets no line.
        if (!unchecked && (wiring.bankA[index] > 0 || wiring.bankB[index] > 0)) {
            lines.push_back(JudgeDifferential(pin, wiring, measured, pinLines, toleranceVolts));
        }
    }
    return lines;
}

std::vector<CheckedLine> JudgePortLines(const Wiring& wiring,
                                        const SelfTestMeasurements& measured) {
    std::vector<CheckedLine> lines;
    // Without the P0 to P1 loopback the result is empty, and the measurements need not hold any
    // port readings.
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
