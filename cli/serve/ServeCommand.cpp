// Runs serve: everything that can be refused (options, wiring, addresses) is refused before
// the card is opened, and the card is closed on every way out after it was.
#include "cli/serve/ServeCommand.h"

#include "cli/CliOptions.h"
#include "cli/ExitStatus.h"
#include "cli/OpenCard.h"
#include "cli/SignalName.h"
#include "cli/selftest/Wiring.h"
#include "common/ShortestFloatNumber.h"
#include "instrument/CardCommands.h"
#include "instrument/Instrument.h"
#include "cli/serve/DescriptorLimit.h"
#include "cli/serve/DeviceInstrumentCard.h"
#include "cli/serve/PageListeners.h"
#include "cli/serve/ServeAnnouncement.h"
#include "cli/serve/ServeSerial.h"
#include "device/Zentavo.h"
#include "cli/serve/StandardErrorLog.h"
#include "common/EscapedText.h"
#include "support/EndingSignals.h"
#include "transports/EventLoop.h"
#include "transports/Listeners.h"
#include "transports/LxiPageTransport.h"
#include "transports/MdnsAnnouncer.h"
#include "transports/RawSocketTransport.h"
#include "transports/SocketAddress.h"
#include "transports/vxi11/Vxi11Listeners.h"
#include "transports/vxi11/Vxi11Transport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <poll.h>

namespace {

// Bytes of one message in the log: whatever a message quotes, a line stays a line.
constexpr std::size_t maxLoggedBytes = 512;
// How long the last lines may wait for standard error before the process ends without them.
constexpr std::chrono::seconds lastLinesPatience{1};

// The loopback addresses: nobody outside the machine reaches the card unless the user says so.
std::vector<SocketAddress> LoopbackAddresses() {
    return {*ParseSocketAddress("127.0.0.1", scpiPort), *ParseSocketAddress("::1", scpiPort)};
}

bool IsMissingAddressFamily(const std::string& problem) {
    // ::1 on a machine with IPv6 switched off.
    return problem == std::strerror(EADDRNOTAVAIL) || problem == std::strerror(EAFNOSUPPORT);
}

std::string StartOutputsText(const Instrument& instrument) {
    if (!instrument.readOnly) {
        return "outputs at 0 V, P0 at 255";
    }
    const auto& volts = instrument.outputVolts;
    if (!volts[0] || !volts[1] || !instrument.portP0) {
        return "outputs left as they are, which the card can't tell";
    }
    return "outputs left as they are: " + zentavo::ShortestFloatNumber(*volts[0]) + " V and " +
           zentavo::ShortestFloatNumber(*volts[1]) + " V, P0 at " +
           std::to_string(*instrument.portP0);
}

} // namespace

