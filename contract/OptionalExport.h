// How a function our card libraries add to the ten is declared, so a library without it still
// loads.
#pragma once

#include "contract/ZentavoLibrary.h"

// Not one of the ten: a card library from elsewhere lacks it, and must still load. The program
// refers to it weakly, so that its address is then null, and it asks the card as if the
// library had answered "can't tell".
#if defined(ZENTAVO_BUILDING_LIBRARY)
#define ZENTAVO_OPTIONAL_API ZENTAVO_API
#else
#define ZENTAVO_OPTIONAL_API __attribute__((weak))
#endif
