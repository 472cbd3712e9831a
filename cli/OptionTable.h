// The one table of every subcommand's options: which subcommands take an option, and how.
#pragma once

#include <string_view>

// Parsing, the help pre-scan and the duplicate check go by it; the help texts, the man page and
// the completion are checked against the parser by the tests. A new subcommand is a new column
// of letters.
struct OptionRule {
    const char* name;
    // The subcommands, by name, separated by spaces.
    const char* subcommands;
    bool takesValue;
    // Given more than once, each one counts (--line); else a second one is refused.
    bool repeatable = false;
};

// The subcommand's rule for the option, or nullptr when the subcommand does not take it.
const OptionRule* FindOptionRule(std::string_view subcommand, std::string_view name);
