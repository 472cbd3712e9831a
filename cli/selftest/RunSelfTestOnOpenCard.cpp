// The self-test on a card that stays open: its table report gathered into one text.
#include "cli/selftest/RunSelfTestOnOpenCard.h"

#include "cli/selftest/MeasureAndJudge.h"
#include "cli/selftest/SelfTestTableReport.h"

#include <string_view>

std::optional<OpenCardSelfTest> RunSelfTestOnOpenCard(const Wiring& wiring,
                                                      const SelfTestOptions& options) {
    OpenCardSelfTest result;
    SelfTestTableReport report(options, [&result](std::string_view text) {
        result.report += text;
        return true;
    });
    if (!MeasureAndJudge(wiring, options, report).completed) {
        return std::nullopt;
    }
    report.End(0);
    result.failedLines = report.FailedLines();
    return result;
}
