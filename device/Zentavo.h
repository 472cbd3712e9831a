// The device connection: opens the card through the device library and closes it again.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// True from the moment InitZentavoDevice has been called, whatever it returned, until
// DeInitZentavo has been called. False when the program starts.
extern bool DeviceOpened;

// Undoes an earlier connection, loads the driver and initialises the device. On either failure
// the user has seen (and dismissed) an error box when this returns false.
bool OpenDevice(std::uint16_t selector);
bool IsDeviceReady();
void CloseDevice();

// The two start-up failures as the user reads them: two lines joined by one carriage return.
extern const QString DriverMissingMessage;
extern const QString DeviceMissingMessage;

// Shows a modal error box and returns once it is dismissed. Tests replace it with a recorder;
// an empty function puts the real box back.
using ErrorBox = std::function<void(const QString& text)>;
void SetErrorBox(ErrorBox box);
