// The card's serial number, so that two cards on one network or one machine can be told apart.
#pragma once

#include "contract/OptionalExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// After a successful InitZentavoDevice: the card's serial number, the same on every start and
// different for every card of the machine, written into buffer with its terminating NUL when
// size leaves room for it. Returns the serial's length without the NUL (as snprintf does, so a
// caller may ask again with a larger buffer), or 0 when the card is not open or has none. Only
// letters, digits, '-', '_' and '.': it stands in *IDN?'s reply, mDNS TXT records and XML as it
// is. Optional, like ZentavoCardHolder: a library from elsewhere lacks it. Not traced.
ZENTAVO_OPTIONAL_API int ZentavoCardSerial(char* buffer, int size);

#ifdef __cplusplus
}
#endif
