// The self-test's report as one JSON object for test rigs, its lines written as they are judged.
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/SelfTestReport.h"

class SelfTestJsonReport : public SelfTestReport {
public:
    SelfTestJsonReport(const SelfTestOptions& options, Write write);

private:
    std::string HeadingText(const std::vector<OutputStep>& steps) const override;
    std::string LineText(const CheckedLine& line) const override;
    std::string EndText(int stopSignal) const override;

    const SelfTestOptions& m_options;
};
