// zentavo-cli log: one row per scan on a fixed schedule, each row written whole.
#pragma once

#include "cli/CliOptions.h"

// Logs until the count or duration is reached, an ending signal comes or the output fails; the
// exit status (an ending signal ends the program by that signal, after the card is closed).
int RunLog(const LogOptions& options);
