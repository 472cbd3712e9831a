// zentavo-cli serve: the card as a SCPI instrument on the network.
#pragma once

#include "cli/serve/ServeOptions.h"

// The server could not listen on an address it was given (or on none at all).
constexpr int exitCannotListen = 5;

// Listens, opens the card, serves until a stop signal, closes the card and ends by that
// signal; or the exit status of what went wrong before.
int RunServe(const ServeOptions& options, const std::string& version);
