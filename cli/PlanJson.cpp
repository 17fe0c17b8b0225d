/*
 * Turns a plan into one JSON text, built by appending to a string with no JSON library. planJson
 * writes the totals and lists first, then one object per spread in the order the plan holds them.
 * Page names and output names pass through quoted, which escapes them and checks their UTF-8, so
 * odd bytes in a file name cannot break the JSON. Nothing is kept between calls.
 */
#include "PlanJson.h"

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

using vornel::Half;
using vornel::PageSlot;
using vornel::Plan;
using vornel::Side;

/// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8Length(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint32_t least = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 only codes past U+10FFFF, so
    // neither range is taken.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // The shift leaves just the lead's payload bits: for E2 82 AC the mask is 0x0F, giving 2, and
    // the two later bytes bring the code to 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The least value refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
    return code >= least && code <= 0x10FFFF && !surrogate ? length : 0;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, since a plain char may be negative and bytes from 0x80 up would then pass for
        // control characters.
        const auto c = std::uint8_t(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const std::size_t length = utf8Length(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            // Skips a single byte, so that reading resumes at the next possible lead; a name cut
            // off after E2 82 ends in two replacement characters.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + '"';
}

std::string page(const Plan& plan, PageSlot slot, Half half)
{
    // A filled slot is an index into plan.pages and must be in range, as it is not checked here.
    if (!slot)
        return "null";
    if (half == Half::Whole)
        return quoted(plan.pages[*slot]);
    return "{\"file\": " + quoted(plan.pages[*slot]) + ", \"half\": \"" + halfName(half) + "\"}";
}

template <typename Numbers> std::string list(const Numbers& numbers)
{
    std::string json = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        json += (i ? ", " : "") + std::to_string(numbers[i]);
    return json + "]";
}

const char* sideName(Side side)
{
    switch (side) {
    case Side::Front:
        return "front";
    case Side::Back:
        return "back";
    case Side::Single:
        return "single";
    }
    return "single";
}

} // namespace

const char* halfName(Half half) noexcept
{
    switch (half) {
    case Half::Whole:
        break;
    case Half::Left:
        return "left";
    case Half::Right:
        return "right";
    }
    return "";
}

std::string planJson(const Plan& plan)
{
    std::string json = "{\"pages\": " + std::to_string(plan.pages.size()) +
                       ", \"blanks\": " + list(plan.blanks) +
                       ", \"signatures\": " + list(plan.signatures) + ", \"sheets\": [";
    for (std::size_t i = 0; i < plan.spreads.size(); ++i) {
        const auto& spread = plan.spreads[i];
        json += i ? ",\n  " : "\n  ";
        json += "{\"sheet\": " + std::to_string(spread.sheet) + ", \"side\": \"" +
                sideName(spread.side) + "\", \"name\": " + quoted(spread.outputName) +
                ", \"left\": " + page(plan, spread.left, spread.leftHalf) +
                ", \"right\": " + page(plan, spread.right, spread.rightHalf) +
                ", \"rotate\": " + std::to_string(spread.rotation) +
                ", \"signature\": " + std::to_string(spread.signature) +
                ", \"shift\": " + std::to_string(spread.shift);
        if (!spread.gutter)
            json += ", \"gutter\": 0";
        // Steps count from 0 in the plan, so step 0 is written as 1.
        if (spread.mark)
            json += ", \"mark\": " + std::to_string(spread.mark->step + 1);
        json += "}";
    }
    // With no spreads the array closes on the same line, as "sheets": [].
    return json + (plan.spreads.empty() ? "]}\n" : "\n]}\n");
}

} // namespace cli
