/*
 * Formats text into a caller's buffer from a list of typed arguments. FormatText walks the format
 * once: plain characters go straight out, and each conversion is parsed into an SConversion that
 * chooses the integer, character or string path. Those three paths end in PutPadded, which lays
 * out the field. All output passes through one CBoundedText, which holds the limit and remembers a
 * cut until Finish reports it.
 */
#include "app/text_format.h"

#include <cstring>

namespace {

// Appends to a bounded buffer, remembering whether anything was dropped.
class CBoundedText {
public:
    // One byte is held back for the terminator, so capacity must be at least 1: with 0 the
    // subtraction would wrap to a huge limit. FormatText returns before this when capacity is 0.
    CBoundedText(char* out, std::size_t capacity) : out(out), limit(capacity - 1) {}

    void Put(char c) {
        if (length < limit) {
            out[length++] = c;
        } else {
            // An exact fit is not a cut: with capacity 4, "abc" returns 3, and only a fourth
            // character gets here.
            cut = true;
        }
    }
    void Put(const char* text, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) Put(text[i]);
    }
    void Repeat(char c, std::size_t count) {
        // A huge width must not spin long after the buffer is full.
        for (std::size_t i = 0; i < count && !cut; ++i) Put(c);
    }
    int Finish() {
        out[length] = '\0';
        return cut ? -1 : static_cast<int>(length);
    }

private:
    char* out;
    std::size_t limit;
    std::size_t length = 0;
    bool cut = false;
};

struct SConversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    // Kept apart from the value because a precision of 0 has a meaning: "%.0s" prints nothing,
    // "%s" the whole string.
    bool hasPrecision = false;
    std::size_t precision = 0;
    char type = 0;
};

// Widths and precisions past any buffer the game uses print the same as this one.
constexpr std::size_t kFieldLimit = 1 << 16;

// Stops at the first character that is not a digit. No digits gives 0, so "%.d" has precision 0.
std::size_t ReadCount(const char** cursor) {
    std::size_t value = 0;
    while (**cursor >= '0' && **cursor <= '9') {
        value = value * 10 + static_cast<std::size_t>(**cursor - '0');
        // Clamping at each digit keeps the next multiplication from overflowing, while the cursor
        // still passes the whole number.
        if (value > kFieldLimit) value = kFieldLimit;
        ++*cursor;
    }
    return value;
}

// Parses the conversion after "%"; false when it is not one this formatter prints. cursor ends after it.
bool ParseConversion(const char** cursor, SConversion* conversion) {
    // Each continue goes on to the next flag; any other character leaves the switch and reaches
    // the break that ends the loop. In "%-08d", '-' and '0' are flags and 8 is the width.
    for (;; ++*cursor) {
        switch (**cursor) {
            case '-':
                conversion->left = true;
                continue;
            case '+':
                conversion->plus = true;
                continue;
            case ' ':
                conversion->space = true;
                continue;
            case '#':
                conversion->alternate = true;
                continue;
            case '0':
                conversion->zero = true;
                continue;
            default:
                break;
        }
        break;
    }
    conversion->width = ReadCount(cursor);
    if (**cursor == '.') {
        ++*cursor;
        conversion->hasPrecision = true;
        conversion->precision = ReadCount(cursor);
    }
    const char type = **cursor;
    // The cursor stays on the terminator, so the caller's loop ends there instead of stepping past
    // it.
    if (type == '\0') return false;
    ++*cursor;
    conversion->type = type;
    // An unknown character has already been passed: "%ld" is refused as "%l", and the "d" then
    // prints as plain text.
    return std::strchr("diuxXcs", type) != nullptr;
}

// The width is a minimum, so longer content prints whole. "%+6.3d" of 42 has prefix "+", one zero
// and body "42"; that uses 4 of 6, and two spaces go in front: "  +042".
void PutPadded(CBoundedText& text, const SConversion& conversion, const char* prefix, const char* body,
               std::size_t bodyLength, std::size_t zeros) {
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t used = prefixLength + zeros + bodyLength;
    const std::size_t pad = conversion.width > used ? conversion.width - used : 0;
    if (!conversion.left) text.Repeat(' ', pad);
    text.Put(prefix, prefixLength);
    text.Repeat('0', zeros);
    text.Put(body, bodyLength);
    if (conversion.left) text.Repeat(' ', pad);
}

