/*
 * Turns texts with bracketed tags into UTF-8 with ESC codes and private-use icon glyphs, and tells
 * the text drawing how to treat those glyphs. Characters travel as packed codes, the UTF-8 bytes
 * of one character read as a big-endian number. ConvertColorTags answers from a ring of buffers
 * per thread, while the other expanders and the glyph remaps write to a destination of the
 * caller's. Button tags are expanded last because that step also undoes the bracket escape. Button
 * names sit in one table shared by all threads, and prompts are split into segments that carry the
 * button bits belonging to them.
 */
#include "draw2d/text/text_tags.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "app/player_options_service.h"
#include "app/text_format.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_thread.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/bounded_text.h"
#include "draw2d/text/text_context.h"

namespace {

// U+3000 as its packed bytes E3 80 80; ReadUtf8Sequence hands it out for a continuation byte that
// has no lead byte.
constexpr std::uint32_t kFullWidthBlank = 0xE38080;
// U+E000 and U+F8FF, the ends of the private-use area, in packed form. Packed codes of well-formed
// characters sort like their code points, so a plain range comparison works on them.
constexpr std::uint32_t kFirstIcon = 0xEE8080;
constexpr std::uint32_t kLastIcon = 0xEFA3BF;
constexpr std::uint32_t kIconBase = 0xE000;

// The packed code of a code point below U+10000.
constexpr std::uint32_t Packed(std::uint32_t point) {
    // For U+00C4, 0xC0 | 3 gives C3 and 0x80 | 4 gives 84, so the packed code is 0xC384. That
    // equals what ReadUtf8Sequence reads from the same two bytes, which is why the tables below
    // can be searched with its codes.
    if (point < 0x80) return point;
    if (point < 0x800) return (0xC0 | point >> 6) << 8 | (0x80 | (point & 0x3F));
    return (0xE0 | point >> 12) << 16 | (0x80 | ((point >> 6) & 0x3F)) << 8 | (0x80 | (point & 0x3F));
}

constexpr std::uint32_t Icon(std::uint32_t offset) {
    return Packed(kIconBase + offset);
}

// The code point of an icon glyph, less U+E000.
std::uint32_t IconOffset(std::uint32_t code) {
    // Undoes Packed for a three-byte code: EE 82 80 gives 0xE000 | 2 << 6 = U+E080, offset 0x80. A
    // code point below U+E000 wraps to a huge unsigned offset, which matches no icon class and is
    // clamped by GetIconRectIndex.
    const std::uint32_t point = ((code >> 16) & 0x0F) << 12 | ((code >> 8) & 0x3F) << 6 | (code & 0x3F);
    return point - kIconBase;
}

// FindSpecialLetter answers the position in this table, so moving an entry or inserting one before
// the end changes the numbers its callers get: U+00C4 is 0 and U+00AE is 53.
constexpr std::uint32_t kSpecialLetters[] = {
    Packed(0x00C4), Packed(0x00D6), Packed(0x00DC), Packed(0x00E4), Packed(0x00F6), Packed(0x00FC),
    Packed(0x00DF), Packed(0x00C7), Packed(0x00C9), Packed(0x00E7), Packed(0x00E0), Packed(0x00E2),
    Packed(0x00E8), Packed(0x00E9), Packed(0x00EA), Packed(0x00EB), Packed(0x00EE), Packed(0x00EF),
    Packed(0x00F4), Packed(0x00FB), Packed(0x00F9), Packed(0x0153), Packed(0x00BA), Packed(0x00C0),
    Packed(0x00C2), Packed(0x0152), Packed(0x00C8), Packed(0x00CA), Packed(0x00CB), Packed(0x00CE),
    Packed(0x00CF), Packed(0x00D4), Packed(0x00D9), Packed(0x00DB), Packed(0x00CC), Packed(0x00EC),
    Packed(0x00D2), Packed(0x00F2), Packed(0x00D1), Packed(0x00F1), Packed(0x00C1), Packed(0x00E1),
    Packed(0x00CD), Packed(0x00ED), Packed(0x00D3), Packed(0x00F3), Packed(0x00DA), Packed(0x00FA),
    Packed(0x00BF), Packed(0x00A1), Packed(0x2161), Packed(0x2200), Packed(0x2160), Packed(0x00AE),
};
static_assert(std::size(kSpecialLetters) == 54);

// The icon rectangle of icon k (k at most 143).
constexpr std::uint8_t kIconRectIndices[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 15, 16, 15, 16, 22, 23, 24, 25, 30, 29, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 30, 48, 30, 49, 50, 51, 52, 53,
    54, 55, 56, 57, 58, 69, 70, 71, 72, 30, 30, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 30, 30,
};
constexpr std::uint32_t kLastIconIndex = 143;
constexpr std::uint32_t kIconRects = 146;
// Icons from k = 71 on use rectangles 73 onward in order.
constexpr std::uint32_t kSequentialIconStart = 71;
constexpr std::uint32_t kSequentialRectStart = 73;
static_assert(std::size(kIconRectIndices) == kSequentialIconStart);

bool InRange(std::uint32_t k, std::uint32_t first, std::uint32_t last) {
    return k >= first && k <= last;
}

void PutCode(CBoundedText* out, std::uint32_t code) {
    char bytes[4];
    // Four bytes hold the longest packed code. WritePackedChar adds no terminator after a non-zero
    // code, so the pointer difference is exactly the character's byte count.
    out->Put(bytes, static_cast<std::size_t>(WritePackedChar(bytes, code) - bytes));
}

// ESC and a letter, with the colour digit when one is given.
void PutEscape(CBoundedText* out, char letter, char digit = '\0') {
    const char codes[3] = {kTextEscape, letter, digit};
    out->Put(codes, digit != '\0' ? 3 : 2);
}

// The drawing thread's colour-tag ring; every other thread has one of its own.
struct SColorTagRing {
    // A result stays readable until the fourth later conversion on the same thread takes its
    // buffer again, so up to four converted texts can be used together.
    char buffers[4][kColorTagLimit] = {};
    int next = 0;
};
SColorTagRing g_drawingRing;

SColorTagRing& ColorTagRingOfThread() {
    // No two threads share a ring, so conversions need no lock, but a result must not be kept by
    // another thread while this one goes on converting.
    if (win32::GetCurrentThreadId() == GetApplication().mainThreadId) return g_drawingRing;
    thread_local SColorTagRing ring;
    return ring;
}

// Shared by every expander and unguarded: loaded before any text is read, freed after the last.
struct SButtonNames {
    // Kept because both blocks below have to go back to the allocator they came from.
    zuno::IMemoryAllocator* allocator = nullptr;
    // The array is one block and its entries point into `strings`, the other; a null array means
    // that nothing is loaded, even when `count` is 0.
    const char** names = nullptr;
    char* strings = nullptr;
    std::uint32_t count = 0;
};
SButtonNames g_buttonNames;

// The terminated string at offset of the image, or null when it starts outside or has no terminator.
const char* StringAt(const std::uint8_t* image, std::uint32_t size, std::uint32_t offset) {
    if (offset >= size) return nullptr;
    // The search is bounded by the bytes left in the image, so a name running up to the end of the
    // file without a terminator is refused instead of being read past it.
    if (std::memchr(image + offset, '\0', size - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(image + offset);
}

// Writes the three UTF-8 bytes of U+E000 + index.
std::size_t PutGlyph(char* out, std::uint32_t index) {
    // All table indices stay within the three-byte range of UTF-8, so no other length has to be
    // handled; callers check for room for three bytes first.
    const std::uint32_t code = kTagGlyphBase + index;
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

struct SButtonTag {
    const char* name;
    std::uint32_t bits;
};
// Names match exactly, case included. The last entry carries no bits: ParseButtonTag still
// succeeds on it, and CPromptText::SetText takes zero bits as the end of a button group.
constexpr SButtonTag kButtonTags[] = {
    {"SELECT", kPadSelect},
    {"START", kPadStart},
    {"LU", kPadLU},
    {"LD", kPadLD},
    {"LL", kPadLL},
    {"LR", kPadLR},
    {"RU", kPadRU},
    {"RD", kPadRD},
    {"RL", kPadRL},
    {"RR", kPadRR},
    {"L1", kPadL1},
    {"R1", kPadR1},
    {"L2", kPadL2},
    {"R2", kPadR2},
    {"L3", kPadL3},
    {"R3", kPadR3},
    {"", 0},
};

// Glyph i of the action table stands for action i.
constexpr std::uint32_t kActionGlyphs[22] = {
    Icon(0x03), Icon(0x02), Icon(0x01), Icon(0x00), Icon(0x07), Icon(0x09), Icon(0x08), Icon(0x0A),
    Icon(0x0C), Icon(0x0B), Icon(0x0F), Icon(0x0F), Icon(0x0F), Icon(0x0F), Icon(0x10), Icon(0x10),
    Icon(0x10), Icon(0x10), Icon(0x13), Icon(0x12), Icon(0x14), Icon(0x11),
};

// A generic glyph and its glyph, or glyph pair, for controller types 0, 1 and 2.
struct SControllerGlyph {
    std::uint32_t generic;
    // The second code of a pair is 0 when one glyph is enough; RemapGlyphs writes it only when it
    // is not 0.
    std::uint32_t forType[3][2];
};
constexpr SControllerGlyph kControllerGlyphs[] = {
    {Icon(0x00), {{Icon(0x82), 0}, {Icon(0x70), 0}, {Icon(0x70), 0}}},
    {Icon(0x01), {{Icon(0x7F), 0}, {Icon(0x6F), 0}, {Icon(0x6F), 0}}},
    {Icon(0x02), {{Icon(0x80), 0}, {Icon(0x6E), 0}, {Icon(0x6E), 0}}},
    {Icon(0x03), {{Icon(0x81), 0}, {Icon(0x6D), 0}, {Icon(0x6D), 0}}},
    {Icon(0x04), {{Icon(0x7E), 0}, {Icon(0x4F), 0}, {Icon(0x4F), 0}}},
    {Icon(0x05), {{Icon(0x7C), 0}, {Icon(0x4E), 0}, {Icon(0x78), Icon(0x79)}}},
    {Icon(0x06), {{Icon(0x7D), 0}, {Icon(0x7A), Icon(0x7B)}, {Icon(0x7A), Icon(0x7B)}}},
    {Icon(0x07), {{Icon(0x83), 0}, {Icon(0x73), 0}, {Icon(0x73), 0}}},
    {Icon(0x08), {{Icon(0x85), 0}, {Icon(0x08), 0}, {Icon(0x71), 0}}},
    {Icon(0x09), {{Icon(0x84), 0}, {Icon(0x74), 0}, {Icon(0x74), 0}}},
    {Icon(0x0A), {{Icon(0x86), 0}, {Icon(0x72), 0}, {Icon(0x72), 0}}},
    {Icon(0x0B), {{Icon(0x0B), 0}, {Icon(0x76), 0}, {Icon(0x0B), 0}}},
    {Icon(0x37), {{Icon(0x37), 0}, {Icon(0x37), 0}, {Icon(0x37), 0}}},
    {Icon(0x38), {{Icon(0x38), 0}, {Icon(0x38), 0}, {Icon(0x38), 0}}},
    {Icon(0x0C), {{Icon(0x8A), 0}, {Icon(0x75), 0}, {Icon(0x0C), 0}}},
    {Icon(0x35), {{Icon(0x35), 0}, {Icon(0x35), 0}, {Icon(0x35), 0}}},
    {Icon(0x36), {{Icon(0x36), 0}, {Icon(0x36), 0}, {Icon(0x36), 0}}},
    {Icon(0x0D), {{Icon(0x0D), 0}, {Icon(0x0D), 0}, {Icon(0x0D), 0}}},
    {Icon(0x0E), {{Icon(0x0E), 0}, {Icon(0x0E), 0}, {Icon(0x0E), 0}}},
    {Icon(0x0F), {{Icon(0x88), 0}, {Icon(0x77), 0}, {Icon(0x77), 0}}},
    {Icon(0x10), {{Icon(0x88), 0}, {Icon(0x10), 0}, {Icon(0x10), 0}}},
    {Icon(0x11), {{Icon(0x11), 0}, {Icon(0x11), 0}, {Icon(0x11), 0}}},
    {Icon(0x12), {{Icon(0x12), 0}, {Icon(0x12), 0}, {Icon(0x12), 0}}},
    {Icon(0x13), {{Icon(0x13), 0}, {Icon(0x13), 0}, {Icon(0x13), 0}}},
    {Icon(0x14), {{Icon(0x14), 0}, {Icon(0x14), 0}, {Icon(0x14), 0}}},
};
static_assert(std::size(kControllerGlyphs) == 25);

// Copies source through `map` (code -> up to two codes written) into a 1,600-byte destination.
template <class TMap>
void RemapGlyphs(const char* source, char* destination, TMap map) {
    // No scratch copy is made here, unlike in the tag expanders: the source is still being read
    // while output goes to the destination. A map that turns one glyph into two therefore needs
    // separate buffers, or the output would overtake the reading position. A null source gives an
    // empty text.
    if (destination == nullptr) return;
    CBoundedText out(destination, kButtonTagLimit);
    for (const char* p = source != nullptr ? source : ""; *p != '\0';) {
        std::uint32_t code = 0;
        const char* next = ReadUtf8Sequence(p, &code);
        std::uint32_t codes[2] = {0, 0};
        if (map(code, codes)) {
            PutCode(&out, codes[0]);
            if (codes[1] != 0) PutCode(&out, codes[1]);
        } else {
            // The original bytes are copied rather than the code, because a stray continuation
            // byte reads as the full-width blank and would otherwise be replaced by it.
            out.Put(p, static_cast<std::size_t>(next - p));
        }
        p = next;
    }
    out.Finish();
}

}  // namespace

// ---- characters ------------------------------------------------------------------------------------------

const char* ReadUtf8Sequence(const char* text, std::uint32_t* code) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead == 0) {
        *code = 0;
        // The position does not move at the terminator, so a loop over a text has to test for the
        // end itself or it would never finish.
        return text;
    }
    if (lead >= 0x80 && lead < 0xC0) {
        *code = kFullWidthBlank;
        // Stepping over a single byte lets the reader find the next lead byte again after a
        // damaged sequence.
        return text + 1;
    }
    // The lead byte alone decides the length; the bytes after it are not checked for being
    // continuation bytes. E3 81 82 has a lead below F0, so three bytes are read and packed as
    // 0xE38182.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t value = lead;
    int read = 1;
    // Stops before a terminator inside the sequence, so a text cut in the middle of a character is
    // not read past its end; the code then holds just the bytes that were there.
    for (; read < length && text[read] != '\0'; ++read)
        value = value << 8 | static_cast<std::uint8_t>(text[read]);
    *code = value;
    return text + read;
}

// The inverse of ReadUtf8Sequence for well-formed characters. It needs room for up to four bytes
// and leaves the text open after a character; a terminator is written for code 0 alone, and the
// answer is then the position behind it.
char* WritePackedChar(char* out, std::uint32_t code) {
    if (code == 0) {
        *out = '\0';
        return out + 1;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<char>((code >> shift) & 0xFF);
        // Skipping zero bytes drops the unused high ones: 0xC3A9 has nothing at shifts 24 and 16
        // and is written as C3 A9. No byte of a multi-byte UTF-8 character is zero, so nothing
        // real is lost.
        if (byte != '\0') *out++ = byte;
    }
    return out;
}

bool IsIconGlyph(std::uint32_t code) {
    return code >= kFirstIcon && code <= kLastIcon;
}

// The three answers are independent and may overlap: offset 0x0B is both wide and at least 32,
// 0x3B just takes the text colour, and 0x8B is at least 32 without being wide. Expects an icon
// code, so test with IsIconGlyph first.
SIconClass ClassifyIconGlyph(std::uint32_t code) {
    const std::uint32_t k = IconOffset(code);
    SIconClass result;
    result.takesTextColor =
        k == 0x15 || k == 0x16 || k == 0x3B || k == 0x3C || InRange(k, 0x47, 0x4A) || InRange(k, 0x8C, 0x8F);
    result.wide = k == 0x0B || k == 0x0C || InRange(k, 0x4B, 0x6C) || k == 0x81 || InRange(k, 0x83, 0x85) ||
                  InRange(k, 0x87, 0x8A);
    result.atLeast32 = InRange(k, 0x00, 0x14) || InRange(k, 0x35, 0x38) || InRange(k, 0x4B, 0x8B);
    return result;
}

std::int32_t GetIconRectIndex(std::uint32_t code) {
    // Offsets past the last icon share its rectangle. Offset 143 gives 73 + (143 - 71) = 145, the
    // last of the 146 rectangles, while offset 12 is looked up in the table and gives 13.
    const std::uint32_t k = std::min(IconOffset(code), kLastIconIndex);
    const std::uint32_t index =
        k < kSequentialIconStart ? kIconRectIndices[k] : kSequentialRectStart + (k - kSequentialIconStart);
    return static_cast<std::int32_t>(index < kIconRects ? index : 0);
}

std::int32_t FindSpecialLetter(std::uint32_t code) {
    const auto* found = std::find(std::begin(kSpecialLetters), std::end(kSpecialLetters), code);
    return found != std::end(kSpecialLetters) ? static_cast<std::int32_t>(found - std::begin(kSpecialLetters))
                                              : -1;
}

// ---- colour tags -----------------------------------------------------------------------------------------

namespace {

// The colour digits of "[b]", "[r]", "[y]", "[g]" and "[o]".
char ColorTagDigit(char tag) {
    // The default stands for 'o': ConvertColorTags calls this for the five colour letters and no
    // others.
    switch (tag) {
        case 'b':
            return '1';
        case 'r':
            return '2';
        case 'y':
            return '3';
        case 'g':
            return '4';
        default:
            return '5';
    }
}

}  // namespace

// The colours c0 to c3 belong to the text's arguments in order, and "[a]" colours by the current
// one. The answer points into the calling thread's ring, or to a constant empty string for a null
// text, so it must be neither freed nor kept for long.
const char* ConvertColorTags(const char* text, std::int32_t c0, std::int32_t c1, std::int32_t c2,
                             std::int32_t c3) {
    if (text == nullptr) return "";
    SColorTagRing& ring = ColorTagRingOfThread();
    char* result = ring.buffers[ring.next];
    // The buffer is claimed before any work, so a text that is refused for its length uses up a
    // turn of the ring too.
    ring.next = (ring.next + 1) % 4;
    CBoundedText out(result, kColorTagLimit);
    // A text that would not fit even unconverted gives an empty result rather than a cut one.
    if (strnlen(text, kColorTagLimit) >= kColorTagLimit) {
        out.Finish();
        return result;
    }
    const std::int32_t argumentColors[4] = {c0, c1, c2, c3};
    std::int32_t argument = 0;
    // Inside a coloured span; a "%s" in it moves the argument on when the span closes.
    bool coloured = false;
    // Example: in "[r]%s[/][a]" the string inside the red span makes "[/]" raise the argument from
    // 0 to 1, so "[a]" takes c1.
    bool spanHasString = false;
    for (const char* p = text; *p != '\0';) {
        // An escaped bracket stays escaped for the button tags, the texts' last stage.
        if (p[0] == '[' && p[1] == '[') {
            // Taking both brackets in one step also keeps the second from being read as the start
            // of a tag.
            out.Put(p, 2);
            p += 2;
            continue;
        }
        if (*p == '[') {
            // Each letter between the brackets acts on its own, so "[/r]" resets the colour and
            // then sets red. Unknown letters vanish with their brackets, and without a closing
            // bracket the rest of the text is consumed as tag letters.
            for (++p; *p != '\0' && *p != ']'; ++p) {
                switch (*p) {
                    case '/':
                        PutEscape(&out, 'R');
                        // This step has no upper bound, which is why the argument is compared with
                        // 3 before it is used as an index.
                        if (spanHasString) ++argument;
                        coloured = false;
                        spanHasString = false;
                        break;
                    case 'b':
                    case 'r':
                    case 'y':
                    case 'g':
                    case 'o':
                        PutEscape(&out, 'C', ColorTagDigit(*p));
                        coloured = true;
                        break;
                    case 'a':
                        if (argument <= 3) {
                            const std::int32_t color = argumentColors[argument++];
                            // Colours 0 to 2 become digits '1' to '3'. Any other value writes no
                            // colour, but the argument counts as used, so the next "[a]" still
                            // gets its own colour.
                            if (color >= 0 && color <= 2) {
                                PutEscape(&out, 'C', static_cast<char>('1' + color));
                                coloured = true;
                            }
                        }
                        break;
                    case 'f':
                        // Skips an argument's colour without writing anything.
                        if (argument <= 3) ++argument;
                        break;
                    default:
                        break;
                }
            }
            if (*p == ']') ++p;
            continue;
        }
        // A percent sign travels with the byte after it, so "%%s" is copied as "%%" and then a
        // plain 's' and is not mistaken for a string argument. Only a bare "%s" is noticed; one
        // with a width between is not.
        if (*p == '%' && p[1] != '\0') {
            if (p[1] == 's' && coloured) spanHasString = true;
            out.Put(p, 2);
            p += 2;
            continue;
        }
        std::uint32_t code = 0;
        const char* next = ReadUtf8Sequence(p, &code);
        out.Put(p, static_cast<std::size_t>(next - p));
        p = next;
    }
    out.Finish();
    return result;
}

// ---- argument and hidden-name tags -----------------------------------------------------------------------

void CTagArgs::Reset() {
    for (SArg& arg : args) arg = {nullptr, 0, kTypeAbsent};
}

void CTagArgs::SetString(int index, const char* text) {
    // An index outside the table is ignored, so the call has no effect. Setting an argument
    // replaces whatever kind it held before.
    if (index < 0 || index >= kCount) return;
    args[index] = {text, 0, kTypeString};
}

void CTagArgs::SetNumber(int index, std::int32_t number) {
    if (index < 0 || index >= kCount) return;
    args[index] = {nullptr, number, kTypeNumber};
}

// Replaces each "[n:format]" by argument n printed with that format. Null pointers and a format
// that is too long leave the destination untouched; a failure found later still stores the text
// built so far and answers 0, so callers that ignore the result show a cut text.
int ExpandArgumentTags(char* destination, const char* format, const CTagArgs& args) {
    if (destination == nullptr || format == nullptr) return 0;
    const std::size_t formatLength = strnlen(format, kArgumentTagLimit + 1);
    if (formatLength > kArgumentTagLimit) return 0;

    // Built apart so that destination may be the format; each tag's format is printed on its own, so
    // that nothing already written is ever read as a format.
    char scratch[kArgumentTagLimit];
    std::size_t length = 0;
    int result = 1;
    for (std::size_t i = 0; i < formatLength && result != 0;) {
        const char c = format[i];
        // Reading ahead stays inside the format: each test stops at the terminator before the next
        // byte is looked at. Brackets that do not match, such as colour or button tags, are copied
        // as they are for the later stages.
        const bool isTag = c == '[' && format[i + 1] >= '0' && format[i + 1] <= '4' && format[i + 2] == ':';
        if (!isTag) {
            if (length + 1 >= kArgumentTagLimit) {
                result = 0;
                break;
            }
            scratch[length++] = c;
            ++i;
            continue;
        }
        // For "[1:%d]" at i = 0 the format starts at 3, the closing bracket is at 5, the piece is
        // "%d" and reading goes on at 6.
        const char* tagFormat = format + i + 3;
        const char* close = static_cast<const char*>(std::memchr(tagFormat, ']', formatLength - (i + 3)));
        if (close == nullptr) {
            result = 0;
            break;
        }
        char piece[kArgumentTagLimit];
        const std::size_t pieceLength = static_cast<std::size_t>(close - tagFormat);
        // The piece fits with its terminator, since the four bytes of tag around it were part of a
        // format no longer than the buffer.
        std::memcpy(piece, tagFormat, pieceLength);
        piece[pieceLength] = '\0';

        // Tags name arguments 0 to 4, but there are four: argument 4 is always absent.
        const int index = format[i + 1] - '0';
        const CTagArgs::SArg absent = {nullptr, 0, CTagArgs::kTypeAbsent};
        const CTagArgs::SArg& arg = index < CTagArgs::kCount ? args.args[index] : absent;
        STextArg value = STextArg::Number(arg.number);
        if (arg.type == CTagArgs::kTypeString) value = STextArg::String(arg.text);
        // 0 or 1: an absent argument passes no value at all, instead of a 0 that would look like a
        // real number.
        const std::size_t valueCount = arg.type == CTagArgs::kTypeString || arg.type == CTagArgs::kTypeNumber;
        if (FormatText(scratch + length, kArgumentTagLimit - length, piece, &value, valueCount) < 0) {
            result = 0;
        }
        // The length is taken from the text itself, as the return value of FormatText serves just
        // as a failure sign here.
        length += std::strlen(scratch + length);
        // A piece that fills the buffer up to its terminator cannot be told from a cut one, so it
        // counts as a failure.
        if (length + 1 >= kArgumentTagLimit) result = 0;
        i = static_cast<std::size_t>(close - format) + 1;
    }
    scratch[length] = '\0';
    std::memcpy(destination, scratch, length + 1);
    return result;
}

// Unwraps "[?name]": the name itself when `hide` is 0, question marks otherwise. On any failure,
// an unclosed tag included, the destination keeps its old contents, because the copy is made at
// the very end.
int ExpandHiddenNameTags(char* destination, const char* source, int hide) {
    if (destination == nullptr || source == nullptr) return 0;
    if (strnlen(source, kArgumentTagLimit) >= kArgumentTagLimit) return 0;
    // The result is never longer than the source; built apart so that the two may be one buffer.
    char scratch[kArgumentTagLimit];
    std::size_t length = 0;
    int hidden = 0;
    for (const char* p = source; *p != '\0';) {
        if (p[0] != '[' || p[1] != '?') {
            scratch[length++] = *p++;
            continue;
        }
        const char* close = std::strchr(p + 2, ']');
        if (close == nullptr) return 0;
        for (const char* name = p + 2; name < close;) {
            std::uint32_t code = 0;
            // Stepping by characters gives a name in multi-byte letters one mark per letter
            // instead of one per byte.
            const char* next = ReadUtf8Sequence(name, &code);
            if (hide == 0) {
                std::memcpy(scratch + length, name, static_cast<std::size_t>(next - name));
                length += static_cast<std::size_t>(next - name);
            } else if (hidden < 3) {
                scratch[length++] = '?';
                ++hidden;
            }
            name = next;
        }
        p = close + 1;
    }
    scratch[length] = '\0';
    std::memcpy(destination, scratch, length + 1);
    return 1;
}

// ---- button tags -----------------------------------------------------------------------------------------

int LoadButtonTagNames(zuno::IMemoryAllocator* allocator) {
    // A loaded table is refused before the file is read, so replacing the names, for example for
    // another language, takes a ReleaseButtonTagNames first.
    if (allocator == nullptr || g_buttonNames.names != nullptr) return 0;
    std::uint32_t size = 0;
    const std::uint32_t fileId = SelectByLanguage(kTagNameFileIds[0], kTagNameFileIds[1], kTagNameFileIds[2],
                                                  kTagNameFileIds[3], kTagNameFileIds[4]);
    void* image = LoadFileById(fileId, allocator, &size);
    if (image == nullptr) return 0;
    const int result = ReadButtonTagNames(allocator, image, size);
    // The image can go at once, whether the read succeeded or not, because ReadButtonTagNames
    // copies the strings it keeps.
    allocator->Free(image);
    return result;
}

// The image holds a version and a table offset; the table is a count and then eight bytes per
// entry, a string offset counted from the table's start and a word that is skipped. The shared
// table is set in the last step, so a failure leaves nothing half loaded.
int ReadButtonTagNames(zuno::IMemoryAllocator* allocator, const void* image, std::uint32_t size) {
    if (allocator == nullptr || g_buttonNames.names != nullptr || image == nullptr) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    zuno::CByteReader header(bytes, size);
    const std::uint32_t version = header.ReadU32();
    const std::uint32_t table = header.ReadU32();
    if (header.HasError() || version != kTagNameFileVersion || table >= size) return 0;
    zuno::CByteReader entries(bytes + table, size - table);
    const std::uint32_t count = entries.ReadU32();
    // The product is made in 64 bits: in 32 bits a count of 0x20000000 times 8 would wrap to 0 and
    // pass the test.
    if (entries.HasError() || std::uint64_t{count} * 8 > entries.GetRemaining()) return 0;

    // Every name must lie inside the image with its terminator; the first 144 are kept.
    const std::uint32_t kept = std::min(count, kMaxTagNames);
    const char* found[kMaxTagNames] = {};
    std::size_t stringBytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* name = StringAt(bytes + table, size - table, entries.ReadU32());
        entries.ReadU32();
        if (name == nullptr) return 0;
        // Entries beyond the kept ones are still checked above, so one bad name anywhere makes the
        // whole file fail.
        if (i >= kept) continue;
        found[i] = name;
        stringBytes += std::strlen(name) + 1;
    }