int RunServe(const ServeOptions& options, const std::string& version) {
    // Lines as Complain writes them, but never waited for.
    StandardErrorLog standardError("zentavo-cli: serve: ");
    const auto logLine = [&standardError](const std::string& text) {
        standardError.Write(zentavo::EscapedText(text, maxLoggedBytes));
    };
    const std::optional<Wiring> wiring = WiringOrComplain(
        options.wiringPath,
        "serve: the wiring file for *TST? must be right before the card is opened");
    if (!wiring) {
        return exitUsage;
    }

    if (const std::string problem = FitDescriptorLimit(options.maxClients); !problem.empty()) {
        logLine(problem);
    }

    std::vector<std::string> problems;
    // Each way in that systemd passes no socket for is opened as without systemd.
    std::vector<OwnedDescriptor> listeners;
    std::vector<OwnedDescriptor> activatedVxi11;
    for (auto& activated : ActivatedListeners(problems)) {
        if (activated.name != vxi11SocketName) {
            listeners.push_back(std::move(activated.socket));
        } else if (options.vxi11) {
            activatedVxi11.push_back(std::move(activated.socket));
        } else {
            problems.push_back("descriptor " + std::to_string(activated.socket.Get()) +
                               " from systemd is for VXI-11, which --no-vxi11 leaves off; closed");
        }
    }
    for (const auto& problem : problems) {
        logLine(problem);
    }
    const bool defaults = options.listen.empty() && listeners.empty();
    const std::vector<SocketAddress> listenAddresses =
        defaults ? LoopbackAddresses() : options.listen;
    for (const auto& address : listenAddresses) {
        std::string problem;
        OwnedDescriptor listener =
            OpenListener(address, problem, ListenerFamilies(address, listenAddresses));
        const std::string where =
            SocketAddressText(reinterpret_cast<const sockaddr*>(&address.storage), address.length);
        if (listener.IsOpen()) {
            listeners.push_back(std::move(listener));
        } else if (defaults && IsMissingAddressFamily(problem)) {
            logLine("not listening on " + where + ": " + problem);
        } else {
            logLine("cannot listen on " + where + ": " + problem);
            return exitCannotListen;
        }
    }
    if (listeners.empty()) {
        logLine("no address to listen on");
        return exitCannotListen;
    }
    std::vector<SocketAddress> scpiAddresses;
    for (const auto& listener : listeners) {
        scpiAddresses.push_back(BoundAddress(listener.Get()));
    }
    std::vector<OwnedDescriptor> pageListeners;
    if (options.httpPort) {
        std::string problem;
        pageListeners = OpenPageListeners(scpiAddresses, *options.httpPort, problem);
        if (pageListeners.empty()) {
            logLine(problem);
            return exitCannotListen;
        }
    }
    ServedAddresses served{scpiAddresses, {}, {}};
    for (const auto& listener : pageListeners) {
        served.page.push_back(BoundAddress(listener.Get()));
    }

    Vxi11Listeners vxi11;
    if (options.vxi11) {
        std::vector<int> rawSockets;
        for (const auto& listener : listeners) {
            rawSockets.push_back(listener.Get());
        }
        std::string problem;
        vxi11 = activatedVxi11.empty()
                    ? OpenVxi11Listeners(rawSockets, options.vxi11Port, problem)
                    : Vxi11ListenersOnActivated(std::move(activatedVxi11), problem);
        for (const auto& listener : vxi11.core) {
            served.vxi11.push_back(BoundAddress(listener.Get()));
        }
        if (vxi11.core.empty()) {
            logLine("cannot listen for VXI-11 on " + problem);
            return exitCannotListen;
        }
    }

    // OpenCard complains straight to standard error: what was logged before comes first.
    standardError.Flush(lastLinesPatience);
    if (!OpenCard(options.card)) {
        return exitCardNotOpened;
    }
    SelfTestOptions selfTest;
    selfTest.card = options.card;
    selfTest.wiringPath = options.wiringPath;
    DeviceInstrumentCard card(*wiring, selfTest, logLine);
    const std::string serial =
        ServeSerialNumber(options.serial, DeviceSerialNumber(), HostName(), options.card);
    Instrument instrument{card, InstrumentIdentity(serial, version), options.readOnly};
    instrument.cardNumber = options.card;
    instrument.stopRequested = [] { return EndingSignal() != 0; };
    // A read-only server watches a bench that may be running: it changes nothing, at its start
    // either. Any other starts the card as the panel starts it, so what the queries report is
    // what it holds.
    if (options.readOnly) {
        TakeHeldOutputs(instrument);
    } else if (const auto error = ResetOutputs(instrument); error.code != 0) {
        CloseDevice();
        logLine(ScpiErrorReply(error) + "; card closed");
        return exitOutputFailed;
    }
    std::string addresses;
    for (const auto& listener : listeners) {
        addresses += (addresses.empty() ? "" : ", ") + LocalAddressText(listener.Get()) +
                     (TakesIpv4AndIpv6(listener.Get()) ? " (IPv4 and IPv6)" : "");
    }
    logLine("card " + std::to_string(options.card) + " (serial " + serial + ") open, " +
        StartOutputsText(instrument) + "; listening on " + addresses +
        (options.readOnly ? " (read-only)" : ""));
    if (!pageListeners.empty()) {
        std::string pages;
        for (const auto& listener : pageListeners) {
            pages +=
                (pages.empty() ? "" : ", ") + ("http://" + LocalAddressText(listener.Get()) + "/");
        }
        logLine("identification page on " + pages);
    }

    // A stop signal sets the flag the loop asks between two messages, and makes the wake
    // descriptor readable, also one that came between that question and the wait, so the wait
    // ends too and no signal goes unnoticed.
    EventLoop loop([] { return EndingSignal() != 0; });
    if (const int wake = EndingWakeDescriptor(); wake >= 0) {
        loop.Watch(wake, POLLIN, [&loop](short) { loop.Stop(); });
    }
    int waitError = 0;
    try {
        RawSocketTransport rawSocket(
            loop, instrument, std::move(listeners), options.allow,
            RawSocketLimits{.maxClients = options.maxClients,
                            .idleTimeout = std::chrono::seconds(options.idleTimeoutSeconds)},
            logLine);
        // Before the page, which names VXI-11's resource as its registration left it.
        std::optional<Vxi11Transport> vxi11Transport;
        if (options.vxi11) {
            vxi11Transport.emplace(loop, instrument, std::move(vxi11.core), std::move(vxi11.abort),
                                   vxi11.abortPort, options.allow,
                                   Vxi11Limits{.maxLinks = options.maxClients}, logLine, true);
        }
        std::optional<LxiPageTransport> page;
        if (!pageListeners.empty()) {
            const Vxi11Reach reach{served.vxi11,
                                   vxi11Transport && vxi11Transport->Registered()};
            page.emplace(loop, instrument, std::move(pageListeners), options.allow, scpiAddresses,
                         reach, LxiPageLimits{}, logLine);
        }
        // Last, so that what it announces already listens, and withdrawn first.
        std::optional<MdnsAnnouncer> announcer;
        if (options.announce) {
            announcer.emplace(
                loop, ServeAnnouncement(instrument.identity, HostName(), options.card, served),
                logLine);
        }
        waitError = loop.Run();
    } catch (const std::exception& error) {
        CloseDevice();
        logLine(std::string("stopped: ") + error.what() + "; card closed");
        return exitOutputFailed;
    }
    if (waitError != 0) {
        logLine(std::string("poll failed: ") + std::strerror(waitError));
    }
    CloseDevice();
    const int signalNumber = EndingSignal();
    if (signalNumber == 0) {
        logLine("stopped; card closed");
        return exitOutputFailed;
    }
    logLine(std::string("stopped by ") + SignalName(signalNumber) + "; card closed");
    standardError.Flush(lastLinesPatience);
    DieBySignal(signalNumber);
}
