// A signal's name as the command-line program's messages and reports write it.
#pragma once

// "SIGINT", "SIGTERM", "SIGUSR1", "SIGRTMIN+3", ...
const char* SignalName(int signalNumber);
