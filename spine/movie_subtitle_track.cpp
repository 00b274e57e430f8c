/*
 * Reads a movie's command file and the subtitle texts of the current language, and plays the
 * commands against the movie's frame number. Load must come before Update has anything to run.
 * Each Update copies the frame from the full-screen movie, chooses the current text afresh, starts
 * vibrations and captions, and moves the caption banner on; Draw then fits the text into its box
 * and draws it with the banner. The texts stay inside the loaded file, so the text pointers are
 * good until the next Load or Unload.
 */
#include "spine/movie_subtitle_track.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "spine/movie_full_screen.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "app/pad_state.h"
#include "math/byte_reader.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "online/online_session.h"
#include "ui/caption_banner.h"
#include "draw2d/text/text_context.h"

namespace {

CMovieSubtitleTrack* g_track = nullptr;

// Both tables are indexed by the command's strength 0 to 2. Strength 1, for example, runs motor 1
// at 0.5 and motor 0 at 0.25.
constexpr float kMotor1Strengths[3] = {0.1f, 0.5f, 1.0f};
constexpr float kMotor0Strengths[3] = {0.1f, 0.25f, 0.5f};
constexpr std::int32_t kLargestSubtitleSize = 28;
// One attempt for each size from 28 down to 2. If all 27 fail, the size has been lowered to 28 -
// 27 = 1.
constexpr std::int32_t kFitAttempts = 27;
// The options block's subtitle switch.
constexpr std::uint32_t kOptionsSubtitles = 3;

struct SMovieCommand {
    std::int32_t type;
    std::int32_t start;
    std::int32_t second;
    std::int32_t parameter;
};

// Start and end words are compared, widened as signed numbers, with the frame as unsigned 64-bit numbers.
bool AtOrAfter(std::uint64_t frame, std::int32_t start) {
    // A negative start widens to a huge unsigned number: -1 becomes 2^64 - 1, so such a command
    // does not begin at any real frame. By the same rule a negative end in Before lies beyond
    // every real frame.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(start)) <= frame;
}

bool Before(std::uint64_t frame, std::int32_t end) {
    return frame < static_cast<std::uint64_t>(static_cast<std::int64_t>(end));
}

// In online play the second player is on another machine.
bool SecondLocalPlayerTakesPart() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0 &&
           !IsOnlinePlay();
}

void Free(zuno::IMemoryAllocator* allocator, std::uint8_t*& buffer) {
    if (buffer != nullptr) allocator->Free(buffer);
    buffer = nullptr;
}

// The text at the offset when it ends inside the file; else the empty text.
const char* TextAt(const std::uint8_t* file, std::uint32_t size, std::uint32_t offset) {
    if (offset >= size) return "";
    const auto* text = reinterpret_cast<const char*>(file + offset);
    // The search for the terminator is held to the bytes left in the file, so a text cut off at
    // the end of the file gives the empty text instead of a read past the buffer.
    return std::memchr(text, '\0', size - offset) != nullptr ? text : "";
}

}  // namespace

bool CreateMovieSubtitleTrack(zuno::IMemoryAllocator* allocator) {
    if (g_track != nullptr) return true;
    if (allocator == nullptr) return false;
    void* memory = allocator->Allocate(sizeof(CMovieSubtitleTrack), &kGameAllocInfo);
    if (memory == nullptr) return false;
    g_track = new (memory) CMovieSubtitleTrack();
    g_track->allocator = allocator;
    return true;
}

void DestroyMovieSubtitleTrack() {
    CMovieSubtitleTrack* track = g_track;
    if (track == nullptr) return;
    track->Unload();
    zuno::IMemoryAllocator* owner = track->allocator;
    track->~CMovieSubtitleTrack();
    owner->Free(track);
    g_track = nullptr;
}

CMovieSubtitleTrack* GetMovieSubtitleTrack() {
    return g_track;
}

