// State 38, the session start: between the menus and a battle, and between a battle's end and its result.
// Before a battle it starts a new game session and runs its first load-step list; then it plays the
// presentations that the parameter database lists for the current entry, one pushed state at a time, and
// replaces itself with the pre-battle menu (36) or the battle start (18), the battle result (27), or the menu
// loader (29). Online, it waits for the partner first. It enters on the initialisation thread.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateSessionStart final : public CSceneState {
public:
    static constexpr std::int32_t kId = 38;
    static constexpr std::int32_t kEntryCount = 4;
    static constexpr std::uint8_t kNoKind = 255;
    // Entry kinds: the state each pushes.
    static constexpr std::uint8_t kKindPresentation = 0;
    static constexpr std::uint8_t kKindEventScene = 1;
    static constexpr std::uint8_t kKindComic = 2;
    static constexpr std::uint8_t kKindMovie = 3;
    // Modes: before a battle, after it; any other ends in the menu loader.
    static constexpr std::int32_t kModeBeforeBattle = 0;
    static constexpr std::int32_t kModeAfterBattle = 1;
    static constexpr float kPartnerWaitSeconds = 10.0f;

    struct SEntry {
        std::uint8_t kind;
        std::uint8_t value;
        std::uint8_t done;
        std::uint8_t reserved;
    };

    CStateSessionStart();

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    // Copies the mode's half of the entry's presentation row; every kind none without a list or a row.
    void FillEntries(std::uint32_t entryId);
    // Loads the first presentation and the first event scene, and marks what may be played as done.
    void PreloadEntries();
    void ProcessNextEntry();
    std::int32_t IsPartnerReady();

    std::int32_t mode = 2;
    std::int32_t entryIndex = 0;
    std::int32_t hasList = 0;
    // 0 process the entries, 1 start the closing fade, 2 wait for it.
    std::int32_t step = 0;
    std::int32_t resumeValue = 0;
    // kKindComic when the last pop asked for comics to be marked seen, else kNoKind.
    std::int32_t resumeKind = kNoKind;
    std::int32_t panelClose = 0;
    std::int32_t toBattle = 0;
    SEntry entries[kEntryCount];
    std::int32_t timedOut = 0;
    // Seconds waited for the partner.
    float waited = 0.0f;

private:
    bool IsLastEntry(std::int32_t index) const;
    void ReplaceWith(std::int32_t target, std::int32_t a);
    void FinishList();
};
