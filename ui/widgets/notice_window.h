// The unlock notice window: scans the progress record for content flags that became available since the
// player was last told (bit 0 or 1 set, bit 3 clear), marks each one notified (bit 3, which a start grant
// also sets, so that granted content is never announced) and queues a notice for it, then shows the queued
// notices one at a time in an OK dialog over a screen that dims in and out. Scene states and menu screens
// collect after battles and when menus open, then call ShowNext and Draw once per frame while it is active.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/system_dialog.h"

class CCharacterProgress;

class CNoticeWindow {
public:
    // Notice kinds; their texts are entries of the system text list.
    static constexpr std::int32_t kKindBattleDiscarded = 0;
    static constexpr std::int32_t kKindBattleDiscardedLanguage = 1;
    static constexpr std::int32_t kKindPlayMode = 2;
    static constexpr std::int32_t kKindCharacter = 3;
    static constexpr std::int32_t kKindGrowth = 4;
    static constexpr std::int32_t kKindCharacterForm = 5;
    static constexpr std::int32_t kKindCharacterName = 6;
    // Kind 7 has a text but no collector.
    static constexpr std::int32_t kKindUnlock = 8;
    static constexpr std::int32_t kKindCollection = 9;
    static constexpr std::int32_t kKindShop = 10;
    static constexpr std::int32_t kKindStages = 11;
    static constexpr std::int32_t kKindNone = 12;

    static constexpr std::int32_t kQueueLength = 255;
    // Mode 4 is the constructed one.
    static constexpr std::int32_t kDefaultMode = 4;
    // Seconds the dim takes to come in or go out; at full strength it is black at this alpha.
    static constexpr float kDimSeconds = 1.0f / 6.0f;
    static constexpr std::int32_t kDimAlpha = 204;

    struct SNotice {
        std::int32_t kind;
        std::int32_t value;
        std::int32_t detail;

        bool operator==(const SNotice&) const = default;
    };

    CNoticeWindow();
    virtual ~CNoticeWindow() = default;
    CNoticeWindow(const CNoticeWindow&) = delete;
    CNoticeWindow& operator=(const CNoticeWindow&) = delete;

    // Back to the constructed state with the collection mode, the dialog answered by the player option
    // (0, 1, or 2 for either).
    void Reset(std::int32_t mode, std::int32_t dialogOption);
    // Runs the mode's collectors over one character's record (null: the whole record); 1, and active, when
    // anything was queued. Nothing is collected without a progress record.
    std::int32_t Collect(CCharacterProgress* subject);
    // When the flag is new and the kind below 12: notifies it and queues (kind, value, 0); 1 when queued. A
    // full queue leaves the flag as it is, so that it is told next time.
    std::int32_t AddIfNew(std::uint8_t* flag, std::int32_t kind, std::int32_t value);
    // One frame of the presentation, step in nominal frames: the dim in, each notice until its dialog
    // closes, the dim out, then inactive.
    void ShowNext(float step);
    // The dim, directly on the device, then the open dialog with its OK button.
    void Draw();

    bool IsActive() const { return active != 0; }
    std::int32_t GetCount() const { return count; }
    const SNotice& GetNotice(std::int32_t index) const { return queue[index]; }
    // The dim's alpha this frame, 0..204.
    std::int32_t DimAlpha() const;
    const COkDialog& GetDialog() const { return dialog; }

private:
    // Queues without a flag; 0 when the queue is full.
    std::int32_t Push(std::int32_t kind, std::int32_t value, std::int32_t detail);
    // Notifies a new flag without queueing anything; 1 when it was new.
    static std::int32_t NotifyIfNew(std::uint8_t& flag);
    // Formats the notice's text into the calling thread's text buffer; "" when it has no text.
    const char* FormatNotice(const SNotice& notice) const;

    void CollectSuspendedBattle();
    void CollectPlayModes();
    void CollectCharacters();
    void CollectGrowth();
    void CollectForms();
    void CollectNames();
    void CollectUnlocks();
    void CollectCollections();
    void CollectShop();
    void CollectStages();

    COkDialog dialog;
    SNotice queue[kQueueLength];
    std::int32_t count = 0;
    std::int32_t current = 0;
    std::int32_t mode = kDefaultMode;
    CCharacterProgress* subject = nullptr;
    std::int32_t active = 0;
    float timer = 0.0f;
    std::int32_t dimIn = 0;
    std::int32_t dimOut = 0;
};
