// Reads a device call trace for the shell scripts: prints its calls, or checks how it opens.
// Usage: zentavo_trace_calls TRACE
//          prints the trace without its time column, one call a line;
//        zentavo_trace_calls --start STARTUP_CALLS TRACE
//          checks that TRACE opens with the calls of STARTUP_CALLS (one a line, as printed
//          above) and, right after them, the first poll of a panel started on the simulated card.
// Fails, saying why on standard error, on a line that is no trace line or a check that fails.
#include "devicelib/trace/TraceLine.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The calls of a trace without their times; empty after saying which line is no trace line.
std::optional<std::vector<std::string>> ReadCalls(const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return std::nullopt;
    }
    std::vector<std::string> calls;
    int number = 0;
    for (std::string text; std::getline(file, text);) {
        ++number;
        const auto line = zentavo::ParseTraceLine(text);
        if (!line) {
            std::fprintf(stderr, "%s:%d: not a trace line: %s\n", path, number, text.c_str());
            return std::nullopt;
        }
        calls.push_back(line->call.Text());
    }
    return calls;
}

std::optional<std::vector<std::string>> ReadLines(const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string text; std::getline(file, text);)
        lines.push_back(text);
    return lines;
}

// The call at `index`, or a mark that shows the trace ended before it.
std::string CallAt(const std::vector<std::string>& calls, std::size_t index) {
    return index < calls.size() ? calls[index] : "(the trace ends)";
}

// The start-up calls, then one poll of the panel's first state: the twelve differential
// channels in order, output 1 (0 V) looped back to input 1, then port P1 reading back the 255
// written to P0.
bool CheckStart(const std::vector<std::string>& calls, const std::vector<std::string>& startup) {
    if (startup.empty()) {
        std::fprintf(stderr, "the start-up calls are empty\n");
        return false;
    }
    std::size_t index = 0;
    for (const std::string& expected : startup) {
        const std::string actual = CallAt(calls, index);
        if (actual != expected) {
            std::fprintf(stderr, "the start-up differs at call %zu: '%s', not '%s'\n", index + 1,
                         actual.c_str(), expected.c_str());
            return false;
        }
        ++index;
    }
    constexpr int differentialPairs = 12;
    for (int pair = 0; pair < differentialPairs; ++pair) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%X%X", pair, pair);
        const std::string prefix = std::string("getADV 1 ") + code + " = ";
        const std::string actual = CallAt(calls, index);
        const bool matches = pair == 0 ? actual == prefix + "0" : actual.starts_with(prefix);
        if (!matches) {
            std::fprintf(stderr, "the first poll differs at call %zu: '%s', not '%s%s'\n",
                         index + 1, actual.c_str(), prefix.c_str(), pair == 0 ? "0" : "...");
            return false;
        }
        ++index;
    }
    const std::string actual = CallAt(calls, index);
    if (actual != "GetDigitalPortP1 = 255") {
        std::fprintf(stderr, "the first poll ends with '%s', not 'GetDigitalPortP1 = 255'\n",
                     actual.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && !mode.starts_with("--")) {
        const auto calls = ReadCalls(argv[1]);
        if (!calls)
            return 1;
        for (const std::string& call : *calls)
            std::printf("%s\n", call.c_str());
        return 0;
    }
    if (argc == 4 && mode == "--start") {
        const auto startup = ReadLines(argv[2]);
        const auto calls = ReadCalls(argv[3]);
        return startup && calls && CheckStart(*calls, *startup) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s TRACE\n       %s --start STARTUP_CALLS TRACE\n", argv[0],
                 argv[0]);
    return 2;
}
