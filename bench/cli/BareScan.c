/* The yardstick of zentavo-cli log: the same thirteen calls per scan in a bare C loop. */
#include "contract/ZentavoLibrary.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Usage: BareScan SCANS. Prints the scans per second of the loop alone. */
int main(int argc, char** argv) {
    const long scans = argc > 1 ? atol(argv[1]) : 100000;
    if (enableDLLmessages_OstrelInit(0) == 0 || InitZentavoDevice(0) == 0 ||
        IsZentavoInitialized() == 0) {
        fprintf(stderr, "BareScan: the card did not open\n");
        return 3;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    double sum = 0;
    unsigned ports = 0;
    for (long scan = 0; scan < scans; ++scan) {
        for (int channel = 0; channel < 12; ++channel) {
            sum += getADV(1, (unsigned char)(channel << 4 | channel));
        }
        ports += GetDigitalPortP1();
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    DeInitZentavo();
    const double seconds =
        (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    /* The sums keep the calls from being optimised away. */
    printf("%.0f scans/s (%g %u)\n", (double)scans / seconds, sum, ports);
    return 0;
}
