// The recording device library: the ten functions, answering from fake::Settings().
#include "RecordingDevice.h"

#include "device/ZentavoLibrary.h"

#include <charconv>
#include <cstdio>

namespace fake {
namespace {

DeviceSettings settings;
std::vector<std::string> calls;

std::string Text(float value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Hex(std::uint8_t code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", code);
    return buffer;
}

void Record(std::string line) {
    calls.push_back(std::move(line));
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

extern "C" {

int enableDLLmessages_OstrelInit(int showMessages) {
    Record("enableDLLmessages_OstrelInit " + std::to_string(showMessages));
    return fake::settings.driverResult;
}

int InitZentavoDevice(int selector) {
    Record("InitZentavoDevice " + std::to_string(selector));
    return fake::settings.initResult;
}

int IsZentavoInitialized(void) {
    Record("IsZentavoInitialized");
    return fake::settings.initializedResult;
}

int DeInitZentavo(void) {
    Record("DeInitZentavo");
    return 1;
}

double GetUDC(void) {
    Record("GetUDC");
    return fake::settings.supplyVolts;
}

double GetADRefVoltage(void) {
    Record("GetADRefVoltage");
    return fake::settings.referenceVolts;
}

int putDAVolt(int output, float volts, int mode) {
    Record("putDAVolt " + std::to_string(output) + " " + fake::Text(volts) + " " +
           std::to_string(mode));
    return 1;
}

double getADV(int mode, unsigned char channelCode) {
    Record("getADV " + std::to_string(mode) + " " + fake::Hex(channelCode));
    return fake::settings.reading ? fake::settings.reading(channelCode) : 0.0;
}

unsigned char GetDigitalPortP1(void) {
    Record("GetDigitalPortP1");
    return fake::settings.portP1;
}

int SetDigitalPortP0(unsigned char value) {
    Record("SetDigitalPortP0 " + std::to_string(value));
    return 1;
}
}
