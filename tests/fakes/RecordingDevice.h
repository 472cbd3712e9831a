// A device library for tests: records every call as one line of text and answers from settings.
#pragma once

#include "contract/CardFacts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

struct DeviceSettings {
    int driverResult = 1;      // enableDLLmessages_OstrelInit
    int initResult = 1;        // InitZentavoDevice
    int initializedResult = 1; // IsZentavoInitialized
    // After a failed InitZentavoDevice: the program holding the card (ZentavoCardHolder).
    int holderProcess = 0;
    double supplyVolts = zentavo::nominalSupplyVolts;
    double referenceVolts = zentavo::nominalReferenceVolts;
    std::uint8_t portP1 = 0;
    // The reading for a channel code; 0 V when unset.
    std::function<double(std::uint8_t code)> reading;
    // Runs inside each call, after it is recorded: lets a test look at the window mid-call.
    std::function<void(const std::string& call)> onCall;
};

// Clears the recorded calls and puts the settings back to a healthy device.
void Reset();
DeviceSettings& Settings();

// One line per call, as the device trace writes the call without its time and result
// ("putDAVolt 1 -10 1", "getADV 1 0xF0").
const std::vector<std::string>& Calls();
void ClearCalls();

} // namespace fake
