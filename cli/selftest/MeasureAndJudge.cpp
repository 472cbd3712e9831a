// Measures and judges part by part, so each part of the report goes out as soon as it is known.
#include "cli/selftest/MeasureAndJudge.h"

#include "cli/selftest/JudgeLines.h"
#include "cli/selftest/MeasureCard.h"

#include <utility>

SelfTestOutcome MeasureAndJudge(const Wiring& wiring, const SelfTestOptions& options,
                                SelfTestReport& report) {
    SelfTestMeasurements measured;
    measured.steps = SelfTestSteps(options.stepVolts);
    std::vector<CheckedLine> lines;
    // Judged lines join `lines` and go into the report; false when the write failed.
    const auto judged = [&](std::vector<CheckedLine> part) {
        lines.insert(lines.end(), part.begin(), part.end());
        return report.Lines(part);
    };
    bool written = report.Heading(measured.steps);
    bool completed = written && MeasureAnalog(options, measured);
    written = written &&
              (!completed || judged(JudgeAnalogLines(wiring, measured, options.toleranceVolts)));
    completed = completed && written && (!wiring.p1ReadsP0 || MeasurePorts(options, measured));
    written = written && (!completed || judged(JudgePortLines(wiring, measured)));
    RestoreOutputs();
    return {completed, written, std::move(lines)};
}
