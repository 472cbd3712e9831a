// Every subcommand's options in one table; serve's are read by cli/serve/ServeOptions.cpp with
// the same reader as the others'.
#include "cli/OptionTable.h"

#include <algorithm>
#include <cstddef>

namespace {

// Finds how a subcommand treats an option by going through a constant table from the top. A row
// answers only if its name is equal and the subcommand is one whole word of its list, so an option
// of other subcommands gives nullptr just as an unknown one does. The pointer returned refers to
// this table and stays valid for the whole run.
constexpr OptionRule optionRules[] = {
    {"--card", "read log set selftest serve", true},
    {"--single-ended", "read log", false},
    {"--box", "read log", true},
    {"--format", "read log selftest", true},
    {"--interval", "log", true},
    {"--count", "log", true},
    {"--duration", "log", true},
    {"--output", "log", true},
    {"--aout1", "set", true},
    {"--aout2", "set", true},
    {"--p0", "set", true},
    {"--line", "set", true, true},
    {"--wiring", "selftest serve", true},
    {"--tolerance", "selftest", true},
    {"--steps", "selftest", true},
    {"--settle", "selftest", true},
    {"--listen", "serve", true, true},
    {"--allow", "serve", true, true},
    {"--read-only", "serve", false},
    {"--max-clients", "serve", true},
    {"--idle-timeout", "serve", true},
    {"--serial", "serve", true},
    {"--http-port", "serve", true},
    {"--no-announce", "serve", false},
    {"--vxi11-port", "serve", true},
    {"--no-vxi11", "serve", false},
};

} // namespace

const OptionRule* FindOptionRule(std::string_view subcommand, std::string_view name) {
    for (const auto& rule : optionRules) {
        if (rule.name != name) {
            continue;
        }
        const std::string_view list = rule.subcommands;
        std::size_t start = 0;
        while (start <= list.size()) {
            // After the last word find gives npos, which min turns into the list's length. In
            // "read log" the words are 0 to 4 and 5 to 8; start then becomes 9, past the size of
            // 8, and the loop ends.
            const auto end = std::min(list.find(' ', start), list.size());
            if (list.substr(start, end - start) == subcommand) {
                return &rule;
            }
            start = end + 1;
        }
    }
    return nullptr;
}
