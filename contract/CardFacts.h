// What the panel's card has, as every card library, the device module and its programs count it.
#pragma once

namespace zentavo {

// Analog outputs 1 and 2, each -10 V to +10 V.
constexpr int analogOutputCount = 2;
constexpr double outputVoltsMin = -10.0;
constexpr double outputVoltsMax = 10.0;

// The twelve analog inputs the panel reads, and the eight lines of each digital port.
constexpr int analogInputCount = 12;
constexpr int portLineCount = 8;

// A healthy card's supply and converter reference, as a card reports them unless set otherwise.
constexpr double nominalSupplyVolts = 5.0;
constexpr double nominalReferenceVolts = 2.5;

} // namespace zentavo
