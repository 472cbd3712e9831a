// The name the reports give an analog output.
#include "cli/selftest/AnalogOutput.h"

std::string OutputName(AnalogOutput output) {
    return "output " + std::to_string(OutputNumber(output));
}
