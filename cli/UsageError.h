// A command line that can't be run, thrown by every subcommand's option parser.
#pragma once

#include <stdexcept>

// The text says what is wrong with the command line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
