// Numbers in replies: the shortest form that reads back, and SCPI's stand-ins for NaN and infinity.
#pragma once

#include <string>
#include <vector>

// "2.5", "-0.001", "1e-05"; NaN "9.91E+37", infinity "9.9E+37" and "-9.9E+37".
std::string ScpiNumber(double value);

// Several, comma-separated, as a query of several channels answers: "1.5,-0.25,9.91E+37".
std::string ScpiNumbers(const std::vector<double>& values);
