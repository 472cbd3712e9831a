// Turns every signal that would end the program into a request to leave the event loop.
#pragma once

#include "support/EndingSignals.h"

// The program then ends the normal way, closing the device, instead of dying with the device
// left initialised. Covers each signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXCPU, the real-time signals and the rest), except the
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP): after one of those nothing
// in the process can be trusted to close anything. A signal that was ignored when the program
// started (nohup's SIGHUP, a script's background job's SIGINT) stays ignored, and one that
// already has a handler keeps it. Call once, after the application object exists.
void QuitEventLoopOnSignals();

// Whether the program is on its way out: one of those signals has come since
// QuitEventLoopOnSignals(), or EndSoon() was called. Safe to ask at any time, from any thread;
// a long handler asks it to end early, before the event loop can act on the request.
bool QuitSignalPending();

// Makes QuitSignalPending() true without a signal, for an end that is decided elsewhere (a
// broken display) while a long handler may be running. Safe from any thread.
void EndSoon();

// CoreDumpSignalCame() and DieBySignal() come from here too.
