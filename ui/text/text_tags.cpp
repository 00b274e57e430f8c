/*
 * Turns tagged text into finished text around one shared table of names. The table is filled from
 * a file image, and a name's place in it decides which glyph replaces a button tag; while no names
 * are loaded, button tags pass through as written. Argument tags are printed one at a time through
 * FormatText. The button and argument expanders build their result in a stack buffer and copy it
 * out at the end, while the hidden-name expander checks the whole text first and then writes
 * directly, so all three can work in place.
 */
#include "ui/text/text_tags.h"

#include <cstring>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/text_format.h"
#include "engine/core/byte_reader.h"
#include "engine/core/memory_allocator.h"

namespace {

// Shared by every expander and unguarded: loaded before any text is read, freed after the last.
struct STagNames {
    // Kept from loading, because the release must give both blocks back to the allocator they came
    // from.
    zuno::IMemoryAllocator* allocator = nullptr;
    // Non-null marks the table as loaded, even with a count of 0. Entries point into strings or at
    // a literal "".
    const char** names = nullptr;
    // One block with all the names, each terminated; null when no entry had a usable string.
    char* strings = nullptr;
    std::uint32_t count = 0;
};
STagNames g_tagNames;

// The terminated string at offset of the image, or null when it starts outside or has no terminator.
const char* StringAt(const std::uint8_t* image, std::uint32_t size, std::uint32_t offset) {
    if (offset >= size) return nullptr;
    // The search stops at the image's end, so a caller may run strlen on the result without
    // leaving the image.
    if (std::memchr(image + offset, '\0', size - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(image + offset);
}

// Writes the three UTF-8 bytes of U+E000 + index.
std::size_t PutGlyph(char* out, std::uint32_t index) {
    // Index 5 gives U+E005, written as EE 80 85; the last index, 143, gives U+E08F, written as EE
    // 82 8F. All indices stay in the three-byte range.
    const std::uint32_t code = 0xE000 + index;
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

// Cuts the source to capacity - 1 bytes and terminates it. The capacity must be at least 1, since
// the subtraction is unsigned. A null source gives an empty text.
void CopyBounded(char* destination, std::size_t capacity, const char* source) {
    if (destination == nullptr) return;
    if (source == nullptr) {
        destination[0] = '\0';
        return;
    }
    const std::size_t length = strnlen(source, capacity - 1);
    // memmove, because source and destination may overlap.
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

int LoadTextTagNames(zuno::IMemoryAllocator* allocator) {
    // A second load is refused before the file is read; the names must be released first, for
    // example to change the language.
    if (allocator == nullptr || g_tagNames.names != nullptr) return 0;
    std::uint32_t size = 0;
    const std::uint32_t fileId = SelectByLanguage(kTagNameFileIds[0], kTagNameFileIds[1], kTagNameFileIds[2],
                                                  kTagNameFileIds[3], kTagNameFileIds[4]);
    void* image = LoadFileById(fileId, allocator, &size);
    if (image == nullptr) return 0;
    const int result = ReadTextTagNames(allocator, image, size);
    // The image can go at once, whether reading worked or not: the names were copied into their
    // own block.
    allocator->Free(image);
    return result;
}

// Works in two passes: the first finds the valid strings and adds up their bytes, the second
// copies them into a block of exactly that size. The shared table is set last, so a failure leaves
// it unloaded.
int ReadTextTagNames(zuno::IMemoryAllocator* allocator, const void* image, std::uint32_t size) {
    if (allocator == nullptr || g_tagNames.names != nullptr || image == nullptr) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    zuno::CByteReader header(bytes, size);
    const std::uint32_t version = header.ReadU32();
    const std::uint32_t table = header.ReadU32();
    // An image too short for the two header words fails here, like a wrong version.
    if (header.HasError() || version != kTagNameFileVersion) return 0;

    // The table and every string offset are checked against the image; what lies outside reads empty.
    const char* found[kMaxTagNames] = {};
    std::uint32_t count = 0;
    std::size_t stringBytes = 0;
    // A table offset outside the image leaves the count at 0; the load still succeeds, with no
    // names.
    if (table < size) {
        zuno::CByteReader entries(bytes + table, size - table);
        count = entries.ReadU32();
        if (count > kMaxTagNames) count = kMaxTagNames;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t offset = entries.ReadU32();
            // Each entry is two words; the second is read to step over it and is not used.
            entries.ReadU32();
            // The entries after a cut-off table stay null and become empty names below, while the
            // count keeps its value.
            if (entries.HasError()) break;
            // String offsets count from the start of the table, not of the image.
            found[i] = StringAt(bytes + table, size - table, offset);
            if (found[i] != nullptr) stringBytes += std::strlen(found[i]) + 1;
        }
    }

    auto** names = static_cast<const char**>(allocator->AllocateZeroed(
        static_cast<std::int32_t>(kMaxTagNames * sizeof(const char*)), &kGameAllocInfo));
    if (names == nullptr) return 0;
    char* strings = nullptr;
    if (stringBytes != 0) {
        strings =
            static_cast<char*>(allocator->Allocate(static_cast<std::int32_t>(stringBytes), &kGameAllocInfo));
        if (strings == nullptr) {
            // The name array is not yet in the shared table, so nothing else would free it.
            allocator->Free(names);
            return 0;
        }
    }
    char* next = strings;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (found[i] == nullptr) {
            // An empty string rather than null, because ExpandButtonTags runs strlen on each
            // entry. It can match no tag, as a tag's name needs at least one byte.
            names[i] = "";
            continue;
        }
        const std::size_t length = std::strlen(found[i]) + 1;
        std::memcpy(next, found[i], length);
        names[i] = next;
        next += length;
    }
    g_tagNames = {allocator, names, strings, count};
    return 1;
}

// Clearing the whole record afterwards makes a second release harmless and lets the names be
// loaded again.
void ReleaseTextTagNames() {
    if (g_tagNames.names == nullptr) return;
    if (g_tagNames.strings != nullptr) g_tagNames.allocator->Free(g_tagNames.strings);
    g_tagNames.allocator->Free(g_tagNames.names);
    g_tagNames = {};
}

// An entry without a usable string answers "", so null means not loaded or past the count. The
// pointer is good until the names are released.
const char* GetTextTagName(std::uint32_t index) {
    if (g_tagNames.names == nullptr || index >= g_tagNames.count) return nullptr;
    return g_tagNames.names[index];
}

int ExpandButtonTags(char* destination, std::size_t limit, const char* source) {
    // The scratch buffer holds kButtonTagLimit bytes, so a larger limit could overrun it.
    if (limit > kButtonTagLimit) {
        if (destination != nullptr && destination != source) destination[0] = '\0';
        return 0;
    }
    if (destination == nullptr || source == nullptr || limit == 0) return 0;
    const std::size_t sourceLength = strnlen(source, limit);
    // No terminator within the limit. Past this check source[i + 1] can be read for every i, at
    // the end as the terminator.
    if (sourceLength >= limit) return 0;

    char scratch[kButtonTagLimit];
    std::size_t length = 0;
    // Room for count more bytes and the terminator.
    auto fits = [&](std::size_t count) { return length + count < limit; };
    for (std::size_t i = 0; i < sourceLength;) {
        if (source[i] != '[' || source[i + 1] != '$') {
            if (!fits(1)) return 0;
            scratch[length++] = source[i++];
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(source + i, ']', sourceLength - i));
        // An unclosed tag fails the whole text, and the destination keeps what it had.
        if (close == nullptr) return 0;
        const char* name = source + i + 2;
        const std::size_t nameLength = static_cast<std::size_t>(close - name);
        bool matched = false;
        if (nameLength >= 1 && nameLength <= 510) {
            for (std::uint32_t k = 0; k < g_tagNames.count; ++k) {
                const char* candidate = g_tagNames.names[k];
                if (std::strlen(candidate) != nameLength || std::memcmp(candidate, name, nameLength) != 0)
                    continue;
                // A glyph takes three bytes whatever the length of the name.
                if (!fits(3)) return 0;
                length += PutGlyph(scratch + length, k);
                matched = true;
            }
        }
        // The name plus "[$" and "]": "[$A]" has a name of 1 byte and a tag of 4.
        const std::size_t tagLength = nameLength + 3;
        if (!matched) {
            if (!fits(tagLength)) return 0;
            // An unknown name keeps its tag, brackets included.
            std::memcpy(scratch + length, source + i, tagLength);
            length += tagLength;
        }
        i += tagLength;
    }
    // Reached when everything fitted. Each append went through fits, so length is below limit and
    // the terminator has its place.
    std::memcpy(destination, scratch, length);
    destination[length] = '\0';
    return 1;
}

void CTagArgs::Reset() {
    for (SArg& arg : args) arg = {nullptr, 0, kTypeAbsent};
}

// Keeps the pointer, not a copy: the text must stay valid until the arguments have been expanded.
// An index outside 0 to 3 is ignored.
void CTagArgs::SetString(int index, const char* text) {
    if (index < 0 || index >= kCount) return;
    args[index] = {text, 0, kTypeString};
}

void CTagArgs::SetNumber(int index, std::int32_t number) {
    if (index < 0 || index >= kCount) return;
    args[index] = {nullptr, number, kTypeNumber};
}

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
        // The tests run left to right and stop at the first mismatch, so a '[' near the end never
        // leads to a read past the terminator.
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
        const char* tagFormat = format + i + 3;
        // The three bytes of the tag's head lie inside the format, so this length cannot wrap
        // below zero.
        const char* close = static_cast<const char*>(std::memchr(tagFormat, ']', formatLength - (i + 3)));
        if (close == nullptr) {
            result = 0;
            break;
        }
        char piece[kArgumentTagLimit];
        const std::size_t pieceLength = static_cast<std::size_t>(close - tagFormat);
        std::memcpy(piece, tagFormat, pieceLength);
        // The formatter takes a terminated string, so the part between ':' and ']' is cut out
        // first. In "[1:ab]c" the piece is "ab".
        piece[pieceLength] = '\0';

        // Tags name arguments 0 to 4, but there are four: argument 4 is always absent.
        const int index = format[i + 1] - '0';
        const CTagArgs::SArg absent = {nullptr, 0, CTagArgs::kTypeAbsent};
        const CTagArgs::SArg& arg = index < CTagArgs::kCount ? args.args[index] : absent;
        STextArg value = STextArg::Number(arg.number);
        if (arg.type == CTagArgs::kTypeString) value = STextArg::String(arg.text);
        // One value for a string or a number, none for an absent argument.
        const std::size_t valueCount = arg.type == CTagArgs::kTypeString || arg.type == CTagArgs::kTypeNumber;
        if (FormatText(scratch + length, kArgumentTagLimit - length, piece, &value, valueCount) < 0) {
            result = 0;
        }
        // Measured from the text itself, because the return value is negative on failure.
        length += std::strlen(scratch + length);
        if (length + 1 >= kArgumentTagLimit) result = 0;
        // Goes on behind the ']': in "[1:ab]c" it stands at 5, so i becomes 6, the 'c'.
        i = static_cast<std::size_t>(close - format) + 1;
    }
    scratch[length] = '\0';
    // Also runs after an unclosed tag or a full buffer: the destination then holds the part built
    // so far, and the result is 0.
    std::memcpy(destination, scratch, length + 1);
    return result;
}

int ExpandHiddenNameTags(char* destination, const char* source, int hide) {
    // However long the hidden names, the text shows at most this many marks for them.
    constexpr int kHiddenMarkLimit = 3;
    if (destination == nullptr || source == nullptr) return 0;
    const std::size_t length = strnlen(source, kArgumentTagLimit);
    if (length >= kArgumentTagLimit) return 0;
    // Every tag is checked for its end before anything is written: a failure leaves destination alone.
    for (std::size_t i = 0; i < length; ++i) {
        if (source[i] != '[' || source[i + 1] != '?') continue;
        const void* close = std::memchr(source + i + 2, ']', length - i - 2);
        if (close == nullptr) return 0;
        // Jumps to the closing bracket, so a "[?" inside a name does not open another tag, just as
        // in the writing pass.
        i = static_cast<std::size_t>(static_cast<const char*>(close) - source);
    }
    // The text only shrinks, so that it may be rewritten in place.
    std::size_t out = 0;
    int marks = 0;
    bool inTag = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = source[i];
        if (!inTag && c == '[' && source[i + 1] == '?') {
            inTag = true;
            ++i;
        } else if (inTag && c == ']') {
            inTag = false;
        } else if (inTag && hide != 0) {
            // One mark per character: the continuation bytes of a UTF-8 sequence make none.
            const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            if (startsCharacter && marks < kHiddenMarkLimit) {
                destination[out++] = '?';
                ++marks;
            }
        } else {
            // Text outside the tags, and the names themselves when hide is 0. A ']' outside a tag
            // is kept too.
            destination[out++] = c;
        }
    }
    destination[out] = '\0';
    return 1;
}

// The player is not used yet. A null source empties the destination; a null destination is
// ignored.
void RemapActionGlyphs(int /*player*/, const char* source, char* destination) {
    CopyBounded(destination, kButtonTagLimit, source);
}

void RemapControllerGlyphs(const char* source, char* destination, int /*mode*/) {
    CopyBounded(destination, kButtonTagLimit, source);
}
