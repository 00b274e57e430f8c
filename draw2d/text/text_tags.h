// Text tags and glyphs. Texts are UTF-8 held in packed character codes (the bytes of one sequence in a 32-bit
// integer, first byte highest: the blank is 0x20, U+00C4 is 0xC384), compared and remapped in that form. The
// expanders turn the bracketed tags of table texts into what DrawText understands: colour codes (ESC 'C'
// digit, ESC 'R'), printed arguments, hidden names, and icon glyphs (U+E000 to U+F8FF) for button names and
// the player's controller and key configuration. Every expander is bounded by its buffer and cuts at a
// character boundary. The button-name list is loaded before any text is read and unguarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw2d/text/tag_name_format.h"

namespace zuno {
class IMemoryAllocator;
}

inline constexpr char kTextEscape = 0x1B;
// Names past this many are not kept.
inline constexpr std::uint32_t kMaxTagNames = 144;
inline constexpr std::size_t kButtonTagLimit = 1600;
// Argument and hidden-name expansion write at most this many bytes, terminator included.
inline constexpr std::size_t kArgumentTagLimit = 512;
// Each colour-tag result, terminator included.
inline constexpr std::size_t kColorTagLimit = 1024;
// A tag name is shorter than this.
inline constexpr std::size_t kTagNameLimit = 32;

// ---- characters ----
// Reads the sequence whose first byte is at text into *code and returns the position after it. A stray
// continuation byte reads as U+3000 (0xE38080); a sequence cut by the terminator is one character ending
// there.
const char* ReadUtf8Sequence(const char* text, std::uint32_t* code);
// Writes the code's non-zero bytes, highest first (a code of 0 writes one zero byte); the position after.
char* WritePackedChar(char* out, std::uint32_t code);

// The packed codes of U+E000 to U+F8FF.
bool IsIconGlyph(std::uint32_t code);
struct SIconClass {
    // Drawn in the text colour; all other icons are white.
    bool takesTextColor;
    // Twice the advance.
    bool wide;
    // At least 32 pixels wide and high.
    bool atLeast32;
};
SIconClass ClassifyIconGlyph(std::uint32_t code);
// The icon rectangle (draw2d/texture_set.h) an icon glyph draws with.
std::int32_t GetIconRectIndex(std::uint32_t code);
// Position i of the 54 letters the font holds under the 8-bit codes 0xA1 + i, or -1.
std::int32_t FindSpecialLetter(std::uint32_t code);

// ---- expanders ----
// The text with its colour tags ("[b]", "[r]", "[y]", "[g]", "[o]", "[/]" and the argument colours "[a]"
// of c0 to c3, 0 to 2) as colour codes, each "[[" (an escaped bracket) kept for ExpandButtonTags, in the next of
// four rotating 1,024-byte buffers: a result stays
// valid for the next three calls on the same thread. A null text gives an empty buffer without advancing the
// ring; a text of 1,024 bytes or more an empty result. The drawing thread has its ring, every other thread
// its own.
const char* ConvertColorTags(const char* text, std::int32_t c0, std::int32_t c1, std::int32_t c2,
                             std::int32_t c3);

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

// Replaces each "[?name]" by the name; with hide, every character of the names becomes "?", three at most in
// the whole text. 1, or 0 for a text of 512 bytes or more or an unclosed tag. Destination (kArgumentTagLimit
// bytes) may be the source.
int ExpandHiddenNameTags(char* destination, const char* source, int hide);

// Loads the current language's button-name file and keeps its names on the allocator; 0 without an
// allocator, when the names are already loaded, or when the file is missing or damaged.
int LoadButtonTagNames(zuno::IMemoryAllocator* allocator);
// The same from a file image in memory: 0, keeping nothing, for a version other than 1, a name table that
// passes the image, or a name outside it or without a terminator.
int ReadButtonTagNames(zuno::IMemoryAllocator* allocator, const void* image, std::uint32_t size);
// Frees the names; nothing when none are loaded.
void ReleaseButtonTagNames();
// The loaded name of glyph index, or null.
const char* GetButtonTagName(std::uint32_t index);

// Copies source into destination (limit bytes), replacing every "[$name]" whose name is in the button-name
// list by that name's icon glyph and each "[[" by a literal "["; other brackets stay. 0 for a limit above 1,600 (destination then
// cleared unless it is the source), a null source, a source that does not fit the limit, an unclosed
// "[$" tag or a result that does not fit; 1 otherwise.
int ExpandButtonTags(char* destination, std::size_t limit, const char* source);

// The button bits of a tag name of the button tag table ("" is 0; DECIDE the confirm button, CANCEL the
// other face button); false for a name not in the table.
bool ParseButtonTag(const char* name, std::uint32_t* bits);
// Reads up to the next "]" into name (kTagNameLimit bytes) and moves the position past it; a name of 32
// bytes or more comes back empty. False when no "]" follows.
bool ReadTagName(const char** position, char* name);

// A help-bar prompt split into segments: plain text (bits 0) and button labels, the text between a button
// tag and the closing "[$]".
class CPromptText {
public:
    static constexpr int kSegmentCount = 16;
    static constexpr std::size_t kBufferBytes = 1024;

    void Clear();
    // False on a malformed prompt or one that does not fit the buffer; the segments built so far stay.
    bool SetText(const char* text);
    // The width of the used segments at a character width of 20.
    std::int32_t MeasureWidth() const;

    const char* segments[kSegmentCount] = {};
    std::uint32_t bits[kSegmentCount] = {};
    char buffer[kBufferBytes] = {};
};

// Whether the first length bytes may hold an icon glyph: every text without one is left as it is by the
// remappers below, so callers on hot paths can skip them.
bool MayHoldIconGlyph(const char* text, std::size_t length);
// Each action glyph becomes the glyph of the button the player's key configuration gives that action (player
// 0 or 1; any other player the first button). Destination holds kButtonTagLimit bytes.
void RemapActionGlyphs(int player, const char* source, char* destination);
// Each generic glyph becomes the glyph or glyph pair of controller type 0, 1 or 2; any other type copies.
// Destination holds kButtonTagLimit bytes.
void RemapControllerGlyphs(const char* source, char* destination, int type);
// Copies the text, exchanging U+E000 and U+E001 while the confirm button is the lower face button.
// Destination holds kButtonTagLimit bytes.
void SwapConfirmGlyphs(const char* source, char* destination);
