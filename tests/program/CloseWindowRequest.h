// Asks a window to close the way a window manager's close button does.
#pragma once

#include "XDisplay.h"

// Sends WM_DELETE_WINDOW to the window on $DISPLAY. xdotool's windowclose destroys the window
// instead, which is not how a user closes it. False when the display or window can't be reached.
bool RequestWindowClose(WindowId window);
