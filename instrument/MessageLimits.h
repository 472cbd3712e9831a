// How much one message may ask of the card, so that no client's line holds the card for long.
#pragma once

#include <cstddef>

// Every client's commands run one at a time, each message whole, so another client's *IDN?
// waits for the longest message under way; on a card whose converter takes 2 ms a reading, a
// 64 KiB line of (@1:12,1:12,...) would read for minutes. Twenty scans of all twelve inputs
// per message is far beyond what a script asks at once, and about half a second on that card.
constexpr std::size_t maxReadingsPerMessage = 240;

// A channel list longer than one message may read is refused where it is given (ROUTe:SCAN,
// CONFigure), not at each later READ?; lists of the two outputs are held to the same bound.
constexpr std::size_t maxChannelsPerList = maxReadingsPerMessage;
