// The main menu's picture slideshow: a list of pictures chosen by story progress and shuffled, shown one
// after the other, each fading in as a framed square and then as a wide wash behind it. Pictures load on
// the background reader; the next one is read while the current one shows. A child of the main menu
// window, which updates and draws it. Main thread, but for the picture jobs on the background reader.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/menu/screens/main_menu_picture_format.h"
#include "ui/menu_window.h"

namespace zuno {
class CDX9TexContext;
}
class CProgressRecord;

class CMainMenuBackdrop final : public CMenuWindow {
public:
    static constexpr std::int32_t kNoPicture = 9;
    static constexpr std::int32_t kPictureCapacity = kMainMenuPictureCount;
    static constexpr std::uintptr_t kPictureJobKey = 22;
    static constexpr std::int32_t kShuffleSwaps = 100;
    // The display timer's fade breakpoints, in frames.
    static constexpr float kBreakpoints[6] = {0.0f, 60.0f, 120.0f, 480.0f, 540.0f, 600.0f};
    // Frames over which a fade-out dims both layers.
    static constexpr float kFadeOutFrames = 15.0f;

    struct SSlot {
        std::int32_t loaded = 0;
        std::int32_t picture = kNoPicture;
        // Stored by the picture's job on the background reader.
        std::atomic<zuno::CDX9TexContext*> texture{nullptr};
    };

    // Waits for the background reader, drops both slots, rebuilds and shuffles the list and asks for the
    // first picture.
    std::int32_t OnCreate() override;
    // Waits for the pictures in flight and drops both slots.
    void OnDestroy() override;
    // Step in frames.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // The fade-out of a leaving menu; the slideshow ends once the current picture has gone.
    void StartFadeOut();
    // The story's pictures: 0 always, then one or two per cleared story stage, shuffled with the game's
    // generator when there are two or more.
    void BuildPictureList(const CProgressRecord* record);
    // The next picture of the list, walked cyclically from its second entry.
    std::int32_t TakeNextPicture();
    // The two layers' alphas at display time t.
    static void ComputeFade(float t, std::uint8_t* alphaA, std::uint8_t* alphaB);

    SSlot slots[2];
    float displayTimer = 0.0f;
    float fadeTimer = 0.0f;
    std::int32_t pictures[kPictureCapacity] = {};
    std::int32_t pictureCount = 0;
    std::int32_t listPosition = 0;
    std::int32_t loadPending = 0;
    std::int32_t closing = 0;
    // The fade-out has run to its end: nothing more is shown or loaded.
    std::int32_t done = 0;
    std::uint8_t alphaA = 0;
    std::uint8_t alphaB = 0;

private:
    void LoadSlot(SSlot& slot, std::int32_t picture);
    static void ReleaseSlot(SSlot& slot);
    void WaitForPictures();
};
