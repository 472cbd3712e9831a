// The self-test on a card that stays open: the table as it goes, the JSON from the same lines.
#include "cli/selftest/RunSelfTestOnOpenCard.h"

#include "cli/selftest/MeasureAndJudge.h"
#include "cli/selftest/SelfTestJsonReport.h"
#include "cli/selftest/SelfTestTableReport.h"

#include <string_view>

std::optional<OpenCardSelfTest> RunSelfTestOnOpenCard(const Wiring& wiring,
                                                      const SelfTestOptions& options) {
    OpenCardSelfTest result;
    SelfTestTableReport table(options, [&result](std::string_view text) {
        result.table += text;
        return true;
    });
    const SelfTestOutcome outcome = MeasureAndJudge(wiring, options, table);
    if (!outcome.completed) {
        return std::nullopt;
    }
    table.End(0);
    // Judged once: the JSON says what the table says.
    SelfTestJsonReport json(options, [&result](std::string_view text) {
        result.json += text;
        return true;
    });
    json.Heading(SelfTestSteps(options.stepVolts));
    json.Lines(outcome.lines);
    json.End(0);
    result.lines = static_cast<int>(outcome.lines.size());
    for (const auto& line : outcome.lines) {
        if (!line.passed) {
            result.failures.push_back(TableLineWords(line));
        }
    }
    return result;
}
