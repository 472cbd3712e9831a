// The device connection, and its close at program end.
#include "device/Zentavo.h"

#include "contract/CardHolder.h"
#include "contract/ZentavoLibrary.h"

namespace {

bool deviceOpened = false;
int holderProcess = 0;

// The module's finalisation. As a static object it is destroyed on every normal process exit:
// after main has returned, so after the event loop, and also when a library calls exit() from
// inside the loop, as Qt does when the X connection breaks. The device library was loaded before
// this object was made, so its own objects outlive the close.
struct CloseDeviceAtExit {
    CloseDeviceAtExit() { deviceOpened = false; }
    ~CloseDeviceAtExit() { CloseDevice(); }
    CloseDeviceAtExit(const CloseDeviceAtExit&) = delete;
    CloseDeviceAtExit& operator=(const CloseDeviceAtExit&) = delete;
};

const CloseDeviceAtExit closeDeviceAtExit;

} // namespace

bool DeviceOpened() {
    return deviceOpened;
}

OpenOutcome OpenDevice(std::uint16_t selector) {
    CloseDevice();
    holderProcess = 0;
    if (enableDLLmessages_OstrelInit(0) == 0)
        return OpenOutcome::DriverMissing;
    const int initialised = InitZentavoDevice(selector);
    deviceOpened = true;
    if (initialised != 0)
        return OpenOutcome::Opened;
    // Weak: null when the library lacks it.
    if (ZentavoCardHolder != nullptr)
        holderProcess = ZentavoCardHolder();
    return holderProcess != 0 ? OpenOutcome::DeviceInUse : OpenOutcome::DeviceMissing;
}

int DeviceHolderProcess() {
    return holderProcess;
}

bool IsDeviceReady() {
    return deviceOpened && IsZentavoInitialized() != 0;
}

void CloseDevice() {
    if (deviceOpened)
        DeInitZentavo();
    deviceOpened = false;
}
