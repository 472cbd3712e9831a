// The error box that tells the user why the device could not be opened.
#pragma once

#include "device/Zentavo.h"

// A modal error box with the German text for the outcome; returns once the user has dismissed
// it. Shows nothing for OpenOutcome::Opened.
void ShowOpenFailureBox(OpenOutcome outcome);
