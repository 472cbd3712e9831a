// The instrument's commands, errors and status over a fake card: what each message answers,
// what it does to the card, and what it leaves alone.
#include "instrument/ScpiSession.h"
#include "FakeInstrumentCard.h"
#include "NamedRow.h"
#include "device/InputChannelCode.h"
#include "instrument/CardCommands.h"
#include "instrument/MessageLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// "(@1:12,1:12,...,MORE)": every input, `scans` times over, then what more is given.
std::string Scans(std::size_t scans, const std::string& more = "") {
    std::string list = "(@";
    // The comma goes before each entry but the first: two scans give "(@1:12,1:12)".
    for (std::size_t i = 0; i < scans; ++i) {
        list += i > 0 ? ",1:12" : "1:12";
    }
    // What is added must bring its own leading comma: Scans(1, ",13") gives "(@1:12,13)".
    return list + more + ")";
}

// "(@1,1,...)": output 1, `times` times over.
std::string Output1Times(std::size_t times) {
    std::string list = "(@";
    for (std::size_t i = 0; i < times; ++i) {
        list += i > 0 ? ",1" : "1";
    }
    return list + ")";
}

// Whole scans of the twelve inputs up to the bound, and one past it.
static_assert(maxChannelsPerList % 12 == 0, "the lists below are whole scans");
// The division leaves no remainder, so this many scans name exactly maxChannelsPerList channels.
// One more scan is 12 channels too many; a test that needs to be only one over adds ",1" instead.
const std::size_t scansWithinTheBound = maxChannelsPerList / 12;
const std::size_t scansPastTheBound = scansWithinTheBound + 1;

// Gives each test a fresh fake card, instrument and session, so no error, setting or scan carries
// over from one test to the next. Tests talk to the session in whole messages and then look at the
// fake card for what reached it.
class Session : public testing::Test {
protected:
    // Every error the session holds, oldest first, as SYSTem:ERRor? gives them.
    std::vector<std::string> drainErrors() {
        std::vector<std::string> errors;
        while (true) {
            // Each query takes the oldest error off the queue, so the loop ends once the queue is
            // empty. It must not be called while a stop is requested: the session then answers
            // nothing, the reply never becomes "No error" and the loop would not end.
            const std::string reply = m_session.Execute("SYST:ERR?");
            if (reply == "0,\"No error\"\n") {
                return errors;
            }
            // Leaves off the newline that ends a reply.
            errors.push_back(reply.substr(0, reply.size() - 1));
        }
    }
    // The number of the oldest error, 0 for none; the queue is emptied.
    int firstErrorCode() {
        const auto errors = drainErrors();
        // std::stoi reads the leading number and stops at the comma: "-113,\"Undefined
        // header;FOO\"" gives -113.
        return errors.empty() ? 0 : std::stoi(errors.front());
    }

    // The order of these members matters: the instrument is built on the card and the session on
    // the instrument, and they are destroyed in reverse order.
    fake::InstrumentCard m_card;
    Instrument m_instrument{m_card, "Zentavo,ZentavoTest,0,1.0.4.0"};
    ScpiSession m_session{m_instrument};
};

// One message and its whole reply, newline included; an empty reply means that nothing is sent
// back.
struct ReplyCase {
    std::string name;
    std::string message;
    std::string reply;
};

class Replies : public Session, public testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AnswerAndLeaveNoError) {
    // In differential mode channel n is read by the code with n-1 in both hex digits, so channel 3
    // is 0x22 and channels 5 to 7 are 0x44 to 0x66. 0xB0 belongs to none of the twelve and is
    // reached only by its code, 176. A code that is not in the map reads 0.
    m_card.readings = {{0x00, 1.5},
                       {0x22, -0.25},
                       {0x44, std::nan("")},
                       {0x55, std::numeric_limits<double>::infinity()},
                       {0x66, -std::numeric_limits<double>::infinity()},
                       {0xB0, 1e-7}};
    m_card.portP1 = 165;
    m_card.supply = 4.98;
    EXPECT_EQ(m_session.Execute(GetParam().message), GetParam().reply);
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});
}

// Headers after a semicolon go on from the branch of the one before: in
// "SYST:ERR:CODE?;CODE:NEXT?;ALL?" the last is SYST:ERR:CODE:ALL?. A leading colon goes back to
// the root, and common commands leave the branch alone. NaN is answered as 9.91E+37 and the
// infinities as 9.9E+37 with their sign, so a reply always holds numbers.
INSTANTIATE_TEST_SUITE_P(
    Queries, Replies,
    testing::Values(ReplyCase{"Identity", "*IDN?", "Zentavo,ZentavoTest,0,1.0.4.0\n"},
                    ReplyCase{"IdentityLowerCase", "*idn?", "Zentavo,ZentavoTest,0,1.0.4.0\n"},
                    ReplyCase{"NoError", "SYST:ERR?", "0,\"No error\"\n"},
                    ReplyCase{"NoErrorLongForm", "system:error:next?", "0,\"No error\"\n"},
                    ReplyCase{"ErrorCount", "SYST:ERR:COUN?", "0\n"},
                    ReplyCase{"NoErrors", "SYST:ERR:ALL?", "0,\"No error\"\n"},
                    ReplyCase{"NoErrorCodes", "SYST:ERR:CODE?;CODE:NEXT?;ALL?", "0;0;0\n"},
                    ReplyCase{"StatusAtStart",
                              "STAT:OPER?;OPER:COND?;ENAB?;:STAT:QUES:EVEN?;COND?;ENAB?",
                              "0;0;0;0;0;0\n"},
                    ReplyCase{"StatusEnableSetThenRead",
                              "STAT:OPER:ENAB #H7FFF;ENAB?;:STATus:QUEStionable:ENABle 5;ENAB?",
                              "32767;5\n"},
                    ReplyCase{"Version", "SYSTem:VERSion?", "1999.0\n"},
                    ReplyCase{"Supply", "SYST:CARD:SUPP?", "4.98\n"},
                    ReplyCase{"Reference", "SYST:CARD:REF?", "2.5\n"},
                    ReplyCase{"ChosenChannels", "MEAS:VOLT:DC? (@1,3)", "1.5,-0.25\n"},
                    ReplyCase{"BrokenReadings", "MEAS:VOLT? (@5:7)", "9.91E+37,9.9E+37,-9.9E+37\n"},
                    ReplyCase{"RangeDownwards", "meas:volt? (@3:1)", "-0.25,0,1.5\n"},
                    ReplyCase{"EveryChannel", "MEAS:VOLT?",
                              "1.5,0,-0.25,0,9.91E+37,9.9E+37,-9.9E+37,0,0,0,0,0\n"},
                    ReplyCase{"PortP1", "SENS:DIG:DATA?", "165\n"},
                    ReplyCase{"PortP1WithByteNode", "SENSe:DIGital:DATA:BYTE?", "165\n"},
                    ReplyCase{"PortP0AtStart", "SOUR:DIG:DATA?", "255\n"},
                    ReplyCase{"OutputsAtStart", "SOUR:VOLT?", "0,0\n"},
                    ReplyCase{"ModeAtStart", "INP:MODE?;BOX?", "DIFF;BNC\n"},
                    ReplyCase{"OperationComplete", "*OPC?", "1\n"},
                    ReplyCase{"RepliesJoined", "*OPC?;*WAI;:SYST:VERS?;*STB?", "1;1999.0;0\n"},
                    ReplyCase{"NoQueryNoReply", "*WAI", ""}, ReplyCase{"BlankLine", "  \t", ""},
                    ReplyCase{"TrailingSeparator", "*OPC?;", "1\n"},
                    ReplyCase{"VoltsSetThenRead", "SOUR:VOLT 0.1,(@1);VOLT? (@1)", "0.1\n"},
                    // As the card keeps them, in single precision.
                    ReplyCase{"VoltsAsTheCardKeepsThem", "SOUR:VOLT 0.123456789,(@1);VOLT? (@1)",
                              "0.12345679\n"},
                    ReplyCase{"NegativeZeroVolts", "SOUR:VOLT -0,(@2);VOLT?", "0,0\n"},
                    ReplyCase{"VoltsTooSmallForADouble", "SOUR:VOLT 1,(@1);VOLT -1E-400,(@1);VOLT?",
                              "0,0\n"},
                    ReplyCase{"ModeSetThenRead", "INP:MODE SING;MODE?;:INP:BOX other;BOX?",
                              "SING;OTH\n"},
                    ReplyCase{"ByteSetThenRead", "SOUR:DIG:DATA #B1010;DATA?", "10\n"}),
    RowName());