    auto** names = static_cast<const char**>(allocator->AllocateZeroed(
        static_cast<std::int32_t>(kMaxTagNames * sizeof(const char*)), &kGameAllocInfo));
    if (names == nullptr) return 0;
    char* strings = nullptr;
    // Each kept name adds at least its terminator, so zero bytes means that no names were kept;
    // the table then counts as loaded with a count of 0.
    if (stringBytes != 0) {
        strings =
            static_cast<char*>(allocator->Allocate(static_cast<std::int32_t>(stringBytes), &kGameAllocInfo));
        if (strings == nullptr) {
            // The array has no other owner yet, so it has to be given back here.
            allocator->Free(names);
            return 0;
        }
    }
    char* next = strings;
    for (std::uint32_t i = 0; i < kept; ++i) {
        const std::size_t length = std::strlen(found[i]) + 1;
        std::memcpy(next, found[i], length);
        names[i] = next;
        next += length;
    }
    g_buttonNames = {allocator, names, strings, kept};
    return 1;
}

// Pointers answered by GetButtonTagName die with the strings. Clearing the record makes a second
// call harmless and lets the names be loaded again.
void ReleaseButtonTagNames() {
    if (g_buttonNames.names == nullptr) return;
    if (g_buttonNames.strings != nullptr) g_buttonNames.allocator->Free(g_buttonNames.strings);
    g_buttonNames.allocator->Free(g_buttonNames.names);
    g_buttonNames = {};
}

