// The profile slot screen that state 23 runs over its dimmed main menu when the profile mode is chosen: the
// player picks one of the two profile slots, then continues it or starts it anew, with a question before a
// slot that holds data is overwritten. It is screen 3, but the state calls Create, Update and Draw itself
// instead of the screen manager. Both menus slide in from the right screen edge. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_list.h"
#include "ui/screen_manager.h"
#include "ui/system_dialog.h"

class CProfileSlotScreen final : public CHubScreen {
public:
    static constexpr std::int32_t kId = 3;
    // Answers of Update.
    static constexpr std::int32_t kAnswerContinue = 0;
    static constexpr std::int32_t kAnswerStartAnew = 1;
    static constexpr std::int32_t kAnswerBack = 2;
    static constexpr std::int32_t kAnswerRunning = 3;
    // Steps.
    static constexpr std::int32_t kStepSlotChoice = 0;
    static constexpr std::int32_t kStepEnterModeChoice = 1;
    static constexpr std::int32_t kStepReturnToSlotChoice = 2;
    static constexpr std::int32_t kStepModeChoice = 3;
    static constexpr std::int32_t kStepOverwrite = 7;
    // Keys of the mode menu's items.
    static constexpr std::int32_t kKeyContinue = 0;
    static constexpr std::int32_t kKeyNew = 1;
    // The slot choice is offered from this profile stage on.
    static constexpr std::uint8_t kSlotChoiceStage = 3;
    // Seconds of a slide and of the dim.
    static constexpr float kSlideSeconds = 0.2f;
    // The dialog text of the overwrite question.
    static constexpr std::uint32_t kOverwriteText = 206;

    // The menus go back to the UI allocator with the screen.
    ~CProfileSlotScreen() override;

    std::int32_t GetId() const override { return kId; }
    // dt in seconds: kAnswerRunning while the player chooses, then one of the other answers.
    std::int32_t Update(float dt) override;
    void Draw(std::int32_t layer) override;
    // From profile stage 3 on the slot choice; below it the mode choice for slot 0. 1.
    std::int32_t Create() override;
    void Destroy() override;

    void SlideModeMenuIn();
    void SlideModeMenuOut();
    void SlideSlotMenuIn();
    void SlideSlotMenuOut();
    // The mode menu's selected key: kKeyContinue or kKeyNew; -1 without a menu.
    std::int32_t GetLastActiveEntryId() const;

    // 1 or 2 items in the mode menu.
    std::int32_t modeItemCount = 0;
    CCursorList modeMenu;
    CCursorList slotMenu;
    float modeMenuAlpha = 255.0f;
    float slotMenuAlpha = 255.0f;
    // 0..kSlideSeconds: the slide and dim timer.
    float transitionTimer = kSlideSeconds;
    // 1 while the timer runs down.
    std::int32_t transitionBack = 0;
    std::int32_t step = kStepSlotChoice;
    CYesNoDialog overwriteDialog;

private:
    void BuildModeMenu();
    void BuildSlotMenu();
    void Slide(CMenuList& menu, bool out);
    std::int32_t UpdateSlotChoice(float frames);
    std::int32_t UpdateModeChoice(float frames);
    void DrawMenu(CMenuList& menu, float alpha, std::int32_t panelHeight, std::int32_t layer);
};
