// Who holds the card when InitZentavoDevice refused it: the one function our card libraries add.
#pragma once

#include "contract/ZentavoLibrary.h"

// Not one of the ten: a card library from elsewhere lacks it, and must still load. The program
// refers to it weakly, so that its address is then null, and a refusal is a card not found.
#if defined(ZENTAVO_BUILDING_LIBRARY)
#define ZENTAVO_OPTIONAL_API ZENTAVO_API
#else
#define ZENTAVO_OPTIONAL_API __attribute__((weak))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// After an InitZentavoDevice that returned 0 because another program holds the card: that
// program's process id, or -1 when the library can't tell which; 0 after any other
// InitZentavoDevice, and before the first. Not traced: it asks about the call before.
ZENTAVO_OPTIONAL_API int ZentavoCardHolder(void);

#ifdef __cplusplus
}
#endif
