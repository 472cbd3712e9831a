// Opening the card for a subcommand, with the reason on standard error when it fails.
#pragma once

#include <cstdint>

// Opens the card through the device module (OpenDevice, then IsDeviceReady). On a failure it
// says on standard error whether the driver or the card failed, after whatever line the card
// library wrote itself (for a card another program holds, that line alone), and returns false;
// the device module still closes what was opened.
bool OpenCard(std::uint16_t card);
