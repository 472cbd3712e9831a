// zentavo-cli selftest: the loopback self-test of a card and its box, from the command line.
#pragma once

#include "cli/CliOptions.h"

// Reads the wiring, opens the card, runs the self-test with its report on standard output,
// closes the card; the exit status (an ending signal ends the program by that signal, after
// the report's end and the card's close).
int RunSelfTest(const SelfTestOptions& options);
