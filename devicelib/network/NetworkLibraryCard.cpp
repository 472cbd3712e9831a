// The network card behind libZentavo.so.1: a card in another machine, reached through its serve.
//
//   call                          over the network
//   enableDLLmessages_OstrelInit  1: nothing to load
//   InitZentavoDevice             refuses a configuration with a mistake; connects to the
//                                 server of that card number (network.conf), checks *IDN? and
//                                 that it serves that card; 1 on success, else 0 and one line
//                                 naming the address and why
//   IsZentavoInitialized          SYST:CARD:PRES? of the server's card
//   DeInitZentavo                 ends this program's link, never the server's card
//   GetUDC, GetADRefVoltage       SYST:CARD:SUPP? and REF?; NaN without a link
//   putDAVolt                     SOUR:VOLT with the float's shortest text; refused on a
//                                 read-only link without asking
//   getADV                        SYST:CARD:INP? with the very channel code, read ahead
//   SetDigitalPortP0              SOUR:DIG:DATA
//   GetDigitalPortP1              DIG:DATA?, read ahead with the inputs
//
// Every message goes to standard error as one line starting "zentavo network card: ".
#include "devicelib/Card.h"
#include "devicelib/network/NetworkCard.h"

namespace zentavo {

std::unique_ptr<Card> MakeCard() {
    return std::make_unique<network::NetworkCard>(network::LoadNetworkConfig());
}

} // namespace zentavo
