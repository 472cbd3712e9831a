// Makes room among the process's file descriptors for every client serve lets in.
#pragma once

#include <cstdint>
#include <string>

struct DescriptorLimits {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

// The soft limit to set for maxClients clients beside openNow descriptors, and the reason
// when even the hard limit is too low for them (then the soft one is raised to the hard one).
struct DescriptorLimitPlan {
    std::uint64_t soft = 0;
    std::string problem;
};

DescriptorLimitPlan PlanDescriptorLimit(int maxClients, int openNow, DescriptorLimits limits);

// Raises the process's soft limit as planned; the problem, if any, for the log.
std::string FitDescriptorLimit(int maxClients);
