// The one formatter for formats that come from text files. Such a format is data, not code: it may hold
// any conversion, so each one is checked against the arguments actually supplied before it prints.
//
// Conversions: %d %i %u %x %X %c %s and %%, with the flags "-+ #0", a decimal width and a decimal
// precision. Each conversion takes the next argument; one whose argument is missing or of the wrong kind
// (a number for %s, a string for the others) is printed as written and still uses up that argument, so the
// conversions after it keep their places. Anything else after "%" (%n, %p, %f, length modifiers, "*") is
// printed as written and takes no argument. Output never passes the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct STextArg {
    enum class EKind : std::uint8_t { kNumber, kString };

    static STextArg Number(std::int32_t value) { return {EKind::kNumber, value, nullptr}; }
    // A null text prints as the empty string.
    static STextArg String(const char* text) { return {EKind::kString, 0, text}; }

    EKind kind;
    // Signed and unsigned conversions read the same 32-bit word, as the game's formats expect.
    std::int32_t number;
    const char* text;
};

// The formatted text, always terminated when capacity is at least 1. Returns its length, or -1 when the
// text had to be cut to fit (the cut text stays in out) or capacity is 0.
int FormatText(char* out, std::size_t capacity, const char* format, const STextArg* args, std::size_t count);

template <std::size_t N>
int FormatText(char (&out)[N], const char* format, const STextArg* args, std::size_t count) {
    return FormatText(out, N, format, args, count);
}