const char* GetButtonTagName(std::uint32_t index) {
    if (g_buttonNames.names == nullptr || index >= g_buttonNames.count) return nullptr;
    return g_buttonNames.names[index];
}

// Turns "[$name]" into the icon glyph with the name's index and "[[" into a single bracket. It has
// to run once, as the last stage: "[[$RR]" becomes the literal "[$RR]", which a second run would
// take for a tag. Source and destination may be the same buffer.
int ExpandButtonTags(char* destination, std::size_t limit, const char* source) {
    if (limit > kButtonTagLimit) {
        // This is the one failure that empties the destination; the others leave it alone. When it
        // is also the source, the text is spared.
        if (destination != nullptr && destination != source) destination[0] = '\0';
        return 0;
    }
    if (destination == nullptr || source == nullptr || limit == 0) return 0;
    const std::size_t sourceLength = strnlen(source, limit);
    // The source has to fit the limit as it stands, even if its tags would shrink it.
    if (sourceLength >= limit) return 0;

    char scratch[kButtonTagLimit];
    std::size_t length = 0;
    // Room for count more bytes and the terminator.
    auto fits = [&](std::size_t count) { return length + count < limit; };
    for (std::size_t i = 0; i < sourceLength;) {
        if (source[i] == '[' && source[i + 1] == '[') {
            if (!fits(1)) return 0;
            scratch[length++] = '[';
            i += 2;
            continue;
        }
        if (source[i] != '[' || source[i + 1] != '$') {
            if (!fits(1)) return 0;
            scratch[length++] = source[i++];
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(source + i, ']', sourceLength - i));
        if (close == nullptr) return 0;
        const char* name = source + i + 2;
        const std::size_t nameLength = static_cast<std::size_t>(close - name);
        bool matched = false;
        if (nameLength >= 1 && nameLength <= 510) {
            // The search goes on after a match, so a name listed at several indices writes one
            // glyph for each of them.
            for (std::uint32_t k = 0; k < g_buttonNames.count; ++k) {
                const char* candidate = g_buttonNames.names[k];
                if (std::strlen(candidate) != nameLength || std::memcmp(candidate, name, nameLength) != 0)
                    continue;
                if (!fits(3)) return 0;
                length += PutGlyph(scratch + length, k);
                matched = true;
            }
        }
        // The two opening bytes and the closing bracket make three: "[$RR]" has a name of 2 and a
        // tag of 5 bytes. An unknown tag is copied whole and stays visible in the text.
        const std::size_t tagLength = nameLength + 3;
        if (!matched) {
            if (!fits(tagLength)) return 0;
            std::memcpy(scratch + length, source + i, tagLength);
            length += tagLength;
        }
        i += tagLength;
    }
    std::memcpy(destination, scratch, length);
    destination[length] = '\0';
    return 1;
}

