// The instrument's identity, as *IDN? gives it: maker, model, serial number, version.
#include "instrument/Instrument.h"

std::string InstrumentIdentity(const std::string& serial, const std::string& version) {
    // IEEE 488.2 writes 0 for an instrument without a serial number.
    return "Zentavo,ZentavoTest," + (serial.empty() ? std::string("0") : serial) + "," + version;
}
