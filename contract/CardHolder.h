// Who holds the card when InitZentavoDevice refused it: a function our card libraries add to the
// ten.
#pragma once

#include "contract/OptionalExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// After an InitZentavoDevice that returned 0 because another program holds the card: that
// program's process id, or -1 when the library can't tell which; 0 after any other
// InitZentavoDevice, and before the first. Not traced: it asks about the call before. With a
// library that lacks it, a refusal is a card not found.
ZENTAVO_OPTIONAL_API int ZentavoCardHolder(void);

#ifdef __cplusplus
}
#endif
