// Least form: no menus, slides or overwrite question yet; it answers the answer it was given (still
// running unless set) and draws nothing.
// The profile slot screen that state 23 runs over its dimmed main menu: the player picks one of the two
// profile slots, then continues it or starts it anew.
#pragma once

#include <cstdint>

class CProfileSlotScreen {
public:
    // Answers of Update.
    static constexpr std::int32_t kAnswerContinue = 0;
    static constexpr std::int32_t kAnswerStartAnew = 1;
    static constexpr std::int32_t kAnswerBack = 2;
    static constexpr std::int32_t kAnswerRunning = 3;

    // Opens on the slot choice from profile stage 3 on, else on the continue-or-anew choice. 1.
    int Create();
    void Destroy();
    std::int32_t Update(float seconds);
    void Draw();
    // Back to the first page with nothing chosen.
    void Reset();
    // Rebuilds the entry list from the profile record.
    void RefreshEntries();
    // The id of the entry last chosen; 0 for the first.
    std::int32_t GetLastActiveEntryId() const { return lastActiveEntryId; }

    std::int32_t answer = kAnswerRunning;
    std::int32_t lastActiveEntryId = 0;
};
