// State 5, the start-up save check: checks the save data with the save manager (pushing the achievement
// sync, state 6, on the way), asks the player what to do when there is none or it cannot be read, asks the
// first-run question once per record, runs the start-up content loader on its worker behind the loading
// indicator, and hands over to the start-up pictures (state 8). The save-data state (3) that it pushes does
// one save-manager request and pops with its result.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "flow/startup_content_loader.h"
#include "ui/system_dialog.h"

class CNamedThread;

class CStateStartupSaveCheck final : public CSceneState {
public:
    static constexpr std::int32_t kId = 5;
    static constexpr std::int32_t kNextId = 8;
    static constexpr std::int32_t kSaveDataId = 3;
    static constexpr std::int32_t kAchievementSyncId = 6;
    // Bit of the progress record's flag word: the first-run question was asked.
    static constexpr std::uint32_t kFlagFirstRunAsked = 0x20;

    ~CStateStartupSaveCheck() override;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t step = 0;
    // Where a confirmation leads: 9, 5 or 20.
    std::int32_t nextStep = 20;
    CYesNoDialog question;
    COkDialog message;
    // The result of the last state popped over this one.
    std::int32_t resumeValue = 0;
    SStartupContentLoader loader;
    CNamedThread* loaderThread = nullptr;

private:
    // Lays the question out with the default choice, sets its text to the dialog text and opens it.
    void Ask(std::uint32_t text, std::int32_t defaultChoice);
    // The answer of an answered question (which is then closed): 0 or 1; -1 while unanswered.
    std::int32_t TakeAnswer(float step);
    void PushSaveData(std::int32_t request);
    void StartContentLoader();
    // True once the loader has ended; its thread is gone then.
    bool ContentLoaderDone();
};
