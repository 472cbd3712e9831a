// libZentavo.so on comedi: the ten device library functions, on a card the kernel's comedi drives.
//
//   call                          on comedi
//   enableDLLmessages_OstrelInit  1 when the comedi core is loaded (/proc/comedi)
//   InitZentavoDevice             opens /dev/comedi<selector> (or `device`), finds the subdevices,
//                                 sets the ports' line directions; 1 on success
//   IsZentavoInitialized          1 while the device is open
//   DeInitZentavo                 closes it
//   GetUDC, GetADRefVoltage       the configured `vcc` and `vref`; comedi knows neither
//   putDAVolt                     the output's channel, clamped to its range, one conversion
//   getADV                        the pins' channels: one pin against ground, or A minus B
//   SetDigitalPortP0              comedi_dio_bitfield2 on P0's eight lines
//   GetDigitalPortP1              comedi_dio_bitfield2 on P1's eight lines
//
// Every refusal goes to standard error as one line starting "zentavo-comedi: ".
#include "device/ZentavoLibrary.h"
#include "devicelib/comedi/ComediCard.h"
#include "devicelib/comedi/LibComedi.h"
#include "devicelib/config/KeyValueFile.h"
#include "devicelib/trace/TraceRecorder.h"

#include <cstdio>
#include <optional>

namespace {

using namespace zentavo;
using namespace zentavo::comedi;

void Complain(const std::string& message) {
    std::fprintf(stderr, "zentavo-comedi: %s\n", message.c_str());
}

ComediConfig LoadConfig() {
    const char* configured = ConfigPathFromEnvironment("ZENTAVO_COMEDI_CONFIG");
    // Messages from the file already say which file and line.
    const auto report = [](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
    };
    return ReadComediConfig(configured != nullptr ? configured : defaultConfigPath,
                            configured != nullptr, report);
}

struct Library {
    ComediConfig config = LoadConfig();
    LibComedi system;
    ComediCard card{system, config};
    TraceRecorder trace;
};

// Made at the first call, so a program may still set the environment before; the holder
// exists from load on, so it outlives every static object that might call on its way out.
std::optional<Library> library;

Library& TheLibrary() {
    if (!library) {
        library.emplace();
    }
    return *library;
}

} // namespace

extern "C" {

int enableDLLmessages_OstrelInit(int showMessages) {
    auto& lib = TheLibrary();
    const auto problem = lib.card.CoreProblem();
    if (problem) {
        Complain(*problem);
    }
    const int result = problem ? 0 : 1;
    lib.trace.Record(
        {"enableDLLmessages_OstrelInit", {TraceNumber(showMessages)}, TraceNumber(result)});
    return result;
}

int InitZentavoDevice(int selector) {
    auto& lib = TheLibrary();
    const auto problem = lib.card.Open(selector);
    if (problem) {
        Complain(*problem);
    }
    for (const auto& note : lib.card.Notes()) {
        Complain(note);
    }
    const int result = problem ? 0 : 1;
    lib.trace.Record({"InitZentavoDevice", {TraceNumber(selector)}, TraceNumber(result)});
    return result;
}

int IsZentavoInitialized(void) {
    auto& lib = TheLibrary();
    const int result = lib.card.IsOpen() ? 1 : 0;
    lib.trace.Record({"IsZentavoInitialized", {}, TraceNumber(result)});
    return result;
}

int DeInitZentavo(void) {
    auto& lib = TheLibrary();
    lib.card.Close();
    lib.trace.Record({"DeInitZentavo", {}});
    return 1;
}

double GetUDC(void) {
    auto& lib = TheLibrary();
    lib.trace.Record({"GetUDC", {}, TraceNumber(lib.config.vcc)});
    return lib.config.vcc;
}

double GetADRefVoltage(void) {
    auto& lib = TheLibrary();
    lib.trace.Record({"GetADRefVoltage", {}, TraceNumber(lib.config.vref)});
    return lib.config.vref;
}

int putDAVolt(int output, float volts, int mode) {
    auto& lib = TheLibrary();
    lib.trace.Record({"putDAVolt", {TraceNumber(output), TraceNumber(volts), TraceNumber(mode)}});
    return lib.card.WriteOutput(output, volts) ? 1 : 0;
}

double getADV(int mode, unsigned char channelCode) {
    auto& lib = TheLibrary();
    const std::int64_t milliseconds = MillisecondsSinceLoad();
    const double volts = lib.card.ReadInput(channelCode);
    lib.trace.RecordAt(
        milliseconds,
        {"getADV", {TraceNumber(mode), TraceChannelCode(channelCode)}, TraceNumber(volts)});
    return volts;
}

unsigned char GetDigitalPortP1(void) {
    auto& lib = TheLibrary();
    const unsigned char result = lib.card.ReadP1();
    lib.trace.Record({"GetDigitalPortP1", {}, TraceNumber(result)});
    return result;
}

int SetDigitalPortP0(unsigned char value) {
    auto& lib = TheLibrary();
    lib.trace.Record({"SetDigitalPortP0", {TraceNumber(value)}});
    return lib.card.WriteP0(value) ? 1 : 0;
}

} // extern "C"
