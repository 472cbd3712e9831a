// The error box that tells the user why the device could not be opened.
#pragma once

#include "device/Zentavo.h"

class QWidget;

// A modal error box with the German text for the outcome (for DeviceInUse naming the holder,
// DeviceHolderProcess); returns once the user has dismissed
// it. Shows nothing for OpenOutcome::Opened. With a panel, the box is that window's dialog: on
// top of it (once the panel is on the screen), centred on it, in its font.
void ShowOpenFailureBox(OpenOutcome outcome, QWidget* panel = nullptr);
