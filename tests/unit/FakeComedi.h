// A comedi system of made-up boards for the comedi library's unit tests: subdevices as data,
// conversions answered from a table, every write and line setting recorded.
#pragma once

#include "devicelib/comedi/ComediDevice.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zentavo::comedi {

struct FakeSubdevice {
    int type = COMEDI_SUBD_UNUSED;
    unsigned flags = 0;
    int channels = 0;
    lsampl_t maxData = 65535;
    std::vector<comedi_range> ranges{{-10.0, 10.0, UNIT_volt}};
    // Raw readings by channel and reference; a missing one fails.
    std::map<std::pair<int, int>, lsampl_t> readings{};
    std::optional<comedi_polynomial_t> softCalibration{};
};

struct FakeBoard {
    std::vector<FakeSubdevice> subdevices;
    // What the board's digital subdevices hold, one word per subdevice.
    std::map<int, unsigned> lines{};
    // Every call that changes the board, as text: "write 1 0 0 0 32768", "config 2 3 1", ...
    // Readings too: "select 0 1 0 0", "settle 1000", "read 0 1 0 0 SETTLE_NS".
    std::vector<std::string> log{};
    // An open device holds the board's lock until it is closed; holder is whom it names, and
    // holderProcess that one's process id.
    bool locked = false;
    std::string holder{};
    int holderProcess = -1;
    // What the driver calls the board.
    std::string name = "fake_board";
};

class FakeComedi : public ComediSystem {
public:
    bool coreLoaded = true;
    std::map<std::string, FakeBoard> boards;
    // An open of a path not in boards fails with this errno (or the one given here).
    std::map<std::string, int> openErrors;

    bool CoreLoaded() const override { return coreLoaded; }
    OpenedDevice Open(const std::string& path) override;
};

// A typical multifunction card: 16 inputs (differential pairs), 2 outputs, 32 digital lines.
// inputReferences: which of SDF_GROUND, SDF_COMMON and SDF_DIFF its inputs offer, since cards
// differ there and the card must ask for a reference they have.
FakeBoard MultifunctionBoard(unsigned inputReferences = SDF_GROUND | SDF_DIFF);

} // namespace zentavo::comedi
