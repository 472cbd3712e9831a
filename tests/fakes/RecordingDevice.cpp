// The recording device library: the ten functions, answering from fake::Settings().
#include "RecordingDevice.h"

#include "device/ZentavoLibrary.h"
#include "devicelib/trace/TraceLine.h"

namespace fake {
namespace {

DeviceSettings settings;
std::vector<std::string> calls;

// The call as the trace shows it, without time and result.
void Record(const zentavo::TraceCall& call) {
    calls.push_back(call.Text());
    if (settings.onCall)
        settings.onCall(calls.back());
}

} // namespace

void Reset() {
    settings = DeviceSettings{};
    calls.clear();
}

DeviceSettings& Settings() {
    return settings;
}
const std::vector<std::string>& Calls() {
    return calls;
}
void ClearCalls() {
    calls.clear();
}

} // namespace fake

using fake::Record;
using zentavo::TraceChannelCode;
using zentavo::TraceNumber;

extern "C" {

int enableDLLmessages_OstrelInit(int showMessages) {
    Record({"enableDLLmessages_OstrelInit", {TraceNumber(showMessages)}});
    return fake::settings.driverResult;
}

int InitZentavoDevice(int selector) {
    Record({"InitZentavoDevice", {TraceNumber(selector)}});
    return fake::settings.initResult;
}

int IsZentavoInitialized(void) {
    Record({"IsZentavoInitialized"});
    return fake::settings.initializedResult;
}

int DeInitZentavo(void) {
    Record({"DeInitZentavo"});
    return 1;
}

double GetUDC(void) {
    Record({"GetUDC"});
    return fake::settings.supplyVolts;
}

double GetADRefVoltage(void) {
    Record({"GetADRefVoltage"});
    return fake::settings.referenceVolts;
}

int putDAVolt(int output, float volts, int mode) {
    Record({"putDAVolt", {TraceNumber(output), TraceNumber(volts), TraceNumber(mode)}});
    return 1;
}

double getADV(int mode, unsigned char channelCode) {
    Record({"getADV", {TraceNumber(mode), TraceChannelCode(channelCode)}});
    return fake::settings.reading ? fake::settings.reading(channelCode) : 0.0;
}

unsigned char GetDigitalPortP1(void) {
    Record({"GetDigitalPortP1"});
    return fake::settings.portP1;
}

int SetDigitalPortP0(unsigned char value) {
    Record({"SetDigitalPortP0", {TraceNumber(value)}});
    return 1;
}
}
