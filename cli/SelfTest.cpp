// The self-test: drives and measures, judges, and reports each part as soon as it is judged.
#include "cli/SelfTest.h"

#include "cli/Complain.h"
#include "cli/ExitStatus.h"
#include "cli/OpenCard.h"
#include "cli/OutputFile.h"
#include "cli/SelfTestMeasure.h"
#include "cli/SelfTestReport.h"
#include "cli/SignalName.h"
#include "device/Zentavo.h"
#include "support/EndingSignals.h"

#include <optional>
#include <string>
#include <string_view>

int RunSelfTest(const SelfTestOptions& options) {
    const std::optional<Wiring> wiring = WiringOrComplain(
        options.wiringPath, "selftest: the wiring file must be right before the card is tested");
    if (!wiring) {
        return exitUsage;
    }
    if (!OpenCard(options.card)) {
        return exitCardNotOpened;
    }
    OutputFile output;
    StreamedReport report(options, [&output](std::string_view text) { return output.Write(text); });
    SelfTestMeasurements measured;
    measured.steps = SelfTestSteps(options.stepVolts);
    // Each part of the report goes out as soon as it is judged; a stop or a failed write ends
    // the measuring, and the outputs are put back in either case.
    bool written = report.Heading(measured.steps);
    bool completed = written && MeasureAnalog(options, measured);
    written =
        written &&
        (!completed || report.Lines(JudgeAnalogLines(*wiring, measured, options.toleranceVolts)));
    completed = completed && written && (!wiring->p1ReadsP0 || MeasurePorts(options, measured));
    written = written && (!completed || report.Lines(JudgePortLines(*wiring, measured)));
    RestoreOutputs();
    CloseDevice();
    const int stopSignal = EndingSignal();
    if (!written) {
        return EndAfterOutputFailure(output, "");
    }
    // A stop that came while the outputs were put back and the card closed ends the program by
    // it too, after the full report: the caller asked to stop, whatever the report says.
    const bool stoppedEarly = !completed;
    if (!report.End(stoppedEarly ? stopSignal : 0)) {
        return EndAfterOutputFailure(output, "");
    }
    if (stopSignal != 0) {
        if (stoppedEarly) {
            Complain(std::string("selftest: stopped by ") + SignalName(stopSignal) +
                     " before every line was checked. " + restoredText);
        }
        DieBySignal(stopSignal);
    }
    return report.AllPassed() ? exitSuccess : exitSelfTestFailed;
}

std::optional<OpenCardSelfTest> RunSelfTestOnOpenCard(const Wiring& wiring,
                                                      const SelfTestOptions& options) {
    OpenCardSelfTest result;
    StreamedReport report(options, [&result](std::string_view text) {
        result.report += text;
        return true;
    });
    SelfTestMeasurements measured;
    measured.steps = SelfTestSteps(options.stepVolts);
    report.Heading(measured.steps);
    bool completed = MeasureAnalog(options, measured);
    if (completed) {
        report.Lines(JudgeAnalogLines(wiring, measured, options.toleranceVolts));
        completed = !wiring.p1ReadsP0 || MeasurePorts(options, measured);
    }
    if (completed) {
        report.Lines(JudgePortLines(wiring, measured));
    }
    RestoreOutputs();
    if (!completed) {
        return std::nullopt;
    }
    report.End(0);
    result.failedLines = report.FailedLines();
    return result;
}
