// The measurements, as a DMM or a DAQ unit takes them: MEASure? in one go, or CONFigure and
// ROUTe:SCAN, then INITiate and FETCh? (READ? both).
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

std::vector<ScpiCommand> MeasurementCommands();
