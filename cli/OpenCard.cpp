// Opens the card and tells why it could not be opened.
#include "cli/OpenCard.h"

#include "cli/Complain.h"
#include "device/Zentavo.h"

#include <string>

bool OpenCard(std::uint16_t card) {
    const std::string name = "card " + std::to_string(card);
    switch (OpenDevice(card)) {
    case OpenOutcome::DriverMissing:
        Complain("the card's driver did not load (enableDLLmessages_OstrelInit failed)");
        return false;
    case OpenOutcome::DeviceMissing:
        Complain(name + " was not found (InitZentavoDevice " + std::to_string(card) + " failed)");
        return false;
    case OpenOutcome::DeviceInUse:
        // The card library's own line has said it, naming the holder: one true message.
        return false;
    case OpenOutcome::Opened:
        break;
    }
    if (!IsDeviceReady()) {
        Complain(name + " is not ready (IsZentavoInitialized is 0)");
        return false;
    }
    return true;
}