bool CMovieSubtitleTrack::Load(std::int32_t movie) {
    // Without an allocator there is nowhere to load to, and the movie number is checked before it
    // is added to the file base.
    if (allocator == nullptr || movie < 0 || movie >= kMovieCount) return false;
    // A second load replaces the files of the first.
    Free(allocator, commands);
    Free(allocator, texts);
    textCount = 0;
    currentText = nullptr;
    commands = static_cast<std::uint8_t*>(
        LoadFileById(kMovieCommandFileBase + static_cast<std::uint32_t>(movie), allocator, &commandFileSize));
    if (commands == nullptr) return false;
    zuno::CByteReader commandReader(commands, commandFileSize);
    commandCount = static_cast<std::int32_t>(commandReader.ReadU32());

    const std::uint32_t textFileId = kSubtitleTextFileBase + static_cast<std::uint32_t>(GetLanguageIndex());
    std::uint32_t textFileSize = 0;
    texts = static_cast<std::uint8_t*>(LoadFileById(textFileId, allocator, &textFileSize));
    // With no text file the answer is false, but the commands stay loaded. textCount is still 0,
    // so each subtitle command then finds the empty text.
    if (texts == nullptr) return false;
    zuno::CByteReader textReader(texts, textFileSize);
    const std::uint32_t count = textReader.ReadU32();
    // Entries the file does not hold, and those beyond the table, are cut.
    const std::uint32_t held = textReader.GetRemaining() / SSubtitleTextLayout::kEntryBytes;
    textCount = std::min({count, held, kSubtitleTextLimit});
    for (std::uint32_t i = 0; i < textCount; ++i) {
        const std::uint8_t* entry =
            texts + SSubtitleTextLayout::kEntries + SSubtitleTextLayout::kEntryBytes * i;
        textPointers[i] =
            TextAt(texts, textFileSize, zuno::LoadU32(entry + SSubtitleTextLayout::kEntryOffset));
    }
    currentText = nullptr;
    currentFrame = 0;
    // -1 lets a caption with start frame 0 pass the "later than the last one shown" test in
    // RunCommands.
    lastCaptionStart = -1;
    return true;
}

void CMovieSubtitleTrack::Unload() {
    DestroyCaptionBanner();
    if (allocator == nullptr) return;
    Free(allocator, commands);
    Free(allocator, texts);
    commandFileSize = 0;
    textCount = 0;
    commandCount = 0;
    currentText = nullptr;
}

const char* CMovieSubtitleTrack::GetText(std::int32_t index) const {
    return index >= 0 && static_cast<std::uint32_t>(index) < textCount ? textPointers[index] : "";
}

std::uint32_t CMovieSubtitleTrack::GetUsableCommandCount() const {
    // The header test keeps the unsigned subtraction below from wrapping. A file of 180 bytes
    // holds (180 - 16) / 48 = 3 whole commands, so a count of 5 in its header is cut to 3.
    if (commands == nullptr || commandCount <= 0 || commandFileSize < kMovieCommandHeaderBytes) return 0;
    const std::uint32_t held = (commandFileSize - kMovieCommandHeaderBytes) / SMovieCommandLayout::kBytes;
    return std::min(static_cast<std::uint32_t>(commandCount), held);
}

void CMovieSubtitleTrack::Update() {
    const CFullScreenMovie* movie = GetFullScreenMovie();
    const std::int64_t frame = movie != nullptr ? movie->frame : 0;
    // No frame yet, or a position that could not be read.
    if (frame <= 0) return;
    if (movie->status == kMovieStatusPaused) {
        CPadState& player = GetPadState(0);
        // Both motors are set to strength 0 for as long as the pause lasts. The early return
        // leaves the current text and frame as they were.
        player.motors[0] = {1, 0.0f, 0};
        player.motors[1] = {1, 0.0f, 0};
        if (SecondLocalPlayerTakesPart()) {
            CancelPadVibration(1, 1);
            CancelPadVibration(1, 0);
        }
        return;
    }
    currentFrame = static_cast<std::uint64_t>(frame);
    // The text is chosen anew every frame, so a subtitle disappears by itself once no command
    // covers the frame.
    currentText = nullptr;
    RunCommands();
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Update(GetApplication().stepSeconds);
}

