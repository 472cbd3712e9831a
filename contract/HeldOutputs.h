// What the card's outputs hold now: the second function our card libraries add to the ten.
#pragma once

#include "contract/OptionalExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The volts outputs 1 and 2 drive, as the card keeps them (single precision), and the byte on
// P0, whichever program set them last: 1 with the three written. 0, nothing written, before a
// successful InitZentavoDevice, for a null pointer, or when the card can't read its outputs back
// (the comedi card: a real card's converters only take values). Changes nothing on the card.
ZENTAVO_OPTIONAL_API int ZentavoHeldOutputs(float* output1Volts, float* output2Volts,
                                            unsigned char* portP0);

#ifdef __cplusplus
}
#endif
