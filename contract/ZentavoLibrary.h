// The ten functions of the device library libZentavo.so, as this program calls them.
#pragma once

// Whatever provides these (the simulated device, a real card's library, the tests' recording
// fake) is bound by name when the program loads.
#if defined(ZENTAVO_BUILDING_LIBRARY)
#define ZENTAVO_API __attribute__((visibility("default")))
#else
#define ZENTAVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Loads the hardware access driver; the program always passes 0. Nonzero: the driver is loaded.
ZENTAVO_API int enableDLLmessages_OstrelInit(int showMessages);
// selector is a 16-bit device selector widened to int; nonzero: device found and initialised.
ZENTAVO_API int InitZentavoDevice(int selector);
ZENTAVO_API int IsZentavoInitialized(void);
ZENTAVO_API int DeInitZentavo(void);

// Supply voltage ("Vcc") and the converter's reference voltage, in volts.
ZENTAVO_API double GetUDC(void);
ZENTAVO_API double GetADRefVoltage(void);

// output is 1 or 2, volts -10 to 10; the program always passes 1 as the last argument.
ZENTAVO_API int putDAVolt(int output, float volts, int mode);
// mode is always 1; channelCode selects the input pins (see InputChannelCode).
ZENTAVO_API double getADV(int mode, unsigned char channelCode);

// Bit i is line Di.
ZENTAVO_API unsigned char GetDigitalPortP1(void);
ZENTAVO_API int SetDigitalPortP0(unsigned char value);

#ifdef __cplusplus
}
#endif