// False means an unknown name and leaves the bits alone. A known name can also answer zero bits,
// so callers must test the result and the bits separately.
bool ParseButtonTag(const char* name, std::uint32_t* bits) {
    if (name == nullptr || bits == nullptr) return false;
    const auto confirm = static_cast<std::uint32_t>(ConfirmButtonSetting);
    // These two names follow the player's confirm setting at the time of the call, so a prompt
    // parsed earlier does not change with the setting. CANCEL is the other of kPadRR and kPadRD,
    // and kPadRR for any setting that is not kPadRR.
    if (std::strcmp(name, "DECIDE") == 0) {
        *bits = confirm;
        return true;
    }
    if (std::strcmp(name, "CANCEL") == 0) {
        *bits = confirm == kPadRR ? kPadRD : kPadRR;
        return true;
    }
    for (const SButtonTag& tag : kButtonTags) {
        if (std::strcmp(name, tag.name) != 0) continue;
        *bits = tag.bits;
        return true;
    }
    return false;
}

// Expects the position just behind "[$" and moves it past the closing bracket. Without a bracket
// it answers false and changes neither argument.
bool ReadTagName(const char** position, char* name) {
    const char* close = std::strchr(*position, ']');
    if (close == nullptr) return false;
    const auto length = static_cast<std::size_t>(close - *position);
    // A name too long for the buffer is emptied, yet the tag is consumed and the answer is true,
    // so the caller can go on behind it.
    if (length >= kTagNameLimit) {
        name[0] = '\0';
    } else {
        std::memcpy(name, *position, length);
        name[length] = '\0';
    }
    *position = close + 1;
    return true;
}

