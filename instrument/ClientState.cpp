// The status byte, summed up from a client's error queue and event status as IEEE 488.2 does.
#include "instrument/ClientState.h"

#include "instrument/StatusBits.h"

std::uint8_t ClientState::StatusByte() const {
    std::uint8_t status = 0;
    if (errors.Count() > 0) {
        status |= statusErrorAvailable;
    }
    if ((eventStatus & eventEnable) != 0) {
        status |= statusEventSummary;
    }
    if ((status & serviceEnable) != 0) {
        status |= statusRequestSummary;
    }
    return status;
}
