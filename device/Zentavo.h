// The device connection: opens the card through the device library and closes it again.
#pragma once

#include <cstdint>
#include <string>

// What OpenDevice found. Whether an opened device is ready is IsDeviceReady's answer.
enum class OpenOutcome {
    Opened,
    // The hardware access driver did not load; the device was not initialised.
    DriverMissing,
    // The device initialisation was called and failed; it is still undone at the next open or
    // at program end.
    DeviceMissing,
    // The same, because another program holds the device, as the library says (ours do, with
    // ZentavoCardHolder; another library's refusal is DeviceMissing).
    DeviceInUse,
};

// True from the moment InitZentavoDevice has been called, whatever it returned, until
// DeInitZentavo has been called. False when the program starts.
bool DeviceOpened();

// Undoes an earlier connection, loads the driver and initialises the device. It tells no user:
// on a failure the caller says so before it does anything else.
OpenOutcome OpenDevice(std::uint16_t selector);
bool IsDeviceReady();
// After OpenDevice returned DeviceInUse: the process id of the program that holds the device,
// or -1 when the library could not tell; 0 otherwise.
int DeviceHolderProcess();
// While the device is open: its serial number, as the library tells it (ours do, with
// ZentavoCardSerial); empty when the library has none or can't tell.
std::string DeviceSerialNumber();
// Also runs by itself when the process ends normally (main returning or exit() from anywhere,
// a library's included), after everything that may still use the device.
void CloseDevice();
