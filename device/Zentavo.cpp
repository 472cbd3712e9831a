// The device connection, and its close at program end.
#include "device/Zentavo.h"

#include "contract/CardHolder.h"
#include "contract/CardSerial.h"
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

std::string DeviceSerialNumber() {
    // Weak: null when the library lacks it.
    if (!deviceOpened || ZentavoCardSerial == nullptr)
        return {};
    const int length = ZentavoCardSerial(nullptr, 0);
    if (length <= 0)
        return {};
    std::string serial(static_cast<std::size_t>(length) + 1, '\0');
    // The length once more: a serial that changed between the two calls is not cut short.
    if (ZentavoCardSerial(serial.data(), length + 1) != length)
        return {};
    serial.resize(static_cast<std::size_t>(length));
    return serial;
}

bool IsDeviceReady() {
    return deviceOpened && IsZentavoInitialized() != 0;
}

void CloseDevice() {
    if (deviceOpened)
        DeInitZentavo();
    deviceOpened = false;
}
