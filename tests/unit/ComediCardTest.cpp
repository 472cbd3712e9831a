// The comedi card on made-up boards: opening and its refusals, outputs, inputs and ports.
#include "devicelib/comedi/ComediCard.h"

#include "FakeComedi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cmath>

namespace zentavo::comedi {
namespace {

using testing::HasSubstr;

// Drives ComediCard against a fake comedi core held in memory, so refusals, raw values and waits
// can be checked without hardware. The tests describe boards in the fake, open a card on them with
// some configuration, and compare what the card returns or what the fake logged. Card and test
// share the boards, so a change made after opening shows in the next call. Opening logs the line
// directions it sets, so tests of exact conversions clear the log afterwards. Opening also locks
// the device, which must be let go before another card can open it.
class ComediCardTest : public testing::Test {
protected:
    ComediCardTest() { m_comedi.boards["/dev/comedi0"] = MultifunctionBoard(); }

    FakeBoard& Board(const std::string& path = "/dev/comedi0") { return m_comedi.boards[path]; }

    // Opens a card with config on selector 0; the problem, if any.
    std::string Open(const ComediConfig& config = {}) {
        // Replacing the card destroys the one before it, which has to let go of its lock. Tests
        // that call this twice without closing depend on that, or the second opening would be
        // refused.
        m_card.emplace(m_comedi, config);
        // Success comes back as an empty string, so tests compare with "" and a failure prints the
        // card's own words.
        return m_card->Open(0).value_or("");
    }

