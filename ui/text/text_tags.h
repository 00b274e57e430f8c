// The expanders that turn the bracketed tags of table texts into finished text: button-name tags become
// icon glyphs, argument tags become printed arguments, hidden-name tags show or hide their names. The glyph
// remaps for the player's buttons and controller copy the text unchanged for now.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// The tag-name file for English (and any other language), French, Italian, German and Spanish.
inline constexpr std::uint32_t kTagNameFileIds[5] = {12872, 12880, 12888, 12896, 12904};
inline constexpr std::uint32_t kTagNameFileVersion = 1;
// Name i stands for the icon glyph U+E000 + i; later names are not kept.
inline constexpr std::uint32_t kMaxTagNames = 144;
inline constexpr std::size_t kButtonTagLimit = 1600;
// Argument and hidden-name expansion write at most this many bytes, terminator included.
inline constexpr std::size_t kArgumentTagLimit = 512;

// Loads the current language's tag-name file and keeps its names on the allocator; 0 without an
// allocator, when the names are already loaded, when the file is missing or its version is not 1.
int LoadTextTagNames(zuno::IMemoryAllocator* allocator);
// The same from a file image in memory. Entries or strings outside the image, and strings without a
// terminator, give empty names.
int ReadTextTagNames(zuno::IMemoryAllocator* allocator, const void* image, std::uint32_t size);
// Frees the names; nothing when none are loaded.
void ReleaseTextTagNames();
// The loaded name of glyph index, or null.
const char* GetTextTagName(std::uint32_t index);

// Copies source into destination (limit bytes), replacing every "[$name]" whose name is in the tag-name
// list by that name's icon glyph; other brackets stay. 0 for a limit above 1,600 (destination then
// cleared unless it is the source), a null source, a source that does not fit the limit, an unclosed
// "[$" tag or a result that does not fit; 1 otherwise.
int ExpandButtonTags(char* destination, std::size_t limit, const char* source);

// The arguments of ExpandArgumentTags.
class CTagArgs {
public:
    static constexpr int kCount = 4;
    static constexpr std::int32_t kTypeString = 0;
    static constexpr std::int32_t kTypeNumber = 1;
    static constexpr std::int32_t kTypeAbsent = 2;

    CTagArgs() { Reset(); }
    void Reset();
    void SetString(int index, const char* text);
    void SetNumber(int index, std::int32_t number);

    struct SArg {
        const char* text;
        std::int32_t number;
        std::int32_t type;
    };
    SArg args[kCount];
};

// Writes format into destination (kArgumentTagLimit bytes), replacing each "[n:fmt]" (n from 0 to 4; 4
// is always absent) by argument n printed with fmt through the checked formatter; an absent argument
// prints fmt as written. 0 without writing for a format longer than 512 bytes; 0 for an unclosed tag or an
// output that would reach 512 bytes; else 1. Destination and format may be the same buffer.
int ExpandArgumentTags(char* destination, const char* format, const CTagArgs& args);

// Copies source into destination (kArgumentTagLimit bytes), replacing each hidden-name tag "[?name]" by
// its name or, with hide, by a "?" per character of the name, at most three in the whole text. 0, with
// destination untouched, for a source of kArgumentTagLimit bytes or more or a tag without its "]"; else 1.
// Destination and source may be the same buffer.
int ExpandHiddenNameTags(char* destination, const char* source, int hide);
// For now copy the text unchanged into destination (kButtonTagLimit bytes, cut to fit).
void RemapActionGlyphs(int player, const char* source, char* destination);
void RemapControllerGlyphs(const char* source, char* destination, int mode);