// ---- prompts ---------------------------------------------------------------------------------------------

void CPromptText::Clear() {
    // The segments point into the object's own buffer, so a memberwise copy would still refer to
    // the original's text.
    std::fill(std::begin(segments), std::end(segments), nullptr);
    std::fill(std::begin(bits), std::end(bits), 0u);
    // The zero fill also terminates the last segment: SetText writes a terminator only when it
    // moves on to the next one.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
}

// Splits a prompt at its button tags. "a [$RR]b", a tag without bits and then "c" give the
// segments "a ", "b" and "c", with kPadRR in bits[1] and 0 in the others. False leaves the
// segments parsed so far in place, so a caller has to check the answer before using them.
bool CPromptText::SetText(const char* text) {
    Clear();
    segments[0] = buffer;
    int segment = 0;
    std::size_t length = 0;
    bool groupOpen = false;
    bool segmentHasText = false;
    // Terminates the segment and starts the next; false past the 16th or the buffer.
    const auto nextSegment = [&] {
        if (segment + 1 >= kSegmentCount || length + 1 >= kBufferBytes) return false;
        buffer[length++] = '\0';
        segments[++segment] = buffer + length;
        segmentHasText = false;
        return true;
    };
    for (const char* p = text != nullptr ? text : ""; *p != '\0';) {
        if (p[0] != '[' || p[1] != '$') {
            if (length + 1 >= kBufferBytes) return false;
            buffer[length++] = *p++;
            segmentHasText = true;
            continue;
        }
        // Plain text before a group gets a segment of its own without bits; with no text yet, the
        // group takes the current segment, so no empty one is left in front.
        if (!groupOpen && segmentHasText && !nextSegment()) return false;
        p += 2;
        char name[kTagNameLimit];
        std::uint32_t tagBits = 0;
        if (!ReadTagName(&p, name) || !ParseButtonTag(name, &tagBits)) return false;
        if (tagBits != 0) {
            // Groups do not nest: a second button before the end of the first is an error, and so
            // is an end without a start.
            if (groupOpen) return false;
            bits[segment] = tagBits;
            groupOpen = true;
        } else {
            if (!groupOpen) return false;
            groupOpen = false;
            // The end of a group always opens another segment, so a group cannot end in the last
            // slot, and a prompt that ends with a group has an empty segment behind it.
            if (!nextSegment()) return false;
        }
    }
    return true;
}