// The card's own low-level subsystem: readings by the channel code given, whatever the input
// mode, numbers as every other reading.
INSTANTIATE_TEST_SUITE_P(
    CardSubsystem, Replies,
    testing::Values(ReplyCase{"InputByCode", "SYST:CARD:INP? 34", "-0.25\n"},
                    ReplyCase{"InputsInTheOrderGiven", "SYSTem:CARD:INPut? 0,#H22,176,0",
                              "1.5,-0.25,1e-07,1.5\n"},
                    ReplyCase{"InputsNotNumbers", "SYST:CARD:INP? #H44,#H55,#H66",
                              "9.91E+37,9.9E+37,-9.9E+37\n"},
                    ReplyCase{"InputIgnoresTheMode", "INP:MODE SING;BOX OTH;:SYST:CARD:INP? 0",
                              "1.5\n"},
                    ReplyCase{"HighestCode", "SYST:CARD:INP? 255", "0\n"},
                    ReplyCase{"AsTheLibraryReadsATick", "SYST:CARD:INP? 0,34;:DIG:DATA?",
                              "1.5,-0.25;165\n"},
                    ReplyCase{"CardNumber", "SYST:CARD:NUMB?", "0\n"},
                    ReplyCase{"Present", "SYSTem:CARD:PRESent?", "1\n"},
                    ReplyCase{"NotProtected", "SYSTem:CARD:PROTected?", "0\n"},
                    ReplyCase{"WriteThenItsErrors", "SOUR:VOLT 1.5,(@1);:SYST:ERR:CODE:ALL?",
                              "0\n"}),
    RowName());

// SOURce and SENSe left out, as SCPI's default nodes; SOURce's suffix naming the output.
INSTANTIATE_TEST_SUITE_P(
    DefaultNodes, Replies,
    testing::Values(
        ReplyCase{"VoltsWithoutSource", "VOLT 1.5,(@2);VOLT? (@2)", "1.5\n"},
        ReplyCase{"SuffixNamesTheOutput", "SOUR2:VOLT 0.75;:SOUR1:VOLT?;:SOUR2:VOLT?;:VOLT?",
                  "0;0.75;0,0.75\n"},
        ReplyCase{"SuffixWithItsOwnList", "SOUR2:VOLT 0.5,(@2);:SOUR2:VOLT? (@2)", "0.5\n"},
        ReplyCase{"SuffixContinuesItsBranch", "SOUR2:VOLT 0.25;VOLT?", "0.25\n"},
        ReplyCase{"PortP1WithoutSense", "DIG:DATA?", "165\n"},
        ReplyCase{"PortP1WithoutSenseLongForm", "digital:data:byte?", "165\n"},
        ReplyCase{"PortP0SetWithoutSource", "DIG:DATA 7;:SOUR:DIG:DATA?", "7\n"}),
    RowName());

// As DMMs and DAQ units take their measurements. Channel 1 reads 1.5, 3 -0.25, 5 to 7 NaN and
// the infinities.
INSTANTIATE_TEST_SUITE_P(
    Measurements, Replies,
    testing::Values(
        ReplyCase{"MeasureAutoDefault", "MEAS:VOLT:DC? AUTO,DEF,(@3)", "-0.25\n"},
        ReplyCase{"MeasureRangeOnly", "MEAS:VOLT:DC? 10,(@1,3)", "1.5,-0.25\n"},
        ReplyCase{"MeasureMinimumMaximum", "MEAS:VOLT:DC? MIN,MAX,(@1)", "1.5\n"},
        ReplyCase{"MeasureInListOrder", "MEAS:VOLT:DC? 1,0.01,(@3,1)", "-0.25,1.5\n"},
        ReplyCase{"MeasureMillivoltRange", "MEAS:VOLT? 500 MV,(@1)", "1.5\n"},
        ReplyCase{"MeasureNegativeRange", "MEAS:VOLT? -10 V,(@1)", "1.5\n"},
        ReplyCase{"MeasureTheCardsStep", "MEAS:VOLT? 10,0.0048828125,(@1)", "1.5\n"},
        ReplyCase{"MeasureLongForms", "measure:voltage:dc? default,maximum,(@1)", "1.5\n"},
        ReplyCase{"MeasureRangeWithoutList", "MEAS:VOLT? AUTO",
                  "1.5,0,-0.25,0,9.91E+37,9.9E+37,-9.9E+37,0,0,0,0,0\n"},
        ReplyCase{"ScanListAtStart", "ROUT:SCAN?", "(@)\n"},
        ReplyCase{"ScanListAsGiven", "ROUT:SCAN (@3,1:2,3);SCAN?", "(@3,1,2,3)\n"},
        ReplyCase{"ScanListEmptied", "ROUT:SCAN (@1);SCAN (@);SCAN?", "(@)\n"},
        ReplyCase{"ReadInListOrder", "ROUT:SCAN (@3,1);:READ?", "-0.25,1.5\n"},
        ReplyCase{"ConfigureSetsTheScan", "CONF:VOLT:DC 10,DEF,(@5:7);:READ?",
                  "9.91E+37,9.9E+37,-9.9E+37\n"},
        ReplyCase{"ConfigureWithoutListKeepsTheScan", "ROUT:SCAN (@1);:CONF:VOLT AUTO;:READ?",
                  "1.5\n"},
        ReplyCase{"FetchTwice", "ROUT:SCAN (@1,3);:INIT;FETC?;FETC?", "1.5,-0.25;1.5,-0.25\n"},
        ReplyCase{"FetchLongForms", "ROUT:SCAN (@1);:INITiate:IMMediate;:FETCh:VOLTage:DC?",
                  "1.5\n"},
        ReplyCase{"Configuration", "CONF?", "\"VOLT 10,0.0048828125\"\n"},
        ReplyCase{"ConfigurationOfChannels", "CONF? (@1,12)",
                  "\"VOLT 10,0.0048828125\",\"VOLT 10,0.0048828125\"\n"}),
    RowName());

TEST_F(Session, EachInputModeAddressesItsPins) {
    m_session.Execute("MEAS:VOLT? (@2)");
    m_session.Execute("INP:MODE SING");
    m_session.Execute("MEAS:VOLT? (@2)");
    m_session.Execute("INP:BOX OTH");
    m_session.Execute("MEAS:VOLT? (@2)");
    // The box is still set to OTH here, yet the code must be the differential one again: the box
    // counts only for single-ended inputs.
    m_session.Execute("INPut:MODE DIFFerential");
    m_session.Execute("MEAS:VOLT? (@2)");
    // The expected codes come from InputChannelCode itself, so this checks which mode the session
    // passes on and not the code table.
    EXPECT_EQ(m_card.readCodes,
              (std::vector<std::uint8_t>{InputChannelCode(2, InputMode::Differential),
                                         InputChannelCode(2, InputMode::SingleEndedSequential),
                                         InputChannelCode(2, InputMode::SingleEndedInterleaved),
                                         InputChannelCode(2, InputMode::Differential)}));
}

// The settings are the texts the fake card records, in order. Volts are written there by
// std::to_string, with six decimals: 2.5 is "output 1 2.500000".
struct SettingCase {
    std::string name;
    std::string message;
    std::vector<std::string> settings;
};

class Settings : public Session, public testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, ReachTheCard) {
    // A setting answers nothing, not even an empty line.
    EXPECT_EQ(m_session.Execute(GetParam().message), "");
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});
    // Compares the whole list, so an extra write, a missing one or a changed order fails as well.
    EXPECT_EQ(m_card.settings, GetParam().settings);
}

