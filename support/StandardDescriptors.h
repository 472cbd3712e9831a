// Standard input, output and error kept open, so nothing the program opens later takes their place.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. A program started with one
// closed (`2>&-`, some launchers) would otherwise get its next file, socket or device there, and
// its messages or output would go into it: the X connection, a CSV file, the card. Called as the
// first thing in main; the card library opens nothing before its first call, and neither does
// anything else loaded before main.
void OpenClosedStandardDescriptors();

// Whether the descriptor (0, 1 or 2) was closed when OpenClosedStandardDescriptors ran: output
// asked for there has nowhere to go, and /dev/null would swallow it silently.
bool WasClosedAtStart(int fd);
