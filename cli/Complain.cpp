// Messages on standard error, each line in one piece.
#include "cli/Complain.h"

#include <cstdio>
#include <string>

void Complain(std::string_view text) {
    std::string line = "zentavo-cli: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}