std::int32_t CPromptText::MeasureWidth() const {
    CTextStyle width;
    width.glyphWidth = 20;
    // Only the glyph width is overridden; letter spacing and the other settings come from the
    // calling thread's context as it stands. The total covers the texts alone, with no room for
    // the buttons named in the bits.
    width.applyMask = CTextStyle::kApplyGlyphWidth;
    std::int32_t total = 0;
    for (const char* segment : segments) {
        if (segment == nullptr) continue;
        std::int32_t measured = 0;
        std::int32_t height = 0;
        CTextContext::MeasureText(GetThreadTextContext(), segment, &measured, &height, &width);
        total += measured;
    }
    return total;
}

// ---- glyph remaps ----------------------------------------------------------------------------------------

bool MayHoldIconGlyph(const char* text, std::size_t length) {
    // A false answer is certain, a true one is not: U+FF01, for instance, is EF BC 81 and passes
    // as well. That is enough to skip a remap for texts without icons.
    if (text == nullptr) return false;
    // U+E000 to U+F8FF begin with byte 0xEE or 0xEF. Eight bytes at a time: a byte of (word & 0xFE..) ^ 0xEE..
    // is zero exactly where the text has one of them.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text + i, sizeof(word));
        const std::uint64_t probe = (word & (kOnes * 0xFE)) ^ (kOnes * 0xEE);
        // A byte EF becomes EE after the mask and 0 after the XOR; subtracting 1 sets its top bit
        // and ~probe keeps it. For 'A' the probe byte is AE, and AD & 51 has no top bit. A borrow
        // can reach a higher byte only from a zero byte, so it cannot cause a wrong hit.
        if (((probe - kOnes) & ~probe & kHighs) != 0) return true;
    }
    // The last zero to seven bytes are tested singly, so nothing beyond `length` is read.
    for (; i < length; ++i) {
        if ((static_cast<std::uint8_t>(text[i]) & 0xFE) == 0xEE) return true;
    }
    return false;
}

