// The selftest subcommand: the wiring first, then the card, then the report as the test goes.
#include "cli/selftest/SelfTestCommand.h"

#include "cli/Complain.h"
#include "cli/ExitStatus.h"
#include "cli/OpenCard.h"
#include "cli/OutputFile.h"
#include "cli/SignalName.h"
#include "cli/selftest/MeasureAndJudge.h"
#include "cli/selftest/MeasureCard.h"
#include "cli/selftest/SelfTestJsonReport.h"
#include "cli/selftest/SelfTestTableReport.h"
#include "cli/selftest/Wiring.h"
#include "device/Zentavo.h"
#include "support/EndingSignals.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::unique_ptr<SelfTestReport> ReportInFormat(const SelfTestOptions& options,
                                               SelfTestReport::Write write) {
    if (options.format == OutputFormat::Json) {
        return std::make_unique<SelfTestJsonReport>(options, std::move(write));
    }
    return std::make_unique<SelfTestTableReport>(options, std::move(write));
}

} // namespace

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
    const std::unique_ptr<SelfTestReport> report =
        ReportInFormat(options, [&output](std::string_view text) { return output.Write(text); });
    const SelfTestOutcome outcome = MeasureAndJudge(*wiring, options, *report);
    CloseDevice();
    const int stopSignal = EndingSignal();
    if (!outcome.written) {
        return EndAfterOutputFailure(output, "");
    }
    // A stop that came while the outputs were put back and the card closed ends the program by
    // it too, after the full report: the caller asked to stop, whatever the report says.
    const bool stoppedEarly = !outcome.completed;
    if (!report->End(stoppedEarly ? stopSignal : 0)) {
        return EndAfterOutputFailure(output, "");
    }
    if (stopSignal != 0) {
        if (stoppedEarly) {
            Complain(std::string("selftest: stopped by ") + SignalName(stopSignal) +
                     " before every line was checked. " + restoredText);
        }
        DieBySignal(stopSignal);
    }
    return report->AllPassed() ? exitSuccess : exitSelfTestFailed;
}
