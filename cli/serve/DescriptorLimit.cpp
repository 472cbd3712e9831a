// Raises the descriptor limit for serve's clients, because a server out of descriptors can't
// accept or open the card's files; what can't be raised is said at start, not found later.
#include "cli/serve/DescriptorLimit.h"

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>
#include <system_error>

namespace {

// Beside the clients: the card's state and trace files, the log, one more connection accepted
// only to be refused, and what the card library opens.
constexpr int descriptorReserve = 16;

int OpenDescriptors() {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        ++count;
    }
    return count;
}

} // namespace

DescriptorLimitPlan PlanDescriptorLimit(int maxClients, int openNow, DescriptorLimits limits) {
    const auto needed = static_cast<std::uint64_t>(openNow + maxClients + descriptorReserve);
    if (needed <= limits.soft) {
        return {limits.soft, {}};
    }
    if (needed <= limits.hard) {
        return {needed, {}};
    }
    const auto room = limits.hard > static_cast<std::uint64_t>(openNow + descriptorReserve)
                          ? limits.hard - static_cast<std::uint64_t>(openNow + descriptorReserve)
                          : 0;
    return {std::max(limits.soft, limits.hard),
            "the descriptor limit (ulimit -n) of " + std::to_string(limits.hard) +
                " is too low for --max-clients " + std::to_string(maxClients) + ", which needs " +
                std::to_string(needed) + "; about " + std::to_string(room) +
                " clients get in, the others wait until one leaves"};
}

std::string FitDescriptorLimit(int maxClients) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {};
    }
    const DescriptorLimitPlan plan =
        PlanDescriptorLimit(maxClients, OpenDescriptors(), {limit.rlim_cur, limit.rlim_max});
    if (plan.soft != limit.rlim_cur) {
        limit.rlim_cur = plan.soft;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return plan.problem;
}
