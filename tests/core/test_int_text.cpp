/*
 * Checks how text becomes a 32-bit integer: leading spaces, then at most one sign, then decimal
 * digits or hexadecimal ones after $, x or 0x, and nothing behind them. The same rule is tried
 * through a form that returns no value on failure, one that throws and one that falls back to a
 * default.
 */
#include "vornel/Error.h"
#include "vornel/IntText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// An empty value means that the text must be refused.
struct IntCase {
    std::string text;
    std::optional<std::int32_t> value;
};

class ReadIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ReadIntTest, ReadsTheRuntimeRule)
{
    EXPECT_EQ(vornel::tryReadInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Decimal numbers must fit the signed range, while hexadecimal ones may fill all 32 bits and are
// taken as a bit pattern: $FFFFFFFF is -1, and $100000000 needs a 33rd bit and is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadIntTest,
    testing::Values(IntCase{"0", 0}, IntCase{"7", 7}, IntCase{"  7", 7}, IntCase{"+7", 7},
                    IntCase{"-7", -7}, IntCase{"007", 7}, IntCase{"2147483647", 2147483647},
                    IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483648", std::nullopt},
                    IntCase{"-2147483649", std::nullopt}, IntCase{"99999999999", std::nullopt},
                    IntCase{"$10", 16}, IntCase{"x10", 16}, IntCase{"X1f", 31},
                    IntCase{"0x10", 16}, IntCase{"0XfF", 255}, IntCase{"-$10", -16},
                    IntCase{"$FFFFFFFF", -1}, IntCase{"$80000000", INT32_MIN},
                    IntCase{"$100000000", std::nullopt}, IntCase{"$", std::nullopt},
                    IntCase{"0x", std::nullopt}, IntCase{"", std::nullopt},
                    IntCase{"   ", std::nullopt}, IntCase{"-", std::nullopt},
                    IntCase{"7a", std::nullopt}, IntCase{"7 ", std::nullopt},
                    IntCase{"- 7", std::nullopt}, IntCase{"1.5", std::nullopt},
                    IntCase{"\t7", std::nullopt}, IntCase{"$g", std::nullopt},
                    IntCase{"+-1", std::nullopt}, IntCase{"０", std::nullopt}));

TEST(ReadIntTest, FailureCarriesTheText)
{
    try {
        vornel::readInt("7a");
        FAIL() << "7a was read as a number";
    } catch (const vornel::Error& error) {
        EXPECT_EQ(error.kind(), vornel::ErrorKind::NotAnInteger);
        // The refused text travels in the error's file field.
        EXPECT_EQ(error.file(), "7a");
    }
    EXPECT_EQ(vornel::readIntOr("x", 0), 0);
    EXPECT_EQ(vornel::readIntOr("$10", 0), 16);
}

} // namespace