// MIN stands for the lowest voltage, -10 V, and 500 MV arrives as 0.5. *RST writes both outputs
// before the port, and the *CLS and STAT:PRES that follow it in the start-up line write nothing to
// the card.
INSTANTIATE_TEST_SUITE_P(
    Commands, Settings,
    testing::Values(
        SettingCase{"Output1", "SOUR:VOLT 2.5,(@1)", {"output 1 2.500000"}},
        SettingCase{"EveryOptionalNode",
                    "SOURce:VOLTage:LEVel:IMMediate:AMPLitude -1.5,(@2)",
                    {"output 2 -1.500000"}},
        SettingCase{
            "BothOutputs", "SOUR:VOLT 10,(@1,2)", {"output 1 10.000000", "output 2 10.000000"}},
        SettingCase{"Millivolts", "SOUR:VOLT 500 MV,(@2)", {"output 2 0.500000"}},
        SettingCase{"Volts", "SOUR:VOLT -10V,(@1)", {"output 1 -10.000000"}},
        SettingCase{"Minimum", "SOUR:VOLT MIN,(@1)", {"output 1 -10.000000"}},
        SettingCase{
            "Relative", "SOUR:VOLT 1,(@1);VOLT 2,(@2)", {"output 1 1.000000", "output 2 2.000000"}},
        SettingCase{"Decimal", "SOUR:DIG:DATA 240", {"P0 240"}},
        SettingCase{"Hexadecimal", "SOUR:DIG:DATA:BYTE #HF0", {"P0 240"}},
        SettingCase{"Binary", "sour:dig:data #b1010", {"P0 10"}},
        SettingCase{"Octal", "SOUR:DIG:DATA #Q377", {"P0 255"}},
        SettingCase{"Reset", "*RST", {"output 1 0.000000", "output 2 0.000000", "P0 255"}},
        SettingCase{"StartUpSequence",
                    "*RST;*CLS;STAT:PRES",
                    {"output 1 0.000000", "output 2 0.000000", "P0 255"}},
        // Python writes small floats so: 1e-05.
        SettingCase{"LowerCaseExponent", "SOUR:VOLT 2.5e-1,(@1)", {"output 1 0.250000"}},
        SettingCase{"TooSmallForADouble", "SOUR:VOLT 1E-400,(@1)", {"output 1 0.000000"}},
        SettingCase{"CommonCommandKeepsTheBranch",
                    "SOUR:VOLT 1,(@1);*WAI;VOLT 2,(@2)",
                    {"output 1 1.000000", "output 2 2.000000"}}),
    RowName());

// A suffix stands in for the channel list, so SOUR2:VOLT 1 needs none. With both given they must
// agree. An output named twice, as in (@1,1), is written once, unlike an input, which is read as
// often as it is listed.
INSTANTIATE_TEST_SUITE_P(
    DefaultNodes, Settings,
    testing::Values(
        SettingCase{"VoltsWithoutSource", "VOLT 1.5,(@2)", {"output 2 1.500000"}},
        SettingCase{"Source2WithoutList", "SOUR2:VOLT 1", {"output 2 1.000000"}},
        SettingCase{"Source1LongForm", "source1:voltage:level 3", {"output 1 3.000000"}},
        SettingCase{"SuffixWithItsOwnList", "SOUR1:VOLT 2,(@1,1)", {"output 1 2.000000"}},
        SettingCase{"PortP0WithoutSource", "DIG:DATA 7", {"P0 7"}}),
    RowName());

// One message that must be refused, and the number of the first error it queues.
struct ErrorCase {
    std::string name;
    std::string message;
    int code;
};

class Errors : public Session, public testing::WithParamInterface<ErrorCase> {};

// A refused command leaves the card, and what the queries report, as they were.
TEST_P(Errors, AreQueuedAndChangeNothing) {
    EXPECT_EQ(m_session.Execute(GetParam().message), "");
    // Taking the error also empties the queue, so the query at the end starts with no error left
    // over.
    EXPECT_EQ(firstErrorCode(), GetParam().code);
    EXPECT_EQ(m_card.settings, std::vector<std::string>{});
    // That no input was read shows the whole list is checked before the first conversion: (@1:13)
    // fails without reading channels 1 to 12.
    EXPECT_EQ(m_card.readCodes, std::vector<std::uint8_t>{});
    // DIG:DATA? has no colon before it and so continues under SOURce: it asks for P0, which starts
    // at 255. From the root the same header would read port P1.
    EXPECT_EQ(m_session.Execute("SOUR:VOLT?;DIG:DATA?"), "0,0;255\n");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Errors,
    testing::Values(ErrorCase{"UnknownHeader", "FOO:BAR", -113},
                    ErrorCase{"QueryOnlyAsCommand", "MEAS:VOLT (@1)", -113},
                    ErrorCase{"CommandOnlyAsQuery", "*RST?", -113},
                    ErrorCase{"RelativeHeaderAtStart", "BOX OTH", -113},
                    ErrorCase{"HeaderSuffix", "MEAS:VOLT13? (@1)", -114},
                    ErrorCase{"Syntax", "MEAS:VOLT? (@1", -102},
                    ErrorCase{"NoSpaceAfterHeader", "MEAS:VOLT:DC?(@1)", -111},
                    ErrorCase{"InvalidByte", "SOUR:VOLT 1,(@1)\xE9", -101},
                    ErrorCase{"ControlByte", "SOUR:VOLT\x01 1,(@1)", -101},
                    ErrorCase{"Channel13", "MEAS:VOLT? (@13)", -222},
                    ErrorCase{"Channel0", "MEAS:VOLT? (@0)", -222},
                    ErrorCase{"RangePastTheEnd", "MEAS:VOLT? (@1:13)", -222},
                    ErrorCase{"HugeRange", "MEAS:VOLT? (@1:4000000000)", -222},
                    ErrorCase{"HugeChannel", "MEAS:VOLT? (@99999999999999999999999)", -222},
                    ErrorCase{"ChannelNotAList", "ROUT:SCAN 1", -104},
                    ErrorCase{"EmptyChannelList", "MEAS:VOLT? (@)", -109},
                    ErrorCase{"TooManyParameters", "MEAS:VOLT? (@1),(@2)", -108},
                    ErrorCase{"ParameterToIdentity", "*IDN? 1", -108},
                    ErrorCase{"VoltsMissing", "SOUR:VOLT", -109},
                    ErrorCase{"ChannelMissing", "SOUR:VOLT 1", -109},
                    ErrorCase{"AboveTenVolts", "SOUR:VOLT 10.000001,(@1)", -222},
                    ErrorCase{"BelowMinusTen", "SOUR:VOLT -11,(@2)", -222},
                    ErrorCase{"MillivoltsTooMany", "SOUR:VOLT 10001 MV,(@2)", -222},
                    ErrorCase{"NotANumber", "SOUR:VOLT NAN,(@1)", -222},
                    ErrorCase{"ScpiNaN", "SOUR:VOLT 9.91E37,(@1)", -222},
                    ErrorCase{"Infinity", "SOUR:VOLT INF,(@1)", -222},
                    ErrorCase{"WordForVolts", "SOUR:VOLT high,(@1)", -222},
                    ErrorCase{"Overflow", "SOUR:VOLT 1E999,(@1)", -222},
                    ErrorCase{"StringForVolts", "SOUR:VOLT \"1\",(@1)", -104},
                    ErrorCase{"Amperes", "SOUR:VOLT 1 A,(@1)", -131},
                    ErrorCase{"Output3", "SOUR:VOLT 1,(@3)", -222},
                    ErrorCase{"OneOutputOutOfRange", "SOUR:VOLT 1,(@1,3)", -222},
                    ErrorCase{"ByteTooLarge", "SOUR:DIG:DATA 256", -222},
                    ErrorCase{"HexTooLarge", "SOUR:DIG:DATA #H100", -222},
                    ErrorCase{"NegativeByte", "SOUR:DIG:DATA -1", -222},
                    ErrorCase{"FractionalByte", "SOUR:DIG:DATA 1.5", -222},
                    ErrorCase{"ByteWithUnit", "SOUR:DIG:DATA 5 V", -131},
                    ErrorCase{"ByteMissing", "SOUR:DIG:DATA", -109},
                    ErrorCase{"ModeNumber", "INP:MODE 1", -104},
                    ErrorCase{"ModeUnknown", "INP:MODE DIFFER", -224},
                    ErrorCase{"BoxUnknown", "INP:BOX USB", -224},
                    ErrorCase{"EventEnableTooLarge", "*ESE 256", -222},
                    ErrorCase{"Block", "*ESE #11A", -104},
                    ErrorCase{"ParameterToReset", "*RST 0", -108},
                    ErrorCase{"ParameterToSelfTest", "*TST? 1", -108},
                    ErrorCase{"ParameterToErrorQuery", "SYST:ERR? 1", -108},
                    ErrorCase{"ThirdParameterForVolts", "SOUR:VOLT 1,(@1),(@2)", -108},
                    ErrorCase{"EventEnableMissing", "*ESE", -109},
                    ErrorCase{"StatusEnableTooLarge", "STAT:QUES:ENAB 32768", -222},
                    ErrorCase{"StatusEnableMissing", "STAT:OPER:ENAB", -109},
                    ErrorCase{"TerminatorLeftIn", "*IDN?\n", -101}),
    RowName());

