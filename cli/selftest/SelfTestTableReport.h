// The self-test's report as a table for people: PASS or FAIL, the finding and its likely cause.
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/SelfTestReport.h"

// A line's finding and likely cause, as the table writes them after PASS or FAIL: "A0 does not
// follow output 1: reads 0.000 V at every step: open wire?".
std::string TableLineWords(const CheckedLine& line);

class SelfTestTableReport : public SelfTestReport {
public:
    SelfTestTableReport(const SelfTestOptions& options, Write write);

private:
    std::string HeadingText(const std::vector<OutputStep>& steps) const override;
    std::string LineText(const CheckedLine& line) const override;
    std::string EndText(int stopSignal) const override;

    const SelfTestOptions& m_options;
};