void CMovieSubtitleTrack::RunCommands() {
    const std::uint64_t now = currentFrame;
    const std::uint32_t count = GetUsableCommandCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = commands + kMovieCommandHeaderBytes + i * SMovieCommandLayout::kBytes;
        SMovieCommand command;
        command.type = zuno::LoadS32(record + SMovieCommandLayout::kType);
        command.start = zuno::LoadS32(record + SMovieCommandLayout::kStart);
        command.second = zuno::LoadS32(record + SMovieCommandLayout::kSecond);
        command.parameter = zuno::LoadS32(record + SMovieCommandLayout::kParameter);
        // Start 100 and end 160 show the text on frames 100 to 159. Where two subtitles overlap,
        // the one later in the file wins.
        if (command.type == kMovieCommandSubtitle) {
            if (AtOrAfter(now, command.start) && Before(now, command.second))
                currentText = GetText(command.parameter);
        } else if (command.type == kMovieCommandVibration) {
            if (!AtOrAfter(now, command.start) || !Before(now, command.second)) continue;
            // The pulse lasts for what is left of the command: at frame 100 with end 130 that is
            // 30 frames.
            const auto frames = static_cast<std::int32_t>(static_cast<std::int64_t>(command.second) -
                                                          static_cast<std::int64_t>(now));
            const std::int32_t strength = std::clamp(command.parameter, 0, 2);
            CPadState& player = GetPadState(0);
            if (player.vibrationEnabled != 0) {
                // Just a stronger pulse replaces the one in the motor. The same command seen again
                // on the next frame has equal strength and leaves it alone.
                if (kMotor1Strengths[strength] > player.motors[1].strength) {
                    player.motors[1] = {1, kMotor1Strengths[strength], frames};
                }
                if (kMotor0Strengths[strength] > player.motors[0].strength) {
                    player.motors[0] = {1, kMotor0Strengths[strength], frames};
                }
            }
            if (SecondLocalPlayerTakesPart()) {
                RequestPadVibration(1, 1, kMotor1Strengths[strength], frames);
                RequestPadVibration(1, 0, kMotor0Strengths[strength], frames);
            }
        } else if (command.type == kMovieCommandCaption) {
            // A caption is shown once, at the first update at or after its start, so skipped
            // frames do not lose it. Starts must rise through the file: one equal to or below the
            // last start shown is passed over.
            if (!AtOrAfter(now, command.start) || command.start <= lastCaptionStart) continue;
            lastCaptionStart = command.start;
            if (CCaptionBanner* banner = GetCaptionBanner()) {
                banner->Show(static_cast<std::uint32_t>(command.parameter), command.second & 0xFFFF);
            }
        }
    }
}

SSubtitleFit FitSubtitle(const char* text, char* output) {
    CTextContext* context = GetThreadTextContext();
    CTextStyle sizes;
    sizes.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    std::int32_t size = kLargestSubtitleSize;
    for (std::int32_t attempt = 0; attempt < kFitAttempts; ++attempt) {
        sizes.glyphWidth = sizes.glyphHeight = size;
        // A wrap that fails (a word wider than the box, or too long a text) does not fit either.
        if (CTextContext::WrapText(context, output, text, kSubtitleWrapWidth, &sizes) != 0) {
            std::int32_t width = 0;
            std::int32_t height = 0;
            CTextContext::MeasureText(context, output, &width, &height, &sizes);
            // The width may reach 1088 exactly, but the height must stay below 84. The first size
            // that passes is the largest that fits.
            if (width <= kSubtitleWrapWidth && height < kSubtitleMaxHeight) break;
        }
        --size;
    }
    // When even size 2 does not fit, the text keeps the wrap of size 2 and is drawn at size 1.
    sizes.glyphWidth = sizes.glyphHeight = std::max(size, 2);
    const std::int32_t lines = CTextContext::WrapText(context, output, text, kSubtitleWrapWidth, &sizes);
    return {size, lines};
}

namespace {

// Fitted into the box above the bottom line; a text that cannot be wrapped is not drawn.
void DrawSubtitle(const char* text) {
    char wrapped[kWrapTextLimit];
    const SSubtitleFit fit = FitSubtitle(text, wrapped);
    // Zero lines means that even the last wrap failed, and the buffer is not drawn.
    if (fit.lines == 0) return;
    CTextDrawParams params;
    InitTextDrawParams(&params);
    // Fitting narrows the glyphs alone; their height stays 28. Two lines therefore start at 661 -
    // 2 * 28 = 605, and three at 577.
    params.glyphWidth = fit.size;
    params.glyphHeight = kSubtitleLineHeight;
    params.wrap = 1;
    params.maxWidth = kSubtitleWrapWidth;
    DrawText(kSubtitleX, kSubtitleBottom - kSubtitleLineHeight * fit.lines, wrapped, &params);
}

}  // namespace

void CMovieSubtitleTrack::Draw() {
    const CFullScreenMovie* movie = GetFullScreenMovie();
    const CProgressRecord* record = GetProgressRecord();
    // The subtitle switch also hides the caption banner, while vibration, which Update starts,
    // does not depend on it.
    if (record == nullptr || record->options[kOptionsSubtitles] == 0) return;
    if (movie == nullptr || movie->frame <= 0) return;
    if (currentText != nullptr && *currentText != '\0') DrawSubtitle(currentText);
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Draw();
}
