// Trace lines of the simulated card: number texts, channel codes, and the appended file.
#include "devicelib/Trace.h"

#include <gtest/gtest.h>

#include <ostream>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zentavo::sim;

// Fixes the exact text of a call trace: traceNumber and traceChannelCode format single values,
// traceLine joins them into a line, and TraceFile appends finished lines to a file. The text tests
// compare strings only. The file tests each get a fresh directory from the fixture, which removes
// it afterwards, and read the file back while or after a TraceFile has it open.
constexpr double inf = std::numeric_limits<double>::infinity();

struct DoubleCase {
    const char* name;
    double value;
    const char* text;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const DoubleCase& row, std::ostream* out) {
    *out << row.name;
}

class TraceDouble : public testing::TestWithParam<DoubleCase> {};

TEST_P(TraceDouble, IsTheShortestText) {
    EXPECT_EQ(traceNumber(GetParam().value), GetParam().text);
}

// WidenedFloatTenth goes through a double field, so it shows the float's error in full; TraceFloat
// below covers the same number passed as a float. Negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, TraceDouble,
    testing::Values(DoubleCase{"Whole", 5.0, "5"}, DoubleCase{"Half", 2.5, "2.5"},
                    DoubleCase{"Zero", 0.0, "0"}, DoubleCase{"NegativeZero", -0.0, "-0"},
                    DoubleCase{"Tenth", 0.1, "0.1"},
                    DoubleCase{"Third", 1.0 / 3.0, "0.3333333333333333"},
                    DoubleCase{"WidenedFloatTenth", 0.1f, "0.10000000149011612"},
                    DoubleCase{"Tiny", 1e-7, "1e-07"}, DoubleCase{"Negative", -9.875, "-9.875"},
                    DoubleCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), "nan"},
                    DoubleCase{"Infinity", inf, "inf"},
                    DoubleCase{"NegativeInfinity", -inf, "-inf"}),
    [](const testing::TestParamInfo<DoubleCase>& info) { return info.param.name; });

TEST(TraceDoubleText, ReadsBackToTheSameValue) {
    // These values strain the digits and the range: 0.1 + 0.2 differs from 0.3 only in the last
    // place, 5e-324 is the smallest positive double and max() the largest.
    for (const double value : {0.1 + 0.2, 1e300, 5e-324, std::numeric_limits<double>::max(),
                               -1.0 / 7.0, 9.999999999999998}) {
        const std::string text = traceNumber(value);
        // from_chars leaves this at zero if it fails, and no value in the list is zero, so a
        // failed parse shows up without checking its error code.
        double readBack = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), readBack);
        EXPECT_EQ(readBack, value) << text;
    }
}

TEST(TraceFloat, IsWrittenAsTheFloatItIs) {
    // The shortest text is chosen for float precision; widening to double first would give
    // 0.10000000149011612.
    EXPECT_EQ(traceNumber(0.1f), "0.1");
    EXPECT_EQ(traceNumber(-9.9f), "-9.9");
    EXPECT_EQ(traceNumber(10.0f), "10");
    EXPECT_EQ(traceNumber(0.0f), "0");
}

TEST(TraceIntegers, AreDecimal) {
    EXPECT_EQ(traceNumber(-1), "-1");
    // An unsigned char must come out as a number, not as the character with that code.
    EXPECT_EQ(traceNumber(static_cast<unsigned char>(255)), "255");
}

TEST(TraceChannelCode, IsTwoUpperCaseHexDigits) {
    EXPECT_EQ(traceChannelCode(0x00), "0x00");
    EXPECT_EQ(traceChannelCode(0x0F), "0x0F");
    EXPECT_EQ(traceChannelCode(0xF0), "0xF0");
    EXPECT_EQ(traceChannelCode(0xAB), "0xAB");
}

TEST(TraceLine, CarriesAResultOnlyWhenGiven) {
    EXPECT_EQ(traceLine(335, "getADV", {"1", "0x00"}, "0"), "335 getADV 1 0x00 = 0");
    // With no arguments there is still just one space before the equals sign.
    EXPECT_EQ(traceLine(0, "IsZentavoInitialized", {}, "1"), "0 IsZentavoInitialized = 1");
    EXPECT_EQ(traceLine(1, "putDAVolt", {"1", "0", "1"}), "1 putDAVolt 1 0 1");
    EXPECT_EQ(traceLine(1, "SetDigitalPortP0", {"255"}), "1 SetDigitalPortP0 255");
    EXPECT_EQ(traceLine(2410, "DeInitZentavo", {}), "2410 DeInitZentavo");
}

// Reads through a stream of its own, so it sees only what has already reached the file; a file
// that cannot be opened gives an empty text.
std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class TraceFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/SimulatedDeviceTraceXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/trace.txt";
    }
    void TearDown() override {
        // The file has to go first, since rmdir removes only empty directories. A test that never
        // created the file makes this call fail, which is ignored.
        std::remove(path.c_str());
        rmdir(directory.c_str());
    }

    std::string directory;
    std::string path;
};

TEST_F(TraceFileTest, AppendsEachLineAtOnce) {
    // The temporary stream closes at the end of this statement, so its text is in the file before
    // the trace opens it.
    std::ofstream(path) << "earlier run\n";

    TraceFile trace(path);
    ASSERT_TRUE(trace.isOpen());
    trace.write("0 GetUDC = 5");
    // The trace is still open here, so a line held back in a buffer until closing would fail the
    // test.
    EXPECT_EQ(fileText(path), "earlier run\n0 GetUDC = 5\n");
    trace.write("1 DeInitZentavo");
    EXPECT_EQ(fileText(path), "earlier run\n0 GetUDC = 5\n1 DeInitZentavo\n");
}

TEST_F(TraceFileTest, IsCreatedReadableForAll) {
    // With the usual mask of 022 a file requested as 0666 would also end up as 0644; clearing the
    // mask shows the mode actually requested. The mask belongs to the whole process, so it is
    // restored before any assertion can leave the test.
    const mode_t previous = umask(0);
    {
        TraceFile trace(path);
        EXPECT_TRUE(trace.isOpen());
    }
    umask(previous);

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(TraceFileTest, ThatCannotBeOpenedIsReportedOnceAndWritesNothing) {
    const std::string unreachable = directory + "/no-such-folder/trace.txt";

    // Capture has to start before the constructor, which is where the failed open is reported.
    testing::internal::CaptureStderr();
    TraceFile trace(unreachable);
    trace.write("0 GetUDC = 5");
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(trace.isOpen());
    // Comparing the whole captured text also proves that the write after the failed open added no
    // second message.
    EXPECT_EQ(errors, unreachable + ": cannot open trace file: No such file or directory\n");
}

} // namespace
