// The instrument's identity, as *IDN? gives it: maker, model, serial number, version.
#include "instrument/Instrument.h"

std::string InstrumentIdentity(const std::string& version) {
    // The card has no serial number the library could tell; IEEE 488.2 writes 0 then.
    return "Zentavo,ZentavoTest,0," + version;
}