// A code that is not a whole number from 0 to 255 reads nothing, not even the codes before it.
INSTANTIATE_TEST_SUITE_P(
    CardSubsystem, Errors,
    testing::Values(ErrorCase{"CodeMissing", "SYST:CARD:INP?", -109},
                    ErrorCase{"Code256", "SYST:CARD:INP? 0,256", -222},
                    ErrorCase{"CodeHex100", "SYST:CARD:INP? #H100", -222},
                    ErrorCase{"CodeNegative", "SYST:CARD:INP? -1", -222},
                    ErrorCase{"CodeFraction", "SYST:CARD:INP? 1.5", -222},
                    ErrorCase{"CodeWord", "SYST:CARD:INP? MAX", -222},
                    ErrorCase{"CodeString", "SYST:CARD:INP? \"1\"", -222},
                    ErrorCase{"CodeChannelList", "SYST:CARD:INP? (@1)", -222},
                    ErrorCase{"CodeWithUnit", "SYST:CARD:INP? 1 V", -222},
                    ErrorCase{"CodeNotANumber", "SYST:CARD:INP? NAN", -222},
                    ErrorCase{"NumberTakesNone", "SYST:CARD:NUMB? 1", -108},
                    ErrorCase{"PresentIsAQuery", "SYST:CARD:PRES", -113},
                    ErrorCase{"ProtectedIsAQuery", "SYST:CARD:PROT 1", -113}),
    RowName());

// A suffix that disagrees with its list is a settings conflict, -221, even if the list contains
// the output too, as SOUR2 with (@1,2). An output that does not exist is reported before that, as
// -222. Without suffix or list no output is named, and the command fails with -109 instead of
// setting both.
INSTANTIATE_TEST_SUITE_P(
    DefaultNodes, Errors,
    testing::Values(ErrorCase{"VoltsWithoutSourceNeedAList", "VOLT 1", -109},
                    ErrorCase{"SuffixAgainstList", "SOUR1:VOLT 1,(@2)", -221},
                    ErrorCase{"SuffixAgainstBothOutputs", "SOUR2:VOLT 1,(@1,2)", -221},
                    ErrorCase{"SuffixAgainstListQuery", "SOUR2:VOLT? (@1)", -221},
                    ErrorCase{"SuffixWithOutput3", "SOUR1:VOLT 1,(@3)", -222},
                    ErrorCase{"Source3", "SOUR3:VOLT 1", -114},
                    ErrorCase{"Source0", "SOUR0:VOLT?", -114},
                    ErrorCase{"SuffixOnThePort", "SOUR2:DIG:DATA 5", -114},
                    ErrorCase{"SuffixOnSense", "SENS2:DIG:DATA?", -114}),
    RowName());

// The range may be up to 10 V either way. The resolution may be no finer than 0.0048828125 V,
// which is 10/2048, so 0.001 is refused; AUTO is a choice for the range only. Settings must come
// before the list, and a list that comes first leaves no room for them: -108.
INSTANTIATE_TEST_SUITE_P(
    Measurements, Errors,
    testing::Values(ErrorCase{"RangeBeyondTheInputs", "MEAS:VOLT:DC? 100,(@1)", -222},
                    ErrorCase{"RangeJustBeyond", "MEAS:VOLT:DC? -10.001,(@1)", -222},
                    ErrorCase{"RangeInMillivoltsBeyond", "MEAS:VOLT? 10001 MV", -222},
                    ErrorCase{"RangeNotANumber", "MEAS:VOLT? NAN,(@1)", -222},
                    ErrorCase{"RangeInfinite", "MEAS:VOLT? 1E999", -222},
                    ErrorCase{"RangeAString", "MEAS:VOLT? \"10\",(@1)", -104},
                    ErrorCase{"RangeInAmperes", "MEAS:VOLT? 1 A,(@1)", -131},
                    ErrorCase{"ResolutionTooFine", "MEAS:VOLT:DC? 10,0.001,(@1)", -222},
                    ErrorCase{"ResolutionZero", "MEAS:VOLT? 10,0", -222},
                    ErrorCase{"ResolutionNegative", "MEAS:VOLT? 10,-1", -222},
                    ErrorCase{"ResolutionAuto", "MEAS:VOLT? AUTO,AUTO", -222},
                    ErrorCase{"ResolutionInfinite", "MEAS:VOLT? AUTO,9.9E999", -222},
                    ErrorCase{"ThreeSettings", "MEAS:VOLT? 10,DEF,DEF", -108},
                    ErrorCase{"ListBeforeTheRange", "MEAS:VOLT? (@1),10", -108},
                    ErrorCase{"FourParameters", "MEAS:VOLT? 10,DEF,(@1),(@2)", -108},
                    ErrorCase{"MeasureChannel13", "MEAS:VOLT? AUTO,DEF,(@13)", -222},
                    ErrorCase{"ConfigureRangeBeyond", "CONF:VOLT:DC 20,(@1)", -222},
                    ErrorCase{"ConfigureChannel0", "CONF:VOLT:DC (@0:2)", -222},
                    ErrorCase{"ConfigurationOfChannel13", "CONF? (@13)", -222},
                    ErrorCase{"ScanChannel13", "ROUT:SCAN (@1,13)", -222},
                    ErrorCase{"ScanWithoutList", "ROUT:SCAN", -109},
                    ErrorCase{"InitiateWithoutScan", "INIT", -221},
                    ErrorCase{"ReadWithoutScan", "READ?", -221},
                    ErrorCase{"FetchBeforeInitiate", "FETC?", -230},
                    ErrorCase{"ParameterToInitiate", "INIT 1", -108}),
    RowName());

// A list longer than one message may read is refused where it is given, before any reading.
INSTANTIATE_TEST_SUITE_P(
    LongLists, Errors,
    testing::Values(
        ErrorCase{"Measure", "MEAS:VOLT? " + Scans(scansPastTheBound), -223},
        ErrorCase{"MeasureWithSettings", "MEAS:VOLT? AUTO,DEF," + Scans(scansPastTheBound), -223},
        ErrorCase{"OneChannelPast", "MEAS:VOLT? " + Scans(scansWithinTheBound, ",1"), -223},
        ErrorCase{"DownwardRangePast", "MEAS:VOLT? " + Scans(scansWithinTheBound, ",2:1"), -223},
        ErrorCase{"ScanList", "ROUT:SCAN " + Scans(scansPastTheBound), -223},
        ErrorCase{"Configure", "CONF:VOLT:DC " + Scans(scansPastTheBound), -223},
        ErrorCase{"ConfigurationQuery", "CONF? " + Scans(scansPastTheBound), -223},
        ErrorCase{"Outputs", "SOUR:VOLT 1," + Output1Times(maxChannelsPerList + 1), -223},
        // Out of range is still said first: the list is not counted out.
        ErrorCase{"LongAndOutOfRange", "MEAS:VOLT? " + Scans(scansPastTheBound, ",13"), -222}),
    RowName());