void PutInteger(CBoundedText& text, const SConversion& conversion, std::int32_t value) {
    const bool isSigned = conversion.type == 'd' || conversion.type == 'i';
    const bool negative = isSigned && value < 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    // Negating the unsigned value also works for -2147483648, whose magnitude does not fit in a
    // signed 32-bit integer.
    if (negative) magnitude = 0u - magnitude;
    const unsigned base = conversion.type == 'x' || conversion.type == 'X' ? 16 : 10;
    const char* digitSet = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    // Digits are made lowest first and reversed into body. The longest value has ten decimal
    // digits, so both arrays have room.
    char digits[16];
    std::size_t count = 0;
    for (std::uint32_t rest = magnitude; rest != 0; rest /= base) digits[count++] = digitSet[rest % base];
    // "%.0d" of 0 prints no digit at all.
    if (magnitude == 0 && !(conversion.hasPrecision && conversion.precision == 0)) digits[count++] = '0';
    char body[16];
    for (std::size_t i = 0; i < count; ++i) body[i] = digits[count - 1 - i];

    const char* prefix = "";
    if (negative) {
        prefix = "-";
    } else if (isSigned && conversion.plus) {
        prefix = "+";
    } else if (isSigned && conversion.space) {
        prefix = " ";
    } else if (conversion.alternate && base == 16 && magnitude != 0) {
        prefix = conversion.type == 'X' ? "0X" : "0x";
    }

    std::size_t zeros = conversion.precision > count ? conversion.precision - count : 0;
    // The fill is counted as zeros, not padding, so that it follows the sign: "%06d" of -42 uses 3
    // places and gets 3 zeros, "-00042". A precision or '-' turns the flag off.
    if (conversion.zero && !conversion.left && !conversion.hasPrecision) {
        const std::size_t used = std::strlen(prefix) + count;
        if (conversion.width > used) zeros = conversion.width - used;
    }
    PutPadded(text, conversion, prefix, body, count, zeros);
}

void PutString(CBoundedText& text, const SConversion& conversion, const char* value) {
    if (value == nullptr) value = "";
    // Reads no further than the precision allows, so an unterminated argument with a precision is safe.
    std::size_t length = 0;
    while ((!conversion.hasPrecision || length < conversion.precision) && value[length] != '\0') ++length;
    PutPadded(text, conversion, "", value, length, 0);
}

}  // namespace

int FormatText(char* out, std::size_t capacity, const char* format, const STextArg* args, std::size_t count) {
    if (out == nullptr || capacity == 0) return -1;
    CBoundedText text(out, capacity);
    if (format == nullptr) return text.Finish();

    std::size_t next = 0;
    const char* cursor = format;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            text.Put(*cursor++);
            continue;
        }
        const char* start = cursor++;
        if (*cursor == '%') {
            text.Put('%');
            ++cursor;
            continue;
        }
        SConversion conversion;
        if (!ParseConversion(&cursor, &conversion)) {
            text.Put(start, static_cast<std::size_t>(cursor - start));
            continue;
        }
        const STextArg* arg = next < count && args != nullptr ? &args[next] : nullptr;
        // Moves on before the check, so a refused conversion still uses up its argument. It may
        // pass count, as the index is tested before each use.
        ++next;
        const STextArg::EKind wanted =
            conversion.type == 's' ? STextArg::EKind::kString : STextArg::EKind::kNumber;
        if (arg == nullptr || arg->kind != wanted) {
            text.Put(start, static_cast<std::size_t>(cursor - start));
            continue;
        }
        if (conversion.type == 's') {
            PutString(text, conversion, arg->text);
        } else if (conversion.type == 'c') {
            const char c = static_cast<char>(arg->number);
            // Passed by address and length, so a character of value 0 is written and counted like
            // any other.
            PutPadded(text, conversion, "", &c, 1, 0);
        } else {
            PutInteger(text, conversion, arg->number);
        }
    }
    return text.Finish();
}
