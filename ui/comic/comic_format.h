// The comic event's files, shared by their readers (ui/comic/) and their writers (tools/content/): the
// script, the message table and the archive ids of a comic's pictures, size tables, movies and texts.
//
// Script (little-endian): u32 command count N at offset 0, 12 bytes not read, then N commands of twelve
// 32-bit words from offset 16. A count that reaches past the file is cut to the commands present.
//
// Message table (little-endian): u32 entry count N at offset 0 (at most 2,048 are used), then N entries of
// {u32 offset of the text from the start of the file, u32 not read} from offset 4. A text is zero-terminated
// UTF-8 with text tags; an offset outside the file or a text not terminated inside it reads as empty.
//
// Size tables of the pictures follow draw2d/size_table_format.h.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kComicCount = 52;

inline constexpr std::uint32_t kComicScriptHeadBytes = 16;
inline constexpr std::uint32_t kComicCommandWords = 12;
inline constexpr std::uint32_t kComicCommandBytes = 48;

// Command types (word 0).
enum EComicCommand : std::int32_t {
    kComicPicturePanel = 0,
    kComicMoviePanel = 1,
    kComicInsetPicture = 2,
    kComicInsetMovie = 3,
    kComicBackground = 4,
    kComicMessage = 5,
    kComicEffectStart = 6,
    kComicEffectStop = 7,
    kComicMusic = 8,
    kComicMusicStop = 9,
    kComicDelayedSound = 10,
    kComicFadeOutSounds = 11,
    kComicWait = 12,
    kComicStopEffects = 13,
    kComicCaption = 14,
    kComicInsetMotion = 15,
};

struct SComicCommand {
    std::int32_t words[kComicCommandWords];
};
static_assert(sizeof(SComicCommand) == kComicCommandBytes);

inline constexpr std::uint32_t kMessageTableHeadBytes = 4;
inline constexpr std::uint32_t kMessageTableEntryBytes = 8;
inline constexpr std::uint32_t kMessageTableLimit = 2048;

// A speaker number of 290 or more names no plate; 0xFFFF is the script's "no speaker".
inline constexpr std::int32_t kSpeakerCount = 290;
inline constexpr std::int32_t kNoSpeaker = 0xFFFF;
// A message's voice.
inline constexpr std::int32_t kComicVoiceBase = 701;

// Archive ids; the language blocks run English (and every other code), French, Italian, German, Spanish.
inline constexpr std::uint32_t kComicScriptFileBase = 15417;
inline constexpr std::uint32_t kMessageTableFileIds[5] = {16707, 16808, 16909, 17010, 17111};
inline constexpr std::uint32_t kMessageWindowTextureFileId = 12944;
inline constexpr std::uint32_t kMessageWindowSizeTableFileId = 12945;
inline constexpr std::uint32_t kSpeakerPlateFileBases[5] = {12955, 13248, 13541, 13834, 14127};
inline constexpr std::uint32_t kMessageLanguageFileIds[5] = {13245, 13538, 13831, 14124, 14417};
inline constexpr std::uint32_t kBalloonTextureFileId = 12940;
inline constexpr std::uint32_t kBalloonSizeTableFileId = 12941;
inline constexpr std::uint32_t kComicPictureFileBase = 15469;  // + 3 i: panels 0..15, 16..31, insets
inline constexpr std::uint32_t kComicPictureFileStep = 3;
inline constexpr std::uint32_t kComicSizeTableFileBase = 15625;  // + 2 i: panels, insets
inline constexpr std::uint32_t kComicSizeTableFileStep = 2;
inline constexpr std::uint32_t kComicMovieFileBase = 15729;  // + 16 i + k
inline constexpr std::int32_t kComicMoviesPerComic = 16;
// The message window's images: frame corner, frame part, two emphasised parts, two jagged tiles, unused,
// border, auto indicator and caption frame.
inline constexpr std::uint32_t kMessageWindowImageCount = 10;
