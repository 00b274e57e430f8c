// The message window of story presentations: a per-language message table, a window at the bottom of the
// design screen that types one message out line by line, the speaker's name plate, the next-page arrow with
// the auto-advance indicator, and a short caption line. The comic event player owns one. Main thread, except
// that text measuring picks the calling thread's text context.
#pragma once

#include <cstdint>

#include "ui/comic/comic_format.h"

struct S2DBox;

namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
}  // namespace zuno

class C2DLayout {
public:
    static constexpr std::int32_t kTextBytes = 512;
    static constexpr std::int32_t kLineCount = 2;
    static constexpr std::int32_t kSpeakerListSize = 16;
    static constexpr std::int32_t kFitWidth = 852;
    static constexpr std::int32_t kFitTries = 23;
    static constexpr float kOpenSeconds = 0.15f;
    static constexpr float kTypeSpeed = 200.0f;
    static constexpr float kLargeTypeSpeed = 4000.0f;
    static constexpr std::int32_t kNormalSize = 24;
    static constexpr std::int32_t kLargeSize = 36;
    static constexpr std::int32_t kCaptionX = 1024;
    static constexpr std::int32_t kCaptionY = 516;

    C2DLayout();
    ~C2DLayout();
    C2DLayout(const C2DLayout&) = delete;
    C2DLayout& operator=(const C2DLayout&) = delete;

    // The window art, its size table, the language file and the message table `fileId`; 0 when any is
    // missing (nothing is then held).
    std::int32_t LoadMessages(std::uint32_t fileId);
    // Ignored for a speaker of 290 or more (0xFFFF among them), one listed already, or a full list.
    void AddSpeaker(std::int32_t speaker);
    // The plate of every listed speaker; 0 when one is missing.
    std::int32_t LoadSpeakerPlates();
    // Points the messages at the texts of a message table image, which must outlive them.
    void ReadMessageTable(const std::uint8_t* image, std::uint32_t size);
    // Message `number` of the table; the empty text for a number outside it.
    const char* GetMessage(std::int32_t number) const;
    // The text fitted into the window and split into its lines; the speaker's plate (none for 0xFFFF, 290 or
    // more, or a plate not loaded) and typing restarted.
    void SetMessage(const char* text, std::int32_t speaker, std::int32_t emphasised, std::int32_t largeFont,
                    std::int32_t decorationSeed);
    void UpdateTyping(float dt);
    bool IsTyping() const;
    bool AllTyped() const { return typedLines >= lineCount; }
    // Every line counts as typed.
    void FinishTyping();
    void Draw();
    void DrawCaption();
    void DrawAutoIndicator(std::int32_t x, std::int32_t y);
    // Alpha 0..1 of the caption line at the caption time.
    float CaptionAlpha() const;
    void Unload();
    void ReleaseTextures();

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CDX9TexContext* windowTexture = nullptr;
    std::uint8_t* sizeTable = nullptr;
    std::uint32_t sizeTableBytes = 0;
    char messageText[kTextBytes] = {};
    char lines[kLineCount][kTextBytes] = {};
    zuno::CDX9TexContext* speakerPlates[kSpeakerCount] = {};
    std::uint8_t* languageFile = nullptr;
    std::int16_t currentSpeaker = kSpeakerCount;
    std::int16_t speakerList[kSpeakerListSize] = {};
    std::int32_t speakerListCount = 0;
    std::int32_t emphasised = 0;
    std::int32_t largeFont = 0;
    std::int32_t finished = 0;
    std::int32_t autoIndicator = 0;
    std::int32_t lineCount = 0;
    std::int32_t typedLines = 0;
    float lineTime = 0;
    float arrowTime = 0;
    float captionTime = 0;
    std::int32_t textX = 0;
    std::int32_t textY = 0;
    std::int32_t textWidth = 0;
    std::int32_t textHeight = 0;
    std::int32_t decorationState = 2457;
    std::int32_t decorationSeed = 0;
    float elapsed = 0;
    float openScale = 0.2f;
    std::int32_t captionX = kCaptionX;
    std::int32_t captionY = kCaptionY;
    std::uint8_t* tableFile = nullptr;
    std::uint32_t tableBytes = 0;
    // Entry k's text, or null for an entry outside the file.
    const char* messages[kMessageTableLimit] = {};
    std::int32_t messageCount = 0;
    std::int32_t textSet = 0;
    std::int32_t open = 0;
    std::int32_t showPlate = 1;
    std::int32_t lastMessage = 0;
    std::int32_t hasVoice = 0;
    // The glyph size the fitted text is drawn at, and each line's width there (measured once per message).
    std::int32_t fittedSize = kNormalSize;
    std::int32_t lineWidths[kLineCount] = {};

private:
    void ResetTyping();
    void FitText();
    void DrawWindow();
    // The frame at `shown`: at once (into the window's target), or queued.
    void DrawFrame(const S2DBox& shown, bool now);
    void DrawText();
    void DrawPlate();
    void DrawArrow();
};