// Codes are counted against the line's readings as the measurements' channels are.
TEST_F(Session, CardInputsShareTheLinesBound) {
    // The loop starts at 1 because the first code is already there; the list then holds exactly as
    // many codes as a line may read.
    std::string codes = "0";
    for (std::size_t i = 1; i < maxReadingsPerMessage; ++i) {
        codes += ",0";
    }
    const std::string reply = m_session.Execute("SYST:CARD:INP? " + codes);
    // Replies are counted by their commas, one fewer than the readings.
    EXPECT_EQ(static_cast<std::size_t>(std::count(reply.begin(), reply.end(), ',')),
              maxReadingsPerMessage - 1);
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});

    // The codes of the accepted line are dropped, so that the count at the end covers only the
    // refused ones.
    m_card.readCodes.clear();
    EXPECT_EQ(m_session.Execute("SYST:CARD:INP? " + codes + ",0"), "");
    EXPECT_EQ(firstErrorCode(), -223);
    // The measurement uses up 12 of the line's readings, so the full list after it no longer fits.
    // It is refused as a whole, while the reply already made is still sent. The 12 recorded reads
    // are the measurement's: neither refused list read even its first code.
    EXPECT_EQ(m_session.Execute("MEAS:VOLT? (@1:12);:SYST:CARD:INP? " + codes),
              "0,0,0,0,0,0,0,0,0,0,0,0\n");
    EXPECT_EQ(firstErrorCode(), -223);
    EXPECT_EQ(m_card.readCodes.size(), 12U);
}

TEST_F(Session, CardSubsystemTellsTheServersCard) {
    // These belong to the instrument and the card, not to the client, and are changed after the
    // session was built: the queries must look at their present values.
    m_instrument.cardNumber = 3;
    m_instrument.readOnly = true;
    m_card.present = false;
    EXPECT_EQ(m_session.Execute("SYST:CARD:NUMB?;PRES?;PROT?"), "3;0;1\n");
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});
}

// A stop ends the list after the reading under way, as it ends MEASure's.
TEST_F(Session, StopEndsTheCardInputsAfterTheReadingUnderWay) {
    bool stopped = false;
    m_instrument.stopRequested = [&stopped] { return stopped; };
    // The fake card records the code before it calls onRead, so the size is 2 while the second
    // reading is under way. The stop thus comes in the middle of a conversion, which still
    // finishes. Codes 3 and 4 are then not read, and the two finished readings are not sent as a
    // partial reply.
    m_card.onRead = [this, &stopped] { stopped = m_card.readCodes.size() == 2; };
    EXPECT_EQ(m_session.Execute("SYST:CARD:INP? 1,2,3,4"), "");
    EXPECT_EQ(m_card.readCodes, (std::vector<std::uint8_t>{1, 2}));
}

// A refused configuration keeps the scan and its readings as they were.
TEST_F(Session, RefusedConfigurationChangesNothing) {
    m_card.readings = {{0x00, 1.5}};
    EXPECT_EQ(m_session.Execute("ROUT:SCAN (@1);:READ?"), "1.5\n");
    // Each command is good up to one detail: the range of 20, channel 13 after a valid 2, and
    // channel 0 after a valid 2. Had any of them stored its list before checking all of it, the
    // scan would now be (@2).
    m_session.Execute("CONF:VOLT:DC 20,(@2)");
    m_session.Execute("CONF:VOLT:DC 10,(@2,13)");
    m_session.Execute("ROUT:SCAN (@2,0)");
    EXPECT_EQ(drainErrors().size(), 3U);
    // The scan is still (@1), and FETC? gives the reading of the READ? above, which only works if
    // it was not discarded.
    EXPECT_EQ(m_session.Execute("ROUT:SCAN?;:FETC?"), "(@1);1.5\n");
}

// FETCh? gives what INITiate read, in the input mode of that moment; a new scan, a new
// configuration or *RST leaves nothing to fetch.
TEST_F(Session, FetchGivesTheReadingsOfTheLastInitiate) {
    const std::uint8_t sequentialChannel2 = InputChannelCode(2, InputMode::SingleEndedSequential);
    m_card.readings = {{sequentialChannel2, 0.5}};
    // A channel listed twice is converted twice, not read once and copied.
    m_session.Execute("INP:MODE SING;:ROUT:SCAN (@2,2);:INIT");
    EXPECT_EQ(m_card.readCodes,
              (std::vector<std::uint8_t>{sequentialChannel2, sequentialChannel2}));
    // Changes the input and then the mode, so a FETCh? that read again would give something other
    // than 0.5.
    m_card.readings[sequentialChannel2] = 0.75;
    m_session.Execute("INP:MODE DIFF");
    EXPECT_EQ(m_session.Execute("FETC?"), "0.5,0.5\n");
    // Still the two conversions of INITiate.
    EXPECT_EQ(m_card.readCodes.size(), 2U);
    // Every round takes new readings first, so each command is tested on its own. A CONFigure
    // without a list keeps the scan but still discards the readings, which is why the INIT of the
    // next round finds channels to read.
    for (const std::string discards :
         {"CONF:VOLT:DC", "CONF:VOLT:DC AUTO,(@2)", "ROUT:SCAN (@2)"}) {
        m_session.Execute("INP:MODE SING;:INIT");
        m_session.Execute(discards);
        EXPECT_EQ(m_session.Execute("FETC?"), "") << discards;
        EXPECT_EQ(drainErrors(),
                  std::vector<std::string>{
                      "-230,\"Data corrupt or stale;no readings since the scan was set: "
                      "INITiate first\""})
            << discards;
    }
    m_session.Execute("INIT;*RST");
    // *RST empties the scan list too, so INITiate would need a new one. The scan query answers
    // although the fetch beside it fails.
    EXPECT_EQ(m_session.Execute("ROUT:SCAN?;:FETC?"), "(@)\n");
    EXPECT_EQ(firstErrorCode(), -230);
}

// DAQ-style state is each client's own, as its input settings are.
TEST_F(Session, EachClientHasItsOwnScan) {
    // A second client of the same instrument and card. Its scan is empty, so its READ? fails, and
    // the error goes to its own queue.
    ScpiSession other{m_instrument};
    m_session.Execute("ROUT:SCAN (@1,2);:INIT");
    EXPECT_EQ(other.Execute("ROUT:SCAN?;:READ?"), "(@)\n");
    EXPECT_EQ(other.Execute("SYST:ERR?"), "-221,\"Settings conflict;the scan list is empty: "
                                          "ROUTe:SCAN (@LIST), or CONFigure with a list\"\n");
    // The readings of the first client survive what the other one did.
    EXPECT_EQ(m_session.Execute("FETC?"), "0,0\n");
}

TEST_F(Session, ReadOnlyStillMeasuresAndScans) {
    m_instrument.readOnly = true;
    m_card.readings = {{0x00, 1.5}};
    // Inputs, scan and configuration change no output of the card, so read-only mode lets them
    // through.
    EXPECT_EQ(m_session.Execute("CONF:VOLT:DC AUTO,(@1);:INIT;FETC?;:MEAS:VOLT:DC? DEF,DEF,(@1)"),
              "1.5;1.5\n");
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});
}

TEST_F(Session, ParameterCountErrorsSayWhatTheCommandTakes) {
    m_session.Execute("*IDN? 1");
    m_session.Execute("SOUR:VOLT 1,(@1),(@2)");
    m_session.Execute("INP:MODE");
    // The detail tells a command that takes no parameters from one that takes some but got too
    // many. A missing parameter has no detail.
    EXPECT_EQ(drainErrors(),
              (std::vector<std::string>{"-108,\"Parameter not allowed;no parameters here\"",
                                        "-108,\"Parameter not allowed;at most 2 parameters here\"",
                                        "-109,\"Missing parameter\""}));
}

TEST_F(Session, CommandErrorEndsTheMessageExecutionErrorDoesNot) {
    // 11 V is an execution error, so the message goes on to output 2. The second header has no
    // leading colon and is still found from the root, although the branch is SOURce by then.
    m_session.Execute("SOUR:VOLT 11,(@1);SOUR:VOLT 3,(@2)");
    EXPECT_EQ(m_card.settings, std::vector<std::string>{"output 2 3.000000"});
    // An unknown header is a command error: what follows can't be relied on to mean what was
    // intended, and the rest of the line is dropped. The card still holds just the one setting.
    m_session.Execute("FOO;SOUR:VOLT 4,(@2)");
    EXPECT_EQ(m_card.settings, std::vector<std::string>{"output 2 3.000000"});
    EXPECT_EQ(drainErrors(), (std::vector<std::string>{
                                 "-222,\"Data out of range;11 is not a voltage from -10 to 10 V\"",
                                 "-113,\"Undefined header;FOO\""}));
}

