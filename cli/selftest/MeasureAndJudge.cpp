// Measures and judges part by part, so each part of the report goes out as soon as it is known.
#include "cli/selftest/MeasureAndJudge.h"

#include "cli/selftest/JudgeLines.h"
#include "cli/selftest/MeasureCard.h"

SelfTestOutcome MeasureAndJudge(const Wiring& wiring, const SelfTestOptions& options,
                                SelfTestReport& report) {
    SelfTestMeasurements measured;
    measured.steps = SelfTestSteps(options.stepVolts);
    bool written = report.Heading(measured.steps);
    bool completed = written && MeasureAnalog(options, measured);
    written = written && (!completed ||
                          report.Lines(JudgeAnalogLines(wiring, measured, options.toleranceVolts)));
    completed = completed && written && (!wiring.p1ReadsP0 || MeasurePorts(options, measured));
    written = written && (!completed || report.Lines(JudgePortLines(wiring, measured)));
    RestoreOutputs();
    return {completed, written};
}
