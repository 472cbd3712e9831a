// Rows of parameterised tests that carry a `name`: listings and failures show that name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// In the file's own unnamed namespace, where the rows are: GoogleTest finds PrintTo by
// argument-dependent lookup, which looks only in the row type's namespace.
namespace {

// "where GetParam() = NAME" instead of the row's bytes.
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// The test's name in listings: Suite/Test/NAME instead of Suite/Test/0. A name holds only
// letters, digits and underscores.
struct RowName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.name);
    }
};
