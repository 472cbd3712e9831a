// The ten exported functions of every card library, defined once over the library's Card.
//
// What every card does alike, whatever drives it:
//
//   call                          rule
//   enableDLLmessages_OstrelInit  1 when the card's driver is there
//   InitZentavoDevice             opens the card (closing one left open first); 1 on success
//   ZentavoCardHolder             after an InitZentavoDevice refused because another program
//                                 holds the card, that program's process id (-1: unknown); else 0
//   ZentavoCardSerial             after a successful InitZentavoDevice, the card's serial; else
//                                 0 and nothing written
//   IsZentavoInitialized          1 only between a successful InitZentavoDevice and DeInitZentavo,
//                                 while the card says it is ready
//   DeInitZentavo                 closes the card, if it was opened; always 1
//   GetUDC, GetADRefVoltage       the card's values, also before InitZentavoDevice
//   putDAVolt                     0, nothing written: before a successful InitZentavoDevice, an
//                                 output other than 1 and 2, a mode other than 1, NaN or infinite
//                                 volts; else volts beyond -10..10 V are clamped to the range
//   getADV                        NaN before a successful InitZentavoDevice; the mode is not read
//   SetDigitalPortP0              0, nothing written, before a successful InitZentavoDevice
//   GetDigitalPortP1              0 before a successful InitZentavoDevice
//   ZentavoHeldOutputs            0, nothing written, before a successful InitZentavoDevice, for
//                                 a null pointer, or when the card can't tell; else 1 with what
//                                 the outputs and P0 hold
//
// Calls are serialised: a program may call from several threads, and a card's state (its open
// device, its outputs, its trace) is only ever touched by one call at a time. The lock is
// recursive because the tests' recording fake lets a test run the event loop from inside a
// call, and the window's timer may then call again on the same thread.
//
// Every call is written to the trace once it has returned, stamped with the time it started,
// so a reading can be matched with the moment it was taken.
#include "contract/CardFacts.h"
#include "contract/CardHolder.h"
#include "contract/HeldOutputs.h"
#include "contract/CardSerial.h"
#include "contract/ZentavoLibrary.h"
#include "devicelib/Card.h"
#include "devicelib/trace/TraceRecorder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using namespace zentavo;

struct Library {
    std::unique_ptr<Card> card = MakeCard();
    TraceRecorder trace;
    bool opened = false;
    int holderProcess = 0;
};

std::recursive_mutex callLock;
// The holder exists from load on, so it is destroyed only after every static object of the
// program that might still call the card on its way out.
std::optional<Library> library;

// One call in progress: holds the lock, knows when it started, and traces the call at its end.
class Call {
public:
    Call() : m_hold(callLock), m_started(TimeSinceLoad()) {
        if (!library) {
            library.emplace();
        }
    }

    Card& TheCard() { return *library->card; }
    bool Opened() const { return library->opened; }
    void SetOpened(bool opened) { library->opened = opened; }
    int HolderProcess() const { return library->holderProcess; }
    void SetHolderProcess(int process) { library->holderProcess = process; }
    double StartedSeconds() const { return std::chrono::duration<double>(m_started).count(); }

    template <typename Result> Result Traced(TraceCall call, Result result) {
        TraceLine line{std::chrono::duration_cast<std::chrono::milliseconds>(m_started).count(),
                       std::move(call)};
        library->card->Called(line);
        library->trace.RecordAt(line.milliseconds, std::move(line.call));
        return result;
    }

private:
    std::lock_guard<std::recursive_mutex> m_hold;
    std::chrono::steady_clock::duration m_started;
};

template <typename Result> Result WithResult(Call& call, TraceCall traced, Result result) {
    traced.result = TraceNumber(result);
    return call.Traced(std::move(traced), result);
}

} // namespace

