// zentavo-cli: reads, logs and sets the card from a shell, and self-tests the card and its box.
#include "cli/CliOptions.h"
#include "cli/Complain.h"
#include "cli/ExitStatus.h"
#include "cli/LogCommand.h"
#include "cli/OpenCard.h"
#include "cli/OutputFile.h"
#include "cli/Scan.h"
#include "cli/selftest/SelfTestCommand.h"
#include "cli/serve/ServeCommand.h"
#include "common/EscapedText.h"
#include "common/ShortestFloatNumber.h"
#include "contract/ZentavoLibrary.h"
#include "device/Zentavo.h"
#include "common/WholeNumber.h"
#include "support/EndingSignals.h"
#include "support/StandardDescriptors.h"

#include <string>
#include <vector>

namespace {

// Runs one subcommand per call: main prepares descriptors and signals, picks the subcommand, and
// turns a bad command line into a message and exitUsage. RunRead and RunSet follow the same order:
// open the card, use it, close it, and only then print or end by a signal that came meanwhile.
// Help, version and readings go out through WriteOrComplain, whose result becomes the exit status.
int WriteOrComplain(const std::string& text) {
    OutputFile output;
    if (output.Write(text)) {
        return exitSuccess;
    }
    return EndAfterOutputFailure(output, "");
}

int RunRead(const ReadOptions& options) {
    if (!OpenCard(options.card)) {
        return exitCardNotOpened;
    }
    const Scan scan = ReadScan(options.mode, ScanStop::AfterReading);
    CloseDevice();
    // Looked at only after CloseDevice, so the card is not left open, and before the output, so a
    // scan cut short by a signal is not printed as a result.
    if (EndingSignal() != 0) {
        DieBySignal(EndingSignal());
    }
    switch (options.format) {
    case OutputFormat::Csv:
        return WriteOrComplain(ScanCsv(scan));
    case OutputFormat::Json:
        return WriteOrComplain(ScanJson(scan, options.mode));
    default:
        return WriteOrComplain(ScanTable(scan, options.mode));
    }
}

// Tries each setting that was given, even after another was refused, and collects the refusals to
// report them once the card is closed. Nothing is undone: if output 1 is taken and P0 refused,
// output 1 is not set back.
int RunSet(const SetOptions& options) {
    if (!OpenCard(options.card)) {
        return exitCardNotOpened;
    }
    std::vector<std::string> refused;
    // An option that was not given is skipped without a call; a return of 0 counts as a refusal.
    if (options.aout1 && putDAVolt(1, static_cast<float>(*options.aout1), 1) == 0) {
        refused.push_back("output 1 = " + zentavo::ShortestFloatNumber(*options.aout1) + " V");
    }
    if (options.aout2 && putDAVolt(2, static_cast<float>(*options.aout2), 1) == 0) {
        refused.push_back("output 2 = " + zentavo::ShortestFloatNumber(*options.aout2) + " V");
    }
    if (options.p0 && SetDigitalPortP0(*options.p0) == 0) {
        refused.push_back("P0 = " + std::to_string(*options.p0));
    }
    CloseDevice();
    for (const auto& setting : refused) {
        Complain("set: the card refused " + setting);
    }
    // Comes after the complaints, so refused settings are still reported when a signal ends the
    // program.
    if (EndingSignal() != 0) {
        DieBySignal(EndingSignal());
    }
    return refused.empty() ? exitSuccess : exitOutputFailed;
}

} // namespace

int main(int argc, char** argv) {
    // Goes before anything else is opened: a new descriptor gets the lowest free number, so with
    // standard output closed at start, a later open could land on 1 and receive the printed text.
    OpenClosedStandardDescriptors();
    // Waiting calls fail with EINTR at an ending signal, so an open of a FIFO or a write that
    // waits for a slow reader returns at once, and the card is closed before the program ends.
    CatchEndingSignals(InterruptedCalls::Fail);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        Complain("which subcommand? read, log, set, selftest or serve (zentavo-cli --help)");
        return exitUsage;
    }
    // A copy, because the erase below shifts the remaining arguments into the place front() refers
    // to.
    const std::string subcommand = arguments.front();
    arguments.erase(arguments.begin());
    if (subcommand == "--help" || subcommand == "-h" || subcommand == "help") {
        const std::string topic = arguments.empty() ? "" : arguments.front();
        const std::string help = HelpText(topic);
        if (help.empty()) {
            Complain("no subcommand " + zentavo::Quoted(topic) + " (zentavo-cli --help)");
            return exitUsage;
        }
        return WriteOrComplain(help);
    }
    if (subcommand == "--version") {
        return WriteOrComplain("zentavo-cli " ZENTAVO_VERSION "\n");
    }
    // An empty help text marks an unknown subcommand. The empty name is tested separately because
    // HelpText takes it as a request without a topic.
    if (HelpText(subcommand).empty() || subcommand.empty()) {
        // Quoted shows a control byte as \x1B: nothing typed reaches the terminal raw.
        Complain("unknown subcommand " + zentavo::Quoted(subcommand) +
                 ": read, log, set, selftest or serve (zentavo-cli --help)");
        return exitUsage;
    }
    if (AsksForHelp(subcommand, arguments)) {
        return WriteOrComplain(HelpText(subcommand));
    }
    // The options are parsed before the Run function they are passed to starts, so a UsageError
    // from a parser comes before RunRead or RunSet opens the card.
    try {
        if (subcommand == "read") {
            return RunRead(ParseReadOptions(arguments));
        }
        if (subcommand == "log") {
            return RunLog(ParseLogOptions(arguments));
        }
        if (subcommand == "set") {
            return RunSet(ParseSetOptions(arguments));
        }
        if (subcommand == "serve") {
            return RunServe(ParseServeOptions(arguments), ZENTAVO_VERSION);
        }
        // Reached by elimination: a subcommand that has a help text but no branch above would run
        // the self-test.
        return RunSelfTest(ParseSelfTestOptions(arguments));
    } catch (const UsageError& error) {
        Complain(subcommand + ": " + error.what() + " (zentavo-cli " + subcommand + " --help)");
        return exitUsage;
    }
}
