// A libZentavo.so that lacks the one device function named by the LEAVE_OUT_<name> definition.
#include "device/ZentavoLibrary.h"

#include <cstdio>

namespace {

// A program that got as far as calling the library says so on standard error.
void Called(const char* function) {
    std::fprintf(stderr, "libZentavo: %s called\n", function);
}

} // namespace

#ifndef LEAVE_OUT_enableDLLmessages_OstrelInit
int enableDLLmessages_OstrelInit(int) {
    Called("enableDLLmessages_OstrelInit");
    return 1;
}
#endif
#ifndef LEAVE_OUT_InitZentavoDevice
int InitZentavoDevice(int) {
    Called("InitZentavoDevice");
    return 1;
}
#endif
#ifndef LEAVE_OUT_IsZentavoInitialized
int IsZentavoInitialized(void) {
    Called("IsZentavoInitialized");
    return 1;
}
#endif
#ifndef LEAVE_OUT_DeInitZentavo
int DeInitZentavo(void) {
    Called("DeInitZentavo");
    return 1;
}
#endif
#ifndef LEAVE_OUT_GetUDC
double GetUDC(void) {
    Called("GetUDC");
    return 5.0;
}
#endif
#ifndef LEAVE_OUT_GetADRefVoltage
double GetADRefVoltage(void) {
    Called("GetADRefVoltage");
    return 2.5;
}
#endif
#ifndef LEAVE_OUT_putDAVolt
int putDAVolt(int, float, int) {
    Called("putDAVolt");
    return 1;
}
#endif
#ifndef LEAVE_OUT_getADV
double getADV(int, unsigned char) {
    Called("getADV");
    return 0.0;
}
#endif
#ifndef LEAVE_OUT_GetDigitalPortP1
unsigned char GetDigitalPortP1(void) {
    Called("GetDigitalPortP1");
    return 0;
}
#endif
#ifndef LEAVE_OUT_SetDigitalPortP0
int SetDigitalPortP0(unsigned char) {
    Called("SetDigitalPortP0");
    return 1;
}
#endif