extern "C" {

int enableDLLmessages_OstrelInit(int showMessages) {
    Call call;
    const int result = call.TheCard().LoadDriver() ? 1 : 0;
    return WithResult(call, {"enableDLLmessages_OstrelInit", {TraceNumber(showMessages)}}, result);
}

int InitZentavoDevice(int selector) {
    Call call;
    if (call.Opened()) {
        call.TheCard().Close();
    }
    const bool opened = call.TheCard().Open(selector);
    call.SetOpened(opened);
    call.SetHolderProcess(opened ? 0 : call.TheCard().HolderProcess());
    return WithResult(call, {"InitZentavoDevice", {TraceNumber(selector)}}, opened ? 1 : 0);
}

int IsZentavoInitialized(void) {
    Call call;
    const int result = call.Opened() && call.TheCard().IsReady() ? 1 : 0;
    return WithResult(call, {"IsZentavoInitialized"}, result);
}

int DeInitZentavo(void) {
    Call call;
    if (call.Opened()) {
        call.TheCard().Close();
        call.SetOpened(false);
    }
    const int result = call.Traced({"DeInitZentavo"}, 1);
    // Closing the card is often the last thing before a signal ends the program.
    library->trace.SettleDropped();
    return result;
}

double GetUDC(void) {
    Call call;
    return WithResult(call, {"GetUDC"}, call.TheCard().SupplyVolts());
}

double GetADRefVoltage(void) {
    Call call;
    return WithResult(call, {"GetADRefVoltage"}, call.TheCard().ReferenceVolts());
}

int putDAVolt(int output, float volts, int mode) {
    Call call;
    const bool accepted = call.Opened() && output >= 1 && output <= analogOutputCount &&
                          mode == 1 && std::isfinite(volts);
    const bool written =
        accepted && call.TheCard().WriteOutput(
                        output, std::clamp<double>(volts, outputVoltsMin, outputVoltsMax));
    return call.Traced({"putDAVolt", {TraceNumber(output), TraceNumber(volts), TraceNumber(mode)}},
                       written ? 1 : 0);
}

double getADV(int mode, unsigned char channelCode) {
    Call call;
    const double volts = call.Opened()
                             ? call.TheCard().ReadInput(channelCode, call.StartedSeconds())
                             : std::numeric_limits<double>::quiet_NaN();
    return WithResult(call, {"getADV", {TraceNumber(mode), TraceChannelCode(channelCode)}}, volts);
}

unsigned char GetDigitalPortP1(void) {
    Call call;
    const unsigned char result = call.Opened() ? call.TheCard().ReadP1() : 0;
    return WithResult(call, {"GetDigitalPortP1"}, result);
}

int SetDigitalPortP0(unsigned char value) {
    Call call;
    const bool written = call.Opened() && call.TheCard().WriteP0(value);
    return call.Traced({"SetDigitalPortP0", {TraceNumber(value)}}, written ? 1 : 0);
}

int ZentavoHeldOutputs(float* output1Volts, float* output2Volts, unsigned char* portP0) {
    Call call;
    std::array<float, 2> volts{};
    std::uint8_t p0 = 0;
    const bool known = call.Opened() && output1Volts != nullptr && output2Volts != nullptr &&
                       portP0 != nullptr && call.TheCard().HeldOutputs(volts, p0);
    if (known) {
        *output1Volts = volts[0];
        *output2Volts = volts[1];
        *portP0 = p0;
    }
    return WithResult(call, {"ZentavoHeldOutputs"}, known ? 1 : 0);
}

int ZentavoCardHolder(void) {
    Call call;
    return call.HolderProcess();
}

int ZentavoCardSerial(char* buffer, int size) {
    Call call;
    const std::string serial = call.Opened() ? call.TheCard().SerialNumber() : std::string();
    const int length = static_cast<int>(serial.size());
    if (length > 0 && buffer != nullptr && size > length) {
        std::copy(serial.begin(), serial.end(), buffer);
        buffer[length] = '\0';
    }
    return length;
}

} // extern "C"
