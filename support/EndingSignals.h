// The signals whose default action ends the program, turned into a note so the card is closed
// first.
#pragma once

// Both programs end the same way: each signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, the real-time
// signals and the rest) only notes that it came, so the program closes the card and then ends.
// The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) are left alone: after
// one of those nothing in the process can be trusted to close anything. A signal that was
// ignored when the program started (nohup's SIGHUP, a script's background job's SIGINT) stays
// ignored, and one that already has a handler keeps it. A SIGPIPE or SIGXFSZ the kernel sends
// because one of the program's own writes failed is no request to end: the write fails with
// EPIPE or EFBIG instead. Plain POSIX, no Qt: the panel and the command-line program share it.
// Each program's side of it has a file of its own: the panel's event loop leaves at the note
// (support/EndingSignalsEventLoop.h), the command-line program's waits return at it
// (cli/EndingSignalsWaits.h). Both end by DieBySignal once the card is closed.

enum class InterruptedCalls {
    // A call that waits (a read, a write, an open of a FIFO) goes on after the signal.
    Restart,
    // It fails with EINTR, so the caller sees the note at once.
    Fail,
};

// Call once, early in main. Also makes the wake descriptor.
void CatchEndingSignals(InterruptedCalls calls);

// The first such signal that came, 0 while none has. Safe from any thread and from a signal
// handler.
int EndingSignal();

// The first that came whose default action writes a core dump (SIGQUIT, SIGXCPU, SIGXFSZ), or 0.
int CoreDumpSignalCame();

// Readable (never drained here) once a signal has come: a poll on it wakes at the signal, also
// one that came before the poll began. -1 before CatchEndingSignals or if it could not be made.
int EndingWakeDescriptor();

// Whether the signal was ignored when CatchEndingSignals ran.
bool IgnoredAtStart(int signalNumber);

// Ends the process by signalNumber's default action, as if it had never been handled (a shell
// sees status 128 + N); 128 + N as an exit status where the signal cannot end it.
[[noreturn]] void DieBySignal(int signalNumber);