TEST_F(Session, FailedQueryLeavesTheOtherRepliesOfItsMessage) {
    // The failed query leaves no gap: the two good replies are joined by a single semicolon.
    EXPECT_EQ(m_session.Execute("*OPC?;MEAS:VOLT? (@13);SYST:VERS?"), "1;1999.0\n");
    EXPECT_EQ(firstErrorCode(), -222);
}

TEST_F(Session, EachMessageStartsAtTheRoot) {
    m_session.Execute("INP:MODE SING");
    // Right after INP:MODE in the same message this would be INP:BOX. Sent by itself it has no
    // branch to continue and is unknown, so the box stays at BNC.
    m_session.Execute("BOX OTH");
    EXPECT_EQ(firstErrorCode(), -113);
    EXPECT_EQ(m_session.Execute("INP:BOX?"), "BNC\n");
}

TEST_F(Session, ErrorQueueKeepsTheOldestAndSaysItOverflowed) {
    m_session.Execute("FOO1");
    for (int i = 0; i < 40; ++i) {
        m_session.Execute("BAR");
    }
    // Of 41 errors 32 are kept. FOO1 and 31 BARs fill the queue; the next error turns the last
    // entry into the overflow mark and later ones are lost. That leaves FOO1, 30 BARs and the
    // mark, hence index 30 for the last BAR.
    EXPECT_EQ(m_session.Execute("SYST:ERR:COUN?"), "32\n");
    const auto errors = drainErrors();
    ASSERT_EQ(errors.size(), 32U);
    EXPECT_EQ(errors.front(), "-113,\"Undefined header;FOO1\"");
    EXPECT_EQ(errors[30], "-113,\"Undefined header;BAR\"");
    EXPECT_EQ(errors.back(), "-350,\"Queue overflow\"");
}

TEST_F(Session, EventStatusCollectsErrorClasses) {
    // Enables every event before anything happens, so the summary bit shows as soon as an event
    // occurs.
    m_session.Execute("*ESE 255");
    EXPECT_EQ(m_session.Execute("*ESR?"), "0\n");
    m_session.Execute("FOO");
    m_session.Execute("SOUR:VOLT 20,(@1)");
    m_session.Execute("*OPC");
    // Command error 32, execution error 16, operation complete 1; the queue is not empty (4)
    // and the summary of enabled events is set (32).
    EXPECT_EQ(m_session.Execute("*STB?"), "36\n");
    // 32 + 16 + 1. Reading the register clears it, so the second query gives 0.
    EXPECT_EQ(m_session.Execute("*ESR?"), "49\n");
    EXPECT_EQ(m_session.Execute("*ESR?"), "0\n");
    // The event summary is gone with the events, but the two errors are still queued: *ESR? does
    // not touch the queue. *CLS below empties that too.
    EXPECT_EQ(m_session.Execute("*STB?"), "4\n");
    m_session.Execute("*CLS");
    EXPECT_EQ(m_session.Execute("*STB?;SYST:ERR:COUN?"), "0;0\n");
}

TEST_F(Session, ServiceRequestSummaryFollowsItsMask) {
    m_session.Execute("*SRE #H04;FOO");
    // The queued error gives 4, which the mask enables, so 64 is added: 68.
    EXPECT_EQ(m_session.Execute("*SRE?;*STB?"), "4;68\n");
    // The command error of FOO is still held in the event register, so enabling it now raises the
    // summary at once: 4 + 32 + 64 is 100.
    m_session.Execute("*ESE 32");
    EXPECT_EQ(m_session.Execute("*ESE?;*STB?"), "32;100\n");
}

// What a transport reads without a query (VXI-11's device_readstb) is what *STB? answers.
TEST_F(Session, StatusByteIsWhatStbAnswers) {
    struct Step {
        std::string message;
        int statusByte;
    };
    // Error available 4, event summary 32, request summary 64.
    const std::vector<Step> steps = {{"*ESE?", 0},    {"FOO", 4},        {"*ESE 32", 36},
                                     {"*SRE 4", 100}, {"*ESR?", 68},     {"SYST:ERR?", 0},
                                     {"FOO", 100},    {"*SRE 0;*CLS", 0},
                                     // The request summary sums up the event summary too.
                                     {"*SRE 32;*ESE 255;FOO", 100}};
    // The steps build on each other. After "*ESE 32" the byte is 4 + 32; "*SRE 4" adds 64. "*ESR?"
    // clears the event and leaves 4 + 64, and "SYST:ERR?" takes the only error, so both bits fall.
    for (const auto& step : steps) {
        m_session.Execute(step.message);
        // Read without a query first, then by *STB?: the two must agree, and reading must not
        // clear anything.
        EXPECT_EQ(m_session.StatusByte(), step.statusByte) << step.message;
        EXPECT_EQ(m_session.Execute("*STB?"), std::to_string(step.statusByte) + "\n")
            << step.message;
    }
}

// A reading that is not a number is an event of QUEStionable's VOLTage bit, each time; its
// condition lasts until readings are numbers again.
TEST_F(Session, QuestionableReadingsReachTheStatusByte) {
    m_card.readings = {{0x00, 1.5}, {0x44, std::nan("")}};
    struct Step {
        std::string message;
        std::string reply;
        int statusByte;
    };
    // Questionable summary 8, request summary 64.
    const std::vector<Step> steps = {
        {"STAT:QUES:ENAB 1;*SRE 8;:MEAS:VOLT? (@1)", "1.5\n", 0},
        {"MEAS:VOLT? (@1,5);:STAT:QUES:COND?", "1.5,9.91E+37;1\n", 72},
        {"MEAS:VOLT? (@1);:STAT:QUES:COND?;:STAT:QUES?", "1.5;0;1\n", 0},
        {"MEAS:VOLT? (@5);:STAT:QUES:COND?", "9.91E+37;1\n", 72},
        {"MEAS:VOLT? (@5);:STAT:QUES?", "9.91E+37;1\n", 0},
        {"MEAS:VOLT? (@5);:STAT:PRES;QUES:ENAB?", "9.91E+37;0\n", 0},
        {"*CLS;:STAT:QUES?;QUES:COND?", "0;1\n", 0},
        {"STAT:QUES:ENAB 1", "", 0},
        {"STAT:OPER:ENAB 32767;:SYST:ERR:COUN?", "0\n", 0}};
    // The state runs on from step to step. The NaN sets condition and event, so the byte is 8 +
    // 64. A good reading clears the condition only; the event stays until STAT:QUES? reads it.
    // STAT:PRES turns the enable mask to 0, which hides the event. *CLS clears the event but not
    // the condition, and a condition alone raises no summary when the mask is set again.
    for (const auto& step : steps) {
        EXPECT_EQ(m_session.Execute(step.message), step.reply) << step.message;
        EXPECT_EQ(m_session.StatusByte(), step.statusByte) << step.message;
    }
}

TEST_F(Session, DeviceClearKeepsErrorsStatusAndSettings) {
    m_session.Execute("*ESE 36;*SRE 32;:INP:MODE SING;BOX OTH;:FOO");
    m_session.DeviceClear();
    // One queued error, 4, its enabled command error event, 32, and the service request that *SRE
    // 32 makes of it, 64. All of it must outlast the device clear.
    EXPECT_EQ(m_session.StatusByte(), 100);
    EXPECT_EQ(m_session.Execute("*ESE?;*SRE?;:INP:MODE?;BOX?"), "36;32;SING;OTH\n");
    EXPECT_EQ(m_session.Execute("*ESR?"), "32\n");
    // The detail quotes the header as the client wrote it, leading colon included.
    EXPECT_EQ(drainErrors(), std::vector<std::string>{"-113,\"Undefined header;:FOO\""});
}

