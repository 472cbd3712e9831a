// libFuzzer target: whatever a server sends, the network card's reply parser stays inside its
// buffers and gives either nothing or values that fit the question.
#include "devicelib/network/ScpiReply.h"

#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zentavo::network;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    // As the card reads a tick's reply: readings, then P1; and as it reads its greeting.
    for (std::size_t expected = 1; expected <= 3; ++expected) {
        if (const auto replies = SplitReplies(line, expected)) {
            if (replies->size() != expected) {
                __builtin_trap();
            }
            for (const auto reply : *replies) {
                if (reply.data() < line.data() ||
                    reply.data() + reply.size() > line.data() + size) {
                    __builtin_trap();
                }
            }
            if (const auto readings = ReplyReadings(replies->front(), 12)) {
                if (readings->size() != 12) {
                    __builtin_trap();
                }
            }
            if (const auto port = ReplyWholeNumber(replies->back(), 0, 255)) {
                if (*port < 0 || *port > 255) {
                    __builtin_trap();
                }
            }
            ReplySaysNoError(replies->back());
        }
    }
    if (const auto identity = ReplyIdentity(line)) {
        volatile std::size_t total = identity->maker.size() + identity->model.size() +
                                     identity->serial.size() + identity->version.size();
        if (total + 3 != size) {
            __builtin_trap();
        }
    }
    if (const auto reading = ReplyReading(line)) {
        volatile bool finite = std::isfinite(*reading);
        (void)finite;
    }
    return 0;
}
