// The panel's side of the ending signals: each one becomes a request to leave the event loop.
#pragma once

// The program then ends the normal way, closing the device, instead of dying with the device
// left initialised. Which signals count, and which are left alone, is support/EndingSignals.h's
// to say; here they are caught with waiting calls restarted, as Qt expects. Call once, after the
// application object exists.
void QuitEventLoopOnEndingSignals();

// Whether the program is on its way out: an ending signal has come since
// QuitEventLoopOnEndingSignals(), or EndSoon() was called. Safe to ask at any time, from any
// thread; a long handler asks it to end early, before the event loop can act on the request.
bool EndingUnderWay();

// Makes EndingUnderWay() true without a signal, for an end that is decided elsewhere (a broken
// display) while a long handler may be running. Safe from any thread.
void EndSoon();
