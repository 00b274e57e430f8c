// The main menu's guide character: chosen by story progress when the menu is built, it shows its portrait
// and name and, for the highlighted entry, a speech box with its line and the matching voice. A child of the
// main menu window, which hands it the list cursor every frame. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CProgressRecord;

class CMainMenuGuide final : public CMenuWindow {
public:
    static constexpr std::int32_t kGuideCount = 12;
    static constexpr std::int32_t kFallbackGuide = 4;
    // The speech timer, in frames: the voice starts at kVoiceFrame, the box slides out from kSlideOutFrame
    // and is gone at kSpeechFrames.
    static constexpr float kVoiceFrame = 72.0f;
    static constexpr float kSlideFrames = 12.0f;
    static constexpr float kSlideOutFrame = 168.0f;
    static constexpr float kSpeechFrames = 180.0f;
    // Voice ids from here on are not played.
    static constexpr std::int32_t kVoiceLimit = 22333;
    // The position without a guide line.
    static constexpr std::int32_t kSilentPosition = 5;

    struct SGuideRow {
        std::int32_t voiceBase;
        // The guide's character row of the parameter database (12850), which names its entry row.
        std::uint32_t nameRow;
    };
    static constexpr SGuideRow kGuides[kGuideCount] = {{3462, 1718}, {3469, 1701}, {3476, 1707}, {3483, 1705},
                                                       {3490, 180},  {3497, 140},  {3504, 405},  {3511, 1711},
                                                       {3518, 45},   {3525, 175},  {3532, 50},   {3539, 55}};
    // The voice of each list position 0..6 after the guide's base.
    static constexpr std::int32_t kVoiceOffsets[7] = {0, 1, 2, 5, 4, 6, 3};

    // The guide of the story's progress; position 0, the speech over.
    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    // Step in frames.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // The speech box fades out and every voice stops.
    void Close();
    // One of the candidates of the first uncleared key stage, drawn with the game's generator; the fallback
    // guide for an index outside the table.
    static std::int32_t ChooseGuide(const CProgressRecord* record);
    // The voice id of a guide at a list position; -1 for none.
    static std::int32_t VoiceOf(std::int32_t guide, std::int32_t position);

    std::int32_t guide = kFallbackGuide;
    // Copied from the list cursor by the owner every frame.
    std::int32_t position = 0;
    std::int32_t lastPosition = -1;
    float timer = kSpeechFrames;
    std::int32_t voicePending = 0;
    std::int32_t voiceStarted = 0;

private:
    void DrawSpeech(std::int32_t layer) const;
};
