// The made-up comedi boards: each call answers from the board's data or records what it did.
#include "FakeComedi.h"

#include <cerrno>

namespace zentavo::comedi {

namespace {

// Plays an opened comedi device for tests, answering from a FakeBoard held elsewhere.
// FakeComedi::Open() finds the board by its path and hands out a device with a reference to it, so
// log entries, line states and the lock stay on the board, where the test and later devices see
// them. The board therefore has to outlive its devices. Type, flags and channel count have an
// answer for a subdevice that does not exist; an unchecked lookup through Sub() throws
// std::out_of_range.
class FakeDevice : public ComediDevice {
public:
    explicit FakeDevice(FakeBoard& board) : m_board(board) {}
    ~FakeDevice() override {
        // Only the device that took the lock gives it back. One whose Lock() was refused must not
        // free the board while the holder is still open.
        if (m_locked) {
            m_board.locked = false;
        }
    }
    // A copy would carry m_locked along, and whichever of the two was destroyed first would unlock
    // the board under the other.
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    std::string BoardName() const override { return m_board.name; }
    int SubdeviceCount() const override { return static_cast<int>(m_board.subdevices.size()); }
    int SubdeviceType(int subdevice) const override {
        return Exists(subdevice) ? Sub(subdevice).type : -1;
    }
    unsigned SubdeviceFlags(int subdevice) const override {
        return Exists(subdevice) ? Sub(subdevice).flags : 0;
    }
    int ChannelCount(int subdevice) const override {
        return Exists(subdevice) ? Sub(subdevice).channels : -1;
    }
    lsampl_t MaxData(int subdevice, int) const override { return Sub(subdevice).maxData; }
    std::vector<comedi_range> Ranges(int subdevice, int) const override {
        return Sub(subdevice).ranges;
    }
    std::optional<comedi_polynomial_t> SoftCalibration(int subdevice, int, int,
                                                       comedi_conversion_direction) const override {
        return Sub(subdevice).softCalibration;
    }
    bool Read(int subdevice, int channel, int range, int aref, unsigned settleNs,
              lsampl_t& data) override {
        // Logged before the checks below, so a refused read leaves its entry too.
        m_board.log.push_back("read " + Numbers({subdevice, channel, range, aref}) + " " +
                              std::to_string(settleNs));
        // As the comedi core refuses such a wait instruction.
        if (settleNs >= kernelWaitLimitNs) {
            m_lastError = "Invalid argument";
            return false;
        }
        // The range takes no part in the lookup: one reading answers for its channel and reference
        // on all ranges.
        const auto& readings = Sub(subdevice).readings;
        const auto found = readings.find({channel, aref});
        if (found == readings.end()) {
            m_lastError = "no reading on the fake board";
            return false;
        }
        data = found->second;
        return true;
    }
    bool Select(int subdevice, int channel, int range, int aref) override {
        m_board.log.push_back("select " + Numbers({subdevice, channel, range, aref}));
        return true;
    }
    void Settle(unsigned microseconds) override {
        m_board.log.push_back("settle " + std::to_string(microseconds));
    }
    std::string LastError() const override { return m_lastError; }
    int Lock() override {
        // The board's flag does not say who set it, so a second Lock() on the same device is
        // refused as well.
        if (m_board.locked) {
            return EWOULDBLOCK;
        }
        // The board's flag turns other devices away; the device's own tells the destructor that
        // the lock is its to release.
        m_board.locked = m_locked = true;
        return 0;
    }
    std::string LockHolder() const override { return m_board.holder; }
    int LockHolderProcess() const override { return m_board.holderProcess; }
    bool Write(int subdevice, int channel, int range, int aref, lsampl_t data) override {
        m_board.log.push_back("write " + Numbers({subdevice, channel, range, aref}) + " " +
                              std::to_string(data));
        return true;
    }
    bool ConfigureLine(int subdevice, int line, int direction) override {
        m_board.log.push_back("config " + Numbers({subdevice, line, direction}));
        return Sub(subdevice).type == COMEDI_SUBD_DIO;
    }
    bool Bitfield(int subdevice, unsigned firstLine, unsigned writeMask, unsigned& bits) override {
        // The first access to a subdevice creates its word with all lines at 0.
        unsigned& word = m_board.lines[subdevice];
        // A mask of 0 only reads, which changes nothing on the board and stays out of the log.
        if (writeMask != 0) {
            m_board.log.push_back("bitfield " +
                                  Numbers({subdevice, static_cast<int>(firstLine),
                                           static_cast<int>(writeMask), static_cast<int>(bits)}));
        }
        word = (word & ~(writeMask << firstLine)) | ((bits & writeMask) << firstLine);
        bits = word >> firstLine;
        return true;
    }

private:
    bool Exists(int subdevice) const { return subdevice >= 0 && subdevice < SubdeviceCount(); }
    const FakeSubdevice& Sub(int subdevice) const {
        return m_board.subdevices.at(static_cast<std::size_t>(subdevice));
    }
    static std::string Numbers(std::initializer_list<int> numbers) {
        std::string text;
        for (const int number : numbers) {
            text += (text.empty() ? "" : " ") + std::to_string(number);
        }
        return text;
    }

    FakeBoard& m_board;
    bool m_locked = false;
    std::string m_lastError;
};

} // namespace

OpenedDevice FakeComedi::Open(const std::string& path) {
    // Looked up first, so a test can make a board that is present fail to open.
    if (const auto error = openErrors.find(path); error != openErrors.end()) {
        return {nullptr, error->second};
    }
    const auto board = boards.find(path);
    if (board == boards.end()) {
        return {nullptr, ENOENT};
    }
    // A std::map leaves its elements in place when others are added, so the device's reference
    // holds until this board is erased.
    return {std::make_unique<FakeDevice>(board->second), 0};
}

FakeBoard MultifunctionBoard(unsigned inputReferences) {
    const std::vector<comedi_range> inputRanges{
        {-10.0, 10.0, UNIT_volt}, {-5.0, 5.0, UNIT_volt}, {-1.0, 1.0, UNIT_volt}};
    return {{
        {COMEDI_SUBD_AI, SDF_READABLE | inputReferences, 16, 65535, inputRanges},
        {COMEDI_SUBD_AO, SDF_WRITABLE | SDF_GROUND, 2, 65535, {{-10.0, 10.0, UNIT_volt}}},
        {COMEDI_SUBD_DIO, SDF_READABLE | SDF_WRITABLE, 32, 1, {{0.0, 5.0, UNIT_volt}}},
    }};
}

} // namespace zentavo::comedi
