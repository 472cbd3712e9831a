/* The yardstick of zentavo-cli read: open the card, read twelve inputs and P1, print, close. */
#include "contract/ZentavoLibrary.h"

#include <stdio.h>

int main(void) {
    if (enableDLLmessages_OstrelInit(0) == 0 || InitZentavoDevice(0) == 0 ||
        IsZentavoInitialized() == 0) {
        fprintf(stderr, "BareRead: the card did not open\n");
        return 3;
    }
    for (int channel = 0; channel < 12; ++channel) {
        printf("%.3f\n", getADV(1, (unsigned char)(channel << 4 | channel)));
    }
    printf("%u\n", GetDigitalPortP1());
    DeInitZentavo();
    return 0;
}
