// The trace file: appended one whole line at a time, and named by the environment.
#include "devicelib/trace/TraceFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zentavo;

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class TraceFileTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/TraceFileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
        m_path = m_directory + "/trace.txt";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        rmdir(m_directory.c_str());
    }

    std::string m_directory;
    std::string m_path;
};

TEST_F(TraceFileTest, AppendsEachLineAtOnce) {
    std::ofstream(m_path) << "earlier run\n";

    TraceFile trace(m_path);
    ASSERT_TRUE(trace.IsOpen());
    trace.Write({0, {"GetUDC", {}, "5"}});
    EXPECT_EQ(FileText(m_path), "earlier run\n0 GetUDC = 5\n");
    trace.Write({1, {"DeInitZentavo", {}, std::nullopt}});
    EXPECT_EQ(FileText(m_path), "earlier run\n0 GetUDC = 5\n1 DeInitZentavo\n");
}

TEST_F(TraceFileTest, IsCreatedReadableForAll) {
    const mode_t previous = umask(0);
    {
        TraceFile trace(m_path);
        EXPECT_TRUE(trace.IsOpen());
    }
    umask(previous);

    struct stat status {};
    ASSERT_EQ(stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(TraceFileTest, ThatCannotBeOpenedIsReportedOnceAndWritesNothing) {
    const std::string unreachable = m_directory + "/no-such-folder/trace.txt";

    testing::internal::CaptureStderr();
    TraceFile trace(unreachable);
    trace.Write({0, {"GetUDC", {}, "5"}});
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(trace.IsOpen());
    EXPECT_EQ(errors, unreachable + ": cannot open trace file: No such file or directory\n");
}

struct EnvironmentCase {
    const char* name;
    const char* trace;
    const char* simTrace;
    std::optional<std::string> expected;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const EnvironmentCase& row, std::ostream* out) {
    *out << row.name;
}

class TracePathVariables : public testing::TestWithParam<EnvironmentCase> {
protected:
    void TearDown() override {
        unsetenv("ZENTAVO_TRACE");
        unsetenv("ZENTAVO_SIM_TRACE");
    }
};

TEST_P(TracePathVariables, NameTheTrace) {
    const auto& param = GetParam();
    for (const auto& [variable, value] : {std::pair{"ZENTAVO_TRACE", param.trace},
                                          std::pair{"ZENTAVO_SIM_TRACE", param.simTrace}}) {
        if (value != nullptr)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }

    EXPECT_EQ(TracePathFromEnvironment(), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TracePathVariables,
    testing::Values(EnvironmentCase{"Neither", nullptr, nullptr, std::nullopt},
                    EnvironmentCase{"Trace", "/tmp/a", nullptr, "/tmp/a"},
                    EnvironmentCase{"OlderSimTrace", nullptr, "/tmp/b", "/tmp/b"},
                    EnvironmentCase{"TraceWinsOverSimTrace", "/tmp/a", "/tmp/b", "/tmp/a"},
                    EnvironmentCase{"EmptyTraceCountsAsUnset", "", "/tmp/b", "/tmp/b"},
                    EnvironmentCase{"BothEmpty", "", "", std::nullopt}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

} // namespace