TEST_F(Session, ReadOnlyRefusesWhatChangesAnOutput) {
    m_instrument.readOnly = true;
    // Each refusal is an execution error, so the line runs on and *IDN? at its end still answers.
    // The self-test is refused as well because it drives the outputs.
    EXPECT_EQ(m_session.Execute("SOUR:VOLT 1,(@1);SOUR:DIG:DATA 0;*RST;*TST?;*IDN?"),
              "Zentavo,ZentavoTest,0,1.0.4.0\n");
    EXPECT_EQ(m_card.settings, std::vector<std::string>{});
    // Four equal errors, one for each refused command.
    EXPECT_EQ(drainErrors(),
              (std::vector<std::string>(4, "-203,\"Command protected;the server is read-only\"")));
    // Input mode belongs to the client and an output query only tells a value, so neither is
    // refused.
    EXPECT_EQ(m_session.Execute("INP:MODE SING;MODE?;:MEAS:VOLT? (@1);:SOUR:VOLT? (@2)"),
              "SING;0;0\n");
}

// A list up to the bound is read whole, and so is a line of such lists; past it, a line reads
// no more, and the next line may read as much again.
TEST_F(Session, ALineReadsUpToItsBound) {
    static_assert(maxReadingsPerMessage == maxChannelsPerList);
    const std::string bound = Scans(scansWithinTheBound);
    m_card.readings = {{0x00, 1.5}};
    // This one list uses the line's whole allowance.
    const std::string reply = m_session.Execute("MEAS:VOLT? " + bound);
    EXPECT_EQ(static_cast<std::size_t>(std::count(reply.begin(), reply.end(), ',')),
              maxReadingsPerMessage - 1);
    EXPECT_EQ(reply.substr(0, 4), "1.5,");
    EXPECT_EQ(m_card.readCodes.size(), maxReadingsPerMessage);
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});

    m_card.readCodes.clear();
    // Each INIT reads two inputs. The first and the maxReadingsPerMessage / 2 - 1 added by the
    // loop together reach the bound exactly.
    std::string line = "ROUT:SCAN (@1,2);:INIT";
    for (std::size_t i = 1; i < maxReadingsPerMessage / 2; ++i) {
        line += ";INIT";
    }
    // FETC? reads no input and is free. The next INIT would make it two too many and is refused; a
    // refused one does not count, so the measurement after it is only one too many.
    EXPECT_EQ(m_session.Execute(line + ";FETC?;INIT;:MEAS:VOLT? (@1);:SYST:VERS?"),
              "1.5,0;1999.0\n");
    EXPECT_EQ(m_card.readCodes.size(), maxReadingsPerMessage);
    const auto tooMuch = [](std::size_t readings) {
        return "-223,\"Too much data;a line reads at most " +
               std::to_string(maxReadingsPerMessage) + " inputs; this would be " +
               std::to_string(readings) + "\"";
    };
    // The numbers show that both were weighed against the full bound and not against each other.
    EXPECT_EQ(drainErrors(), (std::vector<std::string>{tooMuch(maxReadingsPerMessage + 2),
                                                       tooMuch(maxReadingsPerMessage + 1)}));
    // The new line starts counting at zero.
    EXPECT_EQ(m_session.Execute("FETC?;:MEAS:VOLT? (@1)"), "1.5,0;1.5\n")
        << "a refused INITiate keeps the readings of the last one";
}

// A stop lets the reading under way finish, then the message ends: no further reading, no
// reply made of part of the readings, nothing else of the line run.
TEST_F(Session, StopEndsTheLineAfterTheReadingUnderWay) {
    bool stopped = false;
    m_instrument.stopRequested = [&stopped] { return stopped; };
    // Requests the stop during the third conversion. No further reading follows to set the flag
    // back, so it stays set for the second line as well.
    m_card.onRead = [this, &stopped] { stopped = m_card.readCodes.size() == 3; };
    // *OPC? was answered before the stop, so its reply is still sent. The three readings are
    // dropped, and neither *IDN? nor the setting runs.
    EXPECT_EQ(m_session.Execute("*OPC?;MEAS:VOLT? (@1:12);*IDN?;:SOUR:VOLT 1,(@1)"), "1\n");
    EXPECT_EQ(m_card.readCodes.size(), 3U);
    EXPECT_EQ(m_card.settings, std::vector<std::string>{});
    // Asked through the session's log: a stopping session runs no SYSTem:ERRor? either.
    const auto errors = m_session.TakeNewErrors();
    // A single error stands for all that was left undone.
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(ScpiErrorReply(errors.front()), "-200,\"Execution error;the server is stopping\"");

    // A stop that came before the line: nothing of it runs.
    EXPECT_EQ(m_session.Execute("SOUR:VOLT 1,(@1);*IDN?"), "");
    EXPECT_EQ(m_card.settings, std::vector<std::string>{});
}

// A read-only server tells what the card holds, which another program may have set.
TEST_F(Session, ReadOnlyReportsWhatTheCardHolds) {
    m_instrument.readOnly = true;
    m_card.held = CardOutputs{{7.0F, -0.1F}, 15};
    // Must come before the queries: it takes what the card says its outputs hold over into the
    // instrument, without writing to the card.
    TakeHeldOutputs(m_instrument);
    // -0.1 is kept in single precision and answered in the shortest form that fits it, not as the
    // longer double nearest to it.
    EXPECT_EQ(m_session.Execute("SOUR:VOLT?;:SOUR2:VOLT?;:SOUR:DIG:DATA?"), "7,-0.1;-0.1;15\n");
    EXPECT_EQ(m_card.settings, std::vector<std::string>{});
    EXPECT_EQ(drainErrors(), std::vector<std::string>{});
}

// On a card that can't read its outputs back, a read-only server that set nothing does not
// know them: their queries fail (-230), everything else answers.
TEST_F(Session, ReadOnlyOnACardThatCantTellDoesNotGuess) {
    m_instrument.readOnly = true;
    m_card.portP1 = 165;
    // The fake card's held is empty by default, as on a card that can't read its outputs back. The
    // start values 0 V and 255 would be a guess, because nothing was written.
    TakeHeldOutputs(m_instrument);
    EXPECT_EQ(m_session.Execute("SOUR:VOLT?;:SOUR2:VOLT?;:SOUR:DIG:DATA?;:DIG:DATA?;*IDN?"),
              "165;Zentavo,ZentavoTest,0,1.0.4.0\n");
    const std::string notKnown = "-230,\"Data corrupt or stale;what %s holds is not known: the "
                                 "card can't tell, and this read-only server set nothing\"";
    // Puts the name in place of the %s by searching for it; the text is never used as a printf
    // format.
    const auto about = [&notKnown](const std::string& what) {
        std::string error = notKnown;
        return error.replace(error.find("%s"), 2, what);
    };
    // SOUR:VOLT? asks for both outputs but fails at the first unknown one, so it leaves one error,
    // for output 1. The error for output 2 comes from SOUR2:VOLT?.
    EXPECT_EQ(drainErrors(),
              (std::vector<std::string>{about("output 1"), about("output 2"), about("P0")}));
    EXPECT_EQ(m_card.settings, std::vector<std::string>{});
}

TEST_F(Session, RefusedSettingIsAHardwareErrorAndNotRemembered) {
    m_card.refuseSettings = true;
    m_session.Execute("SOUR:VOLT 1,(@1);SOUR:DIG:DATA 7");
    // The values from the start are still reported: a setting is remembered only after the card
    // has accepted it. DIG:DATA? continues under SOURce and so means P0.
    EXPECT_EQ(m_session.Execute("SOUR:VOLT? (@1);DIG:DATA?"), "0;255\n");
    EXPECT_EQ(drainErrors(),
              (std::vector<std::string>{"-240,\"Hardware error;the card refused output 1 = 1 V\"",
                                        "-240,\"Hardware error;the card refused P0 = 7\""}));
    // The card still refuses, but now it is also absent: the same failure is reported as missing
    // hardware, -241, instead of a hardware error, -240.
    m_card.present = false;
    m_session.Execute("SOUR:VOLT 1,(@2)");
    EXPECT_EQ(firstErrorCode(), -241);
}

