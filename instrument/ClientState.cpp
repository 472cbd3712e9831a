// The status byte, summed up from a client's error queue and status registers as IEEE 488.2 and
// SCPI do, and what a client's readings set in them.
#include "instrument/ClientState.h"

#include "instrument/StatusBits.h"

#include <algorithm>
#include <cmath>

void ClientState::NoteReadings(const std::vector<double>& volts) {
    const bool inDoubt =
        std::any_of(volts.begin(), volts.end(), [](double value) { return !std::isfinite(value); });
    if (inDoubt) {
        questionable.Occurs(questionableVoltage);
    } else {
        questionable.Ends(questionableVoltage);
    }
}

std::uint8_t ClientState::StatusByte() const {
    std::uint8_t status = 0;
    if (errors.Count() > 0) {
        status |= statusErrorAvailable;
    }
    if (questionable.Summary()) {
        status |= statusQuestionableSummary;
    }
    if ((eventStatus & eventEnable) != 0) {
        status |= statusEventSummary;
    }
    if (operation.Summary()) {
        status |= statusOperationSummary;
    }
    // Last: the request summary sums up every bit above, the event summary's included.
    if ((status & serviceEnable) != 0) {
        status |= statusRequestSummary;
    }
    return status;
}