void RemapActionGlyphs(int player, const char* source, char* destination) {
    IPlayerOptionsService* options = GetPlayerOptionsService();
    // Without the options every glyph stays; a player other than 0 or 1 takes the first button.
    const bool known = options != nullptr && options->GetFunctionTable(0) != nullptr;
    const std::uint8_t* functions = known ? options->GetFunctionTable(player) : nullptr;
    RemapGlyphs(source, destination, [&](std::uint32_t code, std::uint32_t* codes) {
        // The first match wins: U+E00F stands in the table for actions 10 to 13 and is looked up
        // as action 10, and U+E010 as action 14.
        const auto* found = std::find(std::begin(kActionGlyphs), std::end(kActionGlyphs), code);
        if (found == std::end(kActionGlyphs) || !known) return false;
        const auto action = static_cast<std::uint32_t>(found - std::begin(kActionGlyphs));
        const std::int32_t button = functions != nullptr ? static_cast<std::int8_t>(functions[action]) : 0;
        // A configuration outside the table keeps the glyph.
        if (button < 0 || button >= static_cast<std::int32_t>(std::size(kActionGlyphs))) return false;
        // The button number indexes the same table. U+E002 is action 1; if the player's entry for
        // it is 3, the glyph becomes kActionGlyphs[3], U+E000.
        codes[0] = kActionGlyphs[button];
        return true;
    });
}