TEST_F(Session, SelfTestCountsFailuresAndLeavesTheStartState) {
    // Moves everything away from the start state, so that finding 0 V and 255 afterwards means
    // something.
    m_session.Execute("SOUR:VOLT 3,(@1,2);SOUR:DIG:DATA 0");
    m_card.selfTest = SelfTestFindings{34, {"a", "b", "c"}, "{}\n"};
    // The reply is the number of failed lines, 0 for a pass.
    EXPECT_EQ(m_session.Execute("*TST?"), "3\n");
    EXPECT_EQ(m_session.Execute("SOUR:VOLT?;DIG:DATA?"), "0,0;255\n");
    // Clears the errors of the three failures; otherwise the oldest of them would hide the -240
    // that is checked below.
    m_session.Execute("*CLS");
    m_card.selfTest = std::nullopt;
    // A self-test without findings gives no number at all, since a 0 would pass for success.
    EXPECT_EQ(m_session.Execute("*TST?"), "");
    EXPECT_EQ(firstErrorCode(), -240);
}

// A failed self-test says why: how many lines failed, then each failed line in the report's
// words, a device error in *ESR?, and the whole report as a definite length block.
TEST_F(Session, FailedSelfTestQueuesItsLinesAndKeepsItsReport) {
    const std::string report = "{\"lines\":[\n{\"line\":\"A0\"}],\n\"passed\":false}\n";
    m_card.selfTest =
        SelfTestFindings{34,
                         {"A0 does not follow output 1: reads 0.000 V at every step: open wire?",
                          "A0-B0 says \"as A0 above\""},
                         report};
    // Before any self-test the report is an empty block: one length digit, which is 0.
    EXPECT_EQ(m_session.Execute("SYST:SELF:REP?"), "#10\n");
    // 2 failed lines, the device error event 8, and 4 for the queued errors. No event is enabled,
    // so the event summary 32 stays out of the status byte.
    EXPECT_EQ(m_session.Execute("*TST?;*ESR?;*STB?"), "2;8;4\n");
    EXPECT_EQ(m_session.Execute("SYSTem:SELFtest:REPort?"),
              "#2" + std::to_string(report.size()) + report + "\n");
    // The summary comes first, then the lines in the order of the findings. Quotes inside a line
    // are doubled, because the description is itself a quoted string.
    EXPECT_EQ(drainErrors(),
              (std::vector<std::string>{
                  "-330,\"Self-test failed;2 of 34 lines failed\"",
                  "-330,\"Self-test failed;A0 does not follow output 1: reads 0.000 V at every "
                  "step: open wire?\"",
                  "-330,\"Self-test failed;A0-B0 says \"\"as A0 above\"\"\""}));

    // A passing one queues nothing and replaces the report; one a signal stopped leaves none.
    m_card.selfTest = SelfTestFindings{34, {}, "{\"passed\":true}\n"};
    EXPECT_EQ(m_session.Execute("*TST?;*ESR?;SYST:ERR:COUN?"), "0;0;0\n");
    // 16 bytes, the report's own newline among them; the second newline ends the reply.
    EXPECT_EQ(m_session.Execute("SYST:SELF:REP?"), "#216{\"passed\":true}\n\n");
    m_card.selfTest = std::nullopt;
    m_session.Execute("*TST?");
    EXPECT_EQ(m_session.Execute("SYST:SELF:REP?"), "#10\n");
}

// Every failed line of a box in ruins does not fit the queue: the oldest stay, the last says
// that more were lost.
TEST_F(Session, SelfTestFailuresBeyondTheQueueAreCountedAsAnOverflow) {
    // 40 lines and the summary make 41 errors for 32 places: the summary, 30 lines and the
    // overflow mark remain. The reply still gives all 40, so the count is not lost with the
    // entries.
    m_card.selfTest = SelfTestFindings{40, std::vector<std::string>(40, "FAIL"), "{}\n"};
    EXPECT_EQ(m_session.Execute("*TST?"), "40\n");
    const auto errors = drainErrors();
    ASSERT_EQ(errors.size(), ErrorQueue::capacity);
    EXPECT_EQ(errors.front(), "-330,\"Self-test failed;40 of 40 lines failed\"");
    EXPECT_EQ(errors[1], "-330,\"Self-test failed;FAIL\"");
    EXPECT_EQ(errors.back(), "-350,\"Queue overflow\"");
}

TEST_F(Session, ResetRestoresOutputsAndInputSettings) {
    m_session.Execute("SOUR:VOLT 3,(@1,2);SOUR:DIG:DATA 0;:INP:MODE SING;BOX OTH");
    // Forgets the writes that set up the test, leaving only those of *RST.
    m_card.settings.clear();
    m_session.Execute("*RST");
    EXPECT_EQ(m_card.settings,
              (std::vector<std::string>{"output 1 0.000000", "output 2 0.000000", "P0 255"}));
    // Both kinds of state are back: what the card was given and how this client reads its inputs.
    EXPECT_EQ(m_session.Execute("SOUR:VOLT?;DIG:DATA?;:INP:MODE?;BOX?"), "0,0;255;DIFF;BNC\n");
}

TEST_F(Session, ErrorDetailQuotesAreDoubled) {
    // Three places where a quote can stand: a string where a word is expected, a quote inside a
    // word, and one run into the header. Only the last error quotes it back, and there it has to
    // be doubled.
    m_session.Execute("INP:MODE \"x\"");
    m_session.Execute("INP:MODE x\"y");
    m_session.Execute("FOO\"");
    const auto errors = drainErrors();
    ASSERT_EQ(errors.size(), 3U);
    EXPECT_EQ(errors[0], "-104,\"Data type error;DIFFerential or SINGle expected\"");
    EXPECT_EQ(errors[1].substr(0, 5), "-102,");
    EXPECT_EQ(errors[2], "-111,\"Header separator error;no space between the header and '\"\"'\"");
}

// A detail quoting what a client wrote is cut to SCPI's 255 characters of description, in the
// queue and in the log: 32 errors of 64 KiB headers would hold 2 MiB for each client.
TEST_F(Session, ErrorDetailIsBounded) {
    m_session.Execute(std::string(65000, 'A'));
    // 17 characters of error text, 235 of the header and three dots make 255. The number and the
    // enclosing quotes are not counted.
    const std::string description = "Undefined header;" + std::string(235, 'A') + "...";
    ASSERT_EQ(description.size(), 255U);
    const auto logged = m_session.TakeNewErrors();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(ScpiErrorReply(logged.front()), "-113,\"" + description + "\"");
    // Taking the error for the log did not remove it from the client's queue, and both hold the
    // same shortened text.
    EXPECT_EQ(drainErrors(), std::vector<std::string>{"-113,\"" + description + "\""});
}

TEST_F(Session, ErrorQueueIsReadWholeOrByCode) {
    m_session.Execute("FOO");
    m_session.Execute("SOUR:VOLT 20,(@1)");
    // ALL? gives the errors oldest first and empties the queue, which the count after it shows.
    EXPECT_EQ(m_session.Execute("SYST:ERR:ALL?;COUN?"),
              "-113,\"Undefined header;FOO\",-222,\"Data out of range;20 is not a voltage from "
              "-10 to 10 V\";0\n");
    m_session.Execute("FOO");
    m_session.Execute("SOUR:VOLT 20,(@1)");
    m_session.Execute("*ESE 300");
    // CODE? takes only the oldest, -113. CODE:ALL? then takes the two that are left: the voltage,
    // and the 300 that is above the 255 *ESE accepts.
    EXPECT_EQ(m_session.Execute("SYST:ERR:CODE?;CODE:ALL?;:SYST:ERR:COUN?"), "-113;-222,-222;0\n");
}

TEST_F(Session, NewErrorsAreHandedToTheLogOnce) {
    m_session.Execute("FOO");
    // An error found outside Execute, such as a line that was too long to be run, enters the queue
    // and the log the same way as the session's own.
    m_session.Report({-223, "line longer than 65536 bytes"});
    const auto errors = m_session.TakeNewErrors();
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_EQ(errors[0].code, -113);
    EXPECT_EQ(errors[1].code, -223);
    // A second call gives only what is new since the first. The client has still read neither
    // error, so its count stays at 2.
    EXPECT_TRUE(m_session.TakeNewErrors().empty());
    EXPECT_EQ(m_session.Execute("SYST:ERR:COUN?"), "2\n");
}

} // namespace
