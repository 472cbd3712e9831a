// The words the self-test's report gives a likely cause, exactly as the report has always shown.
#pragma once

#include "cli/selftest/LikelyCause.h"

#include <string>

// "open wire?", "short to A1 or B1?"; empty for Kind::None.
std::string LikelyCauseText(const LikelyCause& cause);