// With type 2, U+E005 becomes the pair U+E078 U+E079, so the text can grow. This belongs after the
// action and confirm remaps: they look for the generic glyphs, and once U+E000 has turned into
// U+E082 or U+E070 they no longer find it.
void RemapControllerGlyphs(const char* source, char* destination, int type) {
    RemapGlyphs(source, destination, [&](std::uint32_t code, std::uint32_t* codes) {
        // An unknown controller type leaves the text as it is, with the generic glyphs.
        if (type < 0 || type > 2) return false;
        for (const SControllerGlyph& glyph : kControllerGlyphs) {
            if (glyph.generic != code) continue;
            codes[0] = glyph.forType[type][0];
            codes[1] = glyph.forType[type][1];
            return true;
        }
        return false;
    });
}

void SwapConfirmGlyphs(const char* source, char* destination) {
    // Read once before the copy, so one text cannot mix both assignments.
    const bool swap = ConfirmButtonSetting == static_cast<std::int32_t>(kPadRD);
    RemapGlyphs(source, destination, [&](std::uint32_t code, std::uint32_t* codes) {
        if (!swap || (code != Icon(0x00) && code != Icon(0x01))) return false;
        // Both directions are handled in one pass; replacing one glyph first and then the other
        // would turn them all into the same one. Running the swap a second time restores the text.
        codes[0] = code == Icon(0x00) ? Icon(0x01) : Icon(0x00);
        return true;
    });
}