    // Declared before the card, so it is destroyed after it: the card goes on using this object,
    // not a copy, until its own end.
    FakeComedi m_comedi;
    std::optional<ComediCard> m_card;
};

TEST_F(ComediCardTest, CoreMissingSaysWhatToLoad) {
    m_card.emplace(m_comedi, ComediConfig{});
    EXPECT_EQ(m_card->CoreProblem(), std::nullopt);
    // Changed after the card was made: the card must ask the core anew on each call and not
    // remember its first answer.
    m_comedi.coreLoaded = false;
    EXPECT_THAT(m_card->CoreProblem().value_or(""), HasSubstr("modprobe comedi"));
}

TEST_F(ComediCardTest, OpenFailuresNameTheDeviceAndTheRemedy) {
    struct Case {
        int error;
        const char* remedy;
    };
    const Case cases[] = {
        {EACCES, "iocard"}, {ENOENT, "modprobe"}, {ENODEV, "comedi_config"}, {EBUSY, "busy"}};
    for (const auto& c : cases) {
        // The entry is overwritten on each round, and Open makes a fresh card, so nothing of the
        // previous error is left when the next one is checked.
        m_comedi.openErrors["/dev/comedi0"] = c.error;
        const auto problem = Open();
        EXPECT_THAT(problem, HasSubstr("/dev/comedi0: ")) << c.error;
        EXPECT_THAT(problem, HasSubstr(c.remedy)) << c.error;
        EXPECT_FALSE(m_card->IsOpen());
    }
}

TEST_F(ComediCardTest, SelectorOrConfiguredDeviceIsOpened) {
    m_comedi.boards["/dev/comedi3"] = MultifunctionBoard();
    m_card.emplace(m_comedi, ComediConfig{});
    EXPECT_EQ(m_card->Open(3), std::nullopt);
    // The same card, still open on selector 3, is asked for a board that does not exist. The
    // selector becomes the number in the path, and the whole text is compared because it tells the
    // user what to do.
    EXPECT_EQ(m_card->Open(4).value_or(""), "/dev/comedi4: no such device: load the card's driver "
                                            "(sudo modprobe DRIVER), or attach a legacy board with "
                                            "comedi_config");
    ComediConfig config;
    config.device = "/dev/comedi3";
    m_card.emplace(m_comedi, config);
    // There is no board at selector 4, so this opening can succeed only if the configured path
    // replaces the selector.
    EXPECT_EQ(m_card->Open(4), std::nullopt);
}

TEST_F(ComediCardTest, SerialIsTheOpenBoardsNameAndNumber) {
    EXPECT_EQ(Open(), "");
    const std::string first = m_card->SerialNumber();
    EXPECT_NE(first.find(Board().name), std::string::npos) << first;

    m_comedi.boards["/dev/comedi1"] = MultifunctionBoard();
    ComediCard second(m_comedi, {});
    ASSERT_EQ(second.Open(1), std::nullopt);
    EXPECT_NE(second.SerialNumber(), first) << "two boards of one kind";

    m_card->Close();
    EXPECT_EQ(m_card->SerialNumber(), "") << "a closed card has none";
    // A closed card can be opened again without making a new object.
    ASSERT_EQ(m_card->Open(0), std::nullopt);
    EXPECT_EQ(m_card->SerialNumber(), first) << "the same on every start";
}

TEST_F(ComediCardTest, SubdevicesThatAreMissingOrOfTheWrongType) {
    ComediConfig wrongInput;
    wrongInput.analogInput = 1;
    ComediConfig wrongOutput;
    wrongOutput.analogOutput = 2;
    ComediConfig outputBeyond;
    // The array counts from zero and the messages from one: outputs[1] is output 2. Channel 2 is
    // the first past the end on a subdevice with channels 0 and 1.
    outputBeyond.outputs[1] = 2;
    ComediConfig portNotDigital;
    // Subdevice 0 is the board's analog input, so it exists but has no digital lines to give. The
    // empty device name means the card's own device.
    portNotDigital.p1 = {PortSetting::Kind::Lines, {"", 0, 0}};
    ComediConfig portBeyond;
    portBeyond.p0 = {PortSetting::Kind::Lines, {"", 2, 32}};
    ComediConfig portOnMissingDevice;
    // A port may name a device other than the card's. When that one can't be opened, the message
    // names it and the whole card stays closed.
    portOnMissingDevice.p0 = {PortSetting::Kind::Lines, {"/dev/comedi1", 0, 0}};
    const std::pair<ComediConfig, const char*> cases[] = {
        {wrongInput, "/dev/comedi0: subdevice 1 is no analog input subdevice"},
        {wrongOutput, "/dev/comedi0: subdevice 2 is no analog output subdevice"},
        {outputBeyond, "output 2's channel 2 is beyond"},
        {portNotDigital, "/dev/comedi0: subdevice 0 has no digital input lines for port p1"},
        {portBeyond, "/dev/comedi0: subdevice 2 has no line 32 for port p0"},
        {portOnMissingDevice, "/dev/comedi1: no such device"},
    };
    for (const auto& [config, problem] : cases) {
        EXPECT_THAT(Open(config), HasSubstr(problem));
        EXPECT_FALSE(m_card->IsOpen());
    }
    // Removing the first subdevice takes away the analog input. No subdevice is configured here,
    // so the card searches for one and refuses to open when it finds none.
    Board().subdevices.erase(Board().subdevices.begin());
    EXPECT_EQ(Open(), "/dev/comedi0: the card has no analog input subdevice");
}

TEST_F(ComediCardTest, CardWithoutOutputsOrLinesOpensWithNotes) {
    // Leaves just the analog input. Missing outputs and digital lines do not stop the opening as a
    // missing input does: they become notes, writes return false and the port reads 0.
    Board().subdevices.resize(1);
    ASSERT_EQ(Open(), "");
    EXPECT_EQ(m_card->Notes().size(), 3U);
    EXPECT_FALSE(m_card->WriteOutput(1, 1.0));
    EXPECT_FALSE(m_card->WriteP0(255));
    EXPECT_EQ(m_card->ReadP1(), 0);
}

TEST_F(ComediCardTest, OutputsWriteTheirChannelInTheTenVoltRange) {
    ComediConfig config;
    // Output 1 goes to channel 1 of the subdevice, and output 2 is switched off.
    config.outputs = {1, noChannel};
    ASSERT_EQ(Open(config), "");
    EXPECT_TRUE(m_card->WriteOutput(1, 10.0));
    EXPECT_TRUE(m_card->WriteOutput(1, -20.0));
    EXPECT_FALSE(m_card->WriteOutput(2, 1.0)) << "output 2 has no channel";
    EXPECT_FALSE(m_card->WriteOutput(3, 1.0));
    EXPECT_FALSE(m_card->WriteOutput(1, std::nan("")));
    // The second field is the channel and the last the raw value. 10 V is full scale, 65535, and
    // -20 V is clamped to -10 V, which is 0. The three refused calls must leave no entry, so NaN
    // never reaches the converter.
    const std::vector<std::string> expected{"write 1 1 0 0 65535", "write 1 1 0 0 0"};
    std::vector<std::string> writes;
    for (const auto& entry : Board().log) {
        // Opening has already logged its "config" entries, so the writes are picked out by their
        // prefix.
        if (entry.rfind("write", 0) == 0) {
            writes.push_back(entry);
        }
    }
    EXPECT_EQ(writes, expected);
}

TEST_F(ComediCardTest, InputsReadPinsWithTheirReference) {
    auto& input = Board().subdevices[0];
    // The map is keyed by channel and reference, and a pair that isn't listed makes the conversion
    // fail. Raw 49151 is -10 + 20 * 49151 / 65535, about 4.9999 V, which is why the checks below
    // allow 0.001.
    input.readings = {{{0, AREF_GROUND}, 49151},  // A0 +5 V
                      {{12, AREF_GROUND}, 16384}, // B0 -5 V
                      {{0, AREF_DIFF}, 65535}};
    ComediConfig config;
    config.settlingUs = 7;
    ASSERT_EQ(Open(config), "");
    EXPECT_NEAR(m_card->ReadInput(0xF0), 5.0, 0.001);
    EXPECT_NEAR(m_card->ReadInput(0x0F), -5.0, 0.001);
    EXPECT_EQ(m_card->ReadInput(0x00), 10.0) << "the card's differential reading, full scale";
    EXPECT_TRUE(std::isnan(m_card->ReadInput(0xF1))) << "a failed conversion";
    // The failed conversion of A1 is logged too: channel 1, with the settling time of 7 us passed
    // on as 7000 ns.
    EXPECT_EQ(Board().log.back(), "read 0 1 0 0 7000");

    // Without this flag the card offers no differential reading, so the pair has to be read as two
    // channels and subtracted: about 4.9999 - (-4.9999) = 9.9998 V.
    input.flags &= ~static_cast<unsigned>(SDF_DIFF);
    ASSERT_EQ(Open(config), "");
    EXPECT_NEAR(m_card->ReadInput(0x00), 10.0, 0.001) << "+5 V minus -5 V, read one by one";
    m_card->Close();
    EXPECT_TRUE(std::isnan(m_card->ReadInput(0xF0))) << "a closed card reads nothing";
}

TEST_F(ComediCardTest, InputsAskForAReferenceTheCardOffers) {
    // What the card asks the core for: channel and reference of each conversion.
    const auto read = [](int channel, int reference) {
        return "read 0 " + std::to_string(channel) + " 0 " + std::to_string(reference) + " 0";
    };
    struct Case {
        const char* name;
        unsigned references;
        std::uint8_t channelCode;
        DifferentialPolicy differential;
        std::vector<std::string> reads;
    };
    const auto autoPolicy = DifferentialPolicy::Auto;
    // A0 is channel 0, B0 channel 12; 0xF0 is A0 alone, 0x0F B0 alone, 0x00 the pair A0-B0.
    const Case cases[] = {
        {"Ground", SDF_GROUND, 0xF0, autoPolicy, {read(0, AREF_GROUND)}},
        {"CommonWithoutGround", SDF_COMMON, 0xF0, autoPolicy, {read(0, AREF_COMMON)}},
        {"CommonWithoutGroundOnB",
         SDF_COMMON | SDF_DIFF,
         0x0F,
         autoPolicy,
         {read(12, AREF_COMMON)}},
        {"GroundBeforeCommon", SDF_GROUND | SDF_COMMON, 0xF0, autoPolicy, {read(0, AREF_GROUND)}},
        {"NeitherNamed", 0, 0xF0, autoPolicy, {read(0, AREF_GROUND)}},
        {"PairOnTheCard", SDF_GROUND | SDF_DIFF, 0x00, autoPolicy, {read(0, AREF_DIFF)}},
        {"PairOnTheCardWithCommon", SDF_COMMON | SDF_DIFF, 0x00, autoPolicy, {read(0, AREF_DIFF)}},
        {"PairSubtractedOnGround",
         SDF_GROUND,
         0x00,
         autoPolicy,
         {read(0, AREF_GROUND), read(12, AREF_GROUND)}},
        {"PairSubtractedOnCommon",
         SDF_COMMON,
         0x00,
         autoPolicy,
         {read(0, AREF_COMMON), read(12, AREF_COMMON)}},
        {"PairSubtractedOnRequest",
         SDF_COMMON | SDF_DIFF,
         0x00,
         DifferentialPolicy::Subtract,
         {read(0, AREF_COMMON), read(12, AREF_COMMON)}},
    };
    for (const auto& c : cases) {
        // A new board for each case, so that its reference flags, readings and log owe nothing to
        // the case before.
        m_comedi.boards["/dev/comedi0"] = MultifunctionBoard(c.references);
        // Every reference reads, so a wrong one shows in what was asked, not as a failure.
        for (const int reference : {AREF_GROUND, AREF_COMMON, AREF_DIFF, AREF_OTHER}) {
            Board().subdevices[0].readings[{0, reference}] = 49151;
            Board().subdevices[0].readings[{12, reference}] = 16384;
        }
        ComediConfig config;
        config.differential = c.differential;
        ASSERT_EQ(Open(config), "") << c.name;
        // Drops the line directions logged by the opening, so the comparison below sees the
        // conversions alone.
        Board().log.clear();
        EXPECT_FALSE(std::isnan(m_card->ReadInput(c.channelCode))) << c.name;
        // The order counts as well: for a subtracted pair, bank A's channel is read before bank
        // B's.
        EXPECT_EQ(Board().log, c.reads) << c.name;
    }
}

TEST_F(ComediCardTest, SoftCalibratedInputsUseTheCalibration) {
    auto& input = Board().subdevices[0];
    input.flags |= SDF_SOFT_CALIBRATED;
    input.readings = {{{0, AREF_GROUND}, 1000}};
    // A polynomial of order 0 has just its constant, so raw 1000 must give 0.25 V. The straight
    // line would give about -9.69 V, which tells the two apart.
    input.softCalibration = comedi_polynomial_t{{0.25, 0, 0, 0}, 0, 0};
    ASSERT_EQ(Open(), "");
    EXPECT_EQ(m_card->ReadInput(0xF0), 0.25);

    // A board that claims soft calibration but has none still opens. It falls back to the straight
    // line over the range and says so in a note.
    input.softCalibration.reset();
    ASSERT_EQ(Open(), "");
    EXPECT_NEAR(m_card->ReadInput(0xF0), -10.0 + 20.0 * 1000 / 65535, 1e-9);
    ASSERT_FALSE(m_card->Notes().empty());
    EXPECT_THAT(m_card->Notes().front(), HasSubstr("comedi_soft_calibrate"));
}

TEST_F(ComediCardTest, FoundPortsUseOneDigitalSubdevicesFirstSixteenLines) {
    ASSERT_EQ(Open(), "");
    std::vector<std::string> expected;
    for (int line = 0; line < 8; ++line) {
        expected.push_back("config 2 " + std::to_string(line) + " " +
                           std::to_string(COMEDI_OUTPUT));
    }
    for (int line = 8; line < 16; ++line) {
        expected.push_back("config 2 " + std::to_string(line) + " " + std::to_string(COMEDI_INPUT));
    }
    // The whole log is compared, so the opening must set P0's eight lines before P1's and do
    // nothing else that the fake records.
    EXPECT_EQ(Board().log, expected);

    EXPECT_TRUE(m_card->WriteP0(0xA5));
    EXPECT_EQ(Board().lines[2], 0xA5U);
    Board().lines[2] = 0x3C00;
    EXPECT_EQ(m_card->ReadP1(), 0x3C);
}

TEST_F(ComediCardTest, PortsOnASecondDeviceAndOnShortSubdevices) {
    // A parallel port: eight data lines, five status inputs, four control outputs.
    m_comedi.boards["/dev/comedi1"] = FakeBoard{{
        {COMEDI_SUBD_DIO, SDF_READABLE | SDF_WRITABLE, 8, 1},
        {COMEDI_SUBD_DI, SDF_READABLE, 5, 1},
        {COMEDI_SUBD_DO, SDF_WRITABLE, 4, 1},
    }};
    struct Case {
        PortLines p0;
        PortLines p1;
        unsigned written;
        unsigned word;
        unsigned read;
        // How many lines are set to output. It is 0 for the subdevices of fixed direction, which
        // must not be configured at all.
        long outputLines;
    };
    const Case cases[] = {
        // P1 on P0's own lines reads back P0, and they stay outputs.
        {{"/dev/comedi1", 0, 0}, {"/dev/comedi1", 0, 0}, 0x5A, 0x5A, 0x5A, 8},
        // Lines 3..7 of an 8-line subdevice: P0's bits 5..7 have no line.
        {{"/dev/comedi1", 0, 3}, {"/dev/comedi1", 0, 3}, 0xFF, 0xF8, 0x1F, 5},
        // Four output lines and five input lines of fixed direction.
        {{"/dev/comedi1", 2, 0}, {"/dev/comedi1", 1, 0}, 0xFF, 0x0F, 0x00, 0},
    };
    for (const auto& c : cases) {
        auto& port = m_comedi.boards["/dev/comedi1"];
        // The board is shared by the cases, so the word and the log left by the previous one are
        // cleared before the card is opened again.
        port.lines.clear();
        port.log.clear();
        ComediConfig config;
        config.p0 = {PortSetting::Kind::Lines, c.p0};
        config.p1 = {PortSetting::Kind::Lines, c.p1};
        ASSERT_EQ(Open(config), "");
        const auto configured = [&](int direction) {
            // The leading space makes the match cover the whole last field, which is the
            // direction, and not just the end of a longer number.
            const auto suffix = " " + std::to_string(direction);
            return std::count_if(port.log.begin(), port.log.end(), [&](const std::string& entry) {
                return entry.rfind("config ", 0) == 0 && entry.ends_with(suffix);
            });
        };
        EXPECT_EQ(configured(COMEDI_OUTPUT), c.outputLines) << c.p0.firstLine;
        // Where P1 lies on P0's lines, turning them to inputs would cut off the output, so P1 must
        // leave their direction alone.
        EXPECT_EQ(configured(COMEDI_INPUT), 0) << c.p0.firstLine;
        EXPECT_TRUE(m_card->WriteP0(static_cast<std::uint8_t>(c.written)));
        EXPECT_EQ(port.lines[c.p0.subdevice], c.word) << c.p0.firstLine;
        EXPECT_EQ(m_card->ReadP1(), c.read) << c.p0.firstLine;
    }
}

TEST_F(ComediCardTest, SettlingTimePassesBeforeEachConversionForEveryValueTheFileTakes) {
    // The limit lies between the second and third case: 99 us goes with the conversion as 99000
    // ns, while 100 us becomes a separate select and sleep, followed by a conversion with no wait
    // of its own. 1000000 is the largest value the configuration accepts.
    struct Case {
        unsigned settlingUs;
        std::vector<std::string> reading;
    };
    // Below the core's limit on its wait instruction the kernel waits; from it on, the channel
    // is selected, the library sleeps, then converts.
    const Case cases[] = {
        {0, {"read 0 0 0 0 0"}},
        {99, {"read 0 0 0 0 99000"}},
        {100, {"select 0 0 0 0", "settle 100", "read 0 0 0 0 0"}},
        {1000, {"select 0 0 0 0", "settle 1000", "read 0 0 0 0 0"}},
        {1000000, {"select 0 0 0 0", "settle 1000000", "read 0 0 0 0 0"}},
    };
    Board().subdevices[0].readings = {{{0, AREF_GROUND}, 49151}};
    for (const auto& c : cases) {
        ComediConfig config;
        config.settlingUs = c.settlingUs;
        ASSERT_EQ(Open(config), "");
        Board().log.clear();
        EXPECT_NEAR(m_card->ReadInput(0xF0), 5.0, 0.001) << c.settlingUs;
        EXPECT_EQ(Board().log, c.reading) << c.settlingUs;
    }
}

TEST_F(ComediCardTest, FailedReadingsAreNanAndToldOncePerOpening) {
    std::vector<std::string> messages;
    // The third argument receives the messages. Readings have no way but NaN to report a failure,
    // so the reason is told here.
    m_card.emplace(m_comedi, ComediConfig{},
                   [&](const std::string& message) { messages.push_back(message); });
    ASSERT_EQ(m_card->Open(0), std::nullopt);
    for (int reading = 0; reading < 3; ++reading) {
        EXPECT_TRUE(std::isnan(m_card->ReadInput(0xF2)));
    }
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_THAT(messages[0], HasSubstr("/dev/comedi0: reading channel 2 of subdevice 0 failed: "
                                       "no reading on the fake board"));
    // The card is still open here. Opening it again must not be refused because of its own lock,
    // and it must also forget that a failure was already told.
    ASSERT_EQ(m_card->Open(0), std::nullopt);
    EXPECT_TRUE(std::isnan(m_card->ReadInput(0xF3)));
    EXPECT_EQ(messages.size(), 2U) << "a new opening tells a failure again";
}

TEST_F(ComediCardTest, ConfigurationWithMistakesKeepsTheCardClosed) {
    ComediConfig config;
    config.outputs[0] = noChannel;
    config.mistakes = {"card.conf:2: expected a channel number or 'none', not 'non'",
                       "card.conf:4: unknown key 'colour'"};
    const auto problem = Open(config);
    // The first mistake becomes the reason for the refusal, and the remaining ones are kept as
    // notes, so none is lost.
    EXPECT_EQ(problem.rfind(config.mistakes[0] + "; ", 0), 0U) << problem;
    EXPECT_EQ(m_card->Notes(), std::vector<std::string>{config.mistakes[1]});
    EXPECT_FALSE(m_card->IsOpen());
    EXPECT_FALSE(m_card->WriteOutput(1, 5.0));
    // Output 2 keeps its default setting here, so this is refused because the card is closed, not
    // because the output is off.
    EXPECT_FALSE(m_card->WriteOutput(2, 5.0));
    EXPECT_TRUE(Board().log.empty()) << "the card was not touched";
    EXPECT_FALSE(Board().locked);
}

TEST_F(ComediCardTest, SecondCardOnALockedDeviceIsRefusedNamingTheHolder) {
    ASSERT_EQ(Open(), "");
    EXPECT_TRUE(Board().locked);
    // The fake does not work out who holds the lock, so the test fills in the text and the process
    // number that the second card should pass on.
    Board().holder = "process 42 (ZentavoTest)";
    Board().holderProcess = 42;
    ComediCard second(m_comedi, ComediConfig{});
    EXPECT_THAT(second.Open(0).value_or(""),
                HasSubstr("/dev/comedi0: in use by process 42 (ZentavoTest), which holds"));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.HolderProcess(), 42) << "the holder is told to the program too";
    m_card->Close();
    EXPECT_FALSE(Board().locked) << "closing lets go of the lock";
    // A refused card is not spoilt: the same object opens once the lock is free.
    EXPECT_EQ(second.Open(0), std::nullopt);
}

TEST_F(ComediCardTest, LockedPortDeviceRefusesTheCardAndLetsGoOfTheOthers) {
    m_comedi.boards["/dev/comedi1"] = FakeBoard{{{COMEDI_SUBD_DIO, SDF_READABLE, 8, 1}}};
    // Locked with no holder given, which stands for a lock whose owner can't be found out. The
    // message then says "another program", and the process number is -1 instead of 0, which means
    // that nobody is in the way.
    m_comedi.boards["/dev/comedi1"].locked = true;
    ComediConfig config;
    config.p0 = {PortSetting::Kind::Lines, {"/dev/comedi1", 0, 0}};
    // Both ports lie on one device. If its lock were taken once for each port, the second attempt
    // would be refused by the first.
    config.p1 = config.p0;
    EXPECT_THAT(Open(config), HasSubstr("/dev/comedi1: in use by another program"));
    EXPECT_EQ(m_card->HolderProcess(), -1) << "held, by a program that can't be told";
    EXPECT_FALSE(Board().locked) << "the card's own device is let go";
    m_comedi.boards["/dev/comedi1"].locked = false;
    EXPECT_EQ(Open(config), "") << "P0 and P1 on one device take its lock once";
    EXPECT_EQ(m_card->HolderProcess(), 0);
}

} // namespace
} // namespace zentavo::comedi
