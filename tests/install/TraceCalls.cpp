// Prints a device call trace without its time column, one call a line, for shell scripts.
// Usage: zentavo_trace_calls TRACE. Fails, naming the line, on a line that is no trace line.
#include "devicelib/trace/TraceLine.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TRACE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    int number = 0;
    for (std::string text; std::getline(file, text);) {
        ++number;
        const auto line = zentavo::ParseTraceLine(text);
        if (!line) {
            std::fprintf(stderr, "%s:%d: not a trace line: %s\n", argv[1], number, text.c_str());
            return 1;
        }
        std::printf("%s\n", line->call.Text().c_str());
    }
    return 0;
}
