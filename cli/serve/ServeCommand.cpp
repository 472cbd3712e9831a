// Runs serve: everything that can be refused (options, wiring, addresses) is refused before
// the card is opened, and the card is closed on every way out after it was.
#include "cli/serve/ServeCommand.h"

#include "cli/CliOptions.h"
#include "cli/Complain.h"
#include "cli/ExitStatus.h"
#include "cli/OpenCard.h"
#include "cli/SignalName.h"
#include "cli/selftest/Wiring.h"
#include "instrument/CardCommands.h"
#include "instrument/Instrument.h"
#include "cli/serve/DeviceInstrumentCard.h"
#include "device/Zentavo.h"
#include "support/EndingSignals.h"
#include "transports/EventLoop.h"
#include "transports/Listeners.h"
#include "transports/RawSocketTransport.h"
#include "transports/SocketAddress.h"
#include "transports/vxi11/Vxi11Listeners.h"
#include "transports/vxi11/Vxi11Transport.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <poll.h>

namespace {

void Log(const std::string& text) {
    Complain("serve: " + text);
}

// The loopback addresses: nobody outside the machine reaches the card unless the user says so.
std::vector<SocketAddress> LoopbackAddresses() {
    return {*ParseSocketAddress("127.0.0.1", scpiPort), *ParseSocketAddress("::1", scpiPort)};
}

bool IsMissingAddressFamily(const std::string& problem) {
    // ::1 on a machine with IPv6 switched off.
    return problem == std::strerror(EADDRNOTAVAIL) || problem == std::strerror(EAFNOSUPPORT);
}

} // namespace

int RunServe(const ServeOptions& options, const std::string& version) {
    const std::optional<Wiring> wiring = WiringOrComplain(
        options.wiringPath,
        "serve: the wiring file for *TST? must be right before the card is opened");
    if (!wiring) {
        return exitUsage;
    }

    std::vector<std::string> problems;
    std::vector<OwnedDescriptor> listeners = ActivatedListeners(problems);
    for (const auto& problem : problems) {
        Log(problem);
    }
    const bool defaults = options.listen.empty() && listeners.empty();
    for (const auto& address : defaults ? LoopbackAddresses() : options.listen) {
        std::string problem;
        OwnedDescriptor listener = OpenListener(address, problem);
        const std::string where =
            SocketAddressText(reinterpret_cast<const sockaddr*>(&address.storage), address.length);
        if (listener.IsOpen()) {
            listeners.push_back(std::move(listener));
        } else if (defaults && IsMissingAddressFamily(problem)) {
            Log("not listening on " + where + ": " + problem);
        } else {
            Log("cannot listen on " + where + ": " + problem);
            return exitCannotListen;
        }
    }
    if (listeners.empty()) {
        Log("no address to listen on");
        return exitCannotListen;
    }

    Vxi11Listeners vxi11;
    if (options.vxi11) {
        std::vector<int> rawSockets;
        for (const auto& listener : listeners) {
            rawSockets.push_back(listener.Get());
        }
        std::string problem;
        vxi11 = OpenVxi11Listeners(rawSockets, options.vxi11Port, problem);
        if (vxi11.core.empty()) {
            Log("cannot listen for VXI-11 on " + problem);
            return exitCannotListen;
        }
    }

    if (!OpenCard(options.card)) {
        return exitCardNotOpened;
    }
    SelfTestOptions selfTest;
    selfTest.card = options.card;
    selfTest.wiringPath = options.wiringPath;
    DeviceInstrumentCard card(*wiring, selfTest, Log);
    Instrument instrument{card, InstrumentIdentity(version), options.readOnly};
    // The card starts as the panel starts it, so what the queries report is what it holds.
    if (const auto error = ResetOutputs(instrument); error.code != 0) {
        CloseDevice();
        Log(ScpiErrorReply(error) + "; card closed");
        return exitOutputFailed;
    }
    std::string addresses;
    for (const auto& listener : listeners) {
        addresses += (addresses.empty() ? "" : ", ") + LocalAddressText(listener.Get());
    }
    Log("card " + std::to_string(options.card) + " open, outputs at 0 V, P0 at 255; listening on " +
        addresses + (options.readOnly ? " (read-only)" : ""));

    // A stop signal sets the flag the loop asks between two messages, and makes the wake
    // descriptor readable, also one that came between that question and the wait, so the wait
    // ends too and no signal goes unnoticed.
    EventLoop loop([] { return EndingSignal() != 0; });
    if (const int wake = EndingWakeDescriptor(); wake >= 0) {
        loop.Watch(wake, POLLIN, [&loop](short) { loop.Stop(); });
    }
    int waitError = 0;
    try {
        RawSocketTransport rawSocket(loop, instrument, std::move(listeners), options.allow,
                                     RawSocketLimits{.maxClients = options.maxClients}, Log);
        std::optional<Vxi11Transport> vxi11Transport;
        if (options.vxi11) {
            vxi11Transport.emplace(loop, instrument, std::move(vxi11.core), std::move(vxi11.abort),
                                   vxi11.abortPort, options.allow,
                                   Vxi11Limits{.maxLinks = options.maxClients}, Log, true);
        }
        waitError = loop.Run();
    } catch (const std::exception& error) {
        CloseDevice();
        Log(std::string("stopped: ") + error.what() + "; card closed");
        return exitOutputFailed;
    }
    if (waitError != 0) {
        Log(std::string("poll failed: ") + std::strerror(waitError));
    }
    CloseDevice();
    const int signalNumber = EndingSignal();
    if (signalNumber == 0) {
        Log("stopped; card closed");
        return exitOutputFailed;
    }
    Log(std::string("stopped by ") + SignalName(signalNumber) + "; card closed");
    DieBySignal(signalNumber);
}
