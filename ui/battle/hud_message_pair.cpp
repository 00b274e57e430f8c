/*
 * Owns two message windows and passes its own calls on to them: Init creates whichever window is
 * absent, Update hands down the enabled word before stepping each window, and Draw stops at once
 * while that word is 0. Either pointer can be null, before Init or after a failed allocation, so
 * each use tests it first.
 */
#include "ui/battle/hud_message_pair.h"

#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_battle_log_window.h"
#include "ui/battle/hud_speech_window.h"

CHudMessagePair::~CHudMessagePair() {
    Release();
}

int CHudMessagePair::Init(std::int32_t slots, std::int32_t owner) {
    player = owner;
    // Windows kept from an earlier Init are initialised again, not replaced.
    if (speech == nullptr) speech = NewUiObject<CHudSpeechWindow>();
    if (log == nullptr) log = NewUiObject<CHudBattleLogWindow>();
    if (speech != nullptr) speech->Init(slots, owner);
    if (log != nullptr) log->Init(slots, owner);
    enabled = 0;
    return 1;
}

void CHudMessagePair::Release() {
    enabled = 0;
    if (log != nullptr) {
        log->Release();
        DeleteUiObject(log);
    }
    if (speech != nullptr) {
        speech->Release();
        DeleteUiObject(speech);
    }
}

void CHudMessagePair::Update(float dt, std::int32_t slot) {
    if (speech != nullptr) {
        speech->enabled = enabled;
        speech->Update(dt, slot);
    }
    if (log != nullptr) {
        log->enabled = enabled;
        log->Update(dt, slot);
    }
}

void CHudMessagePair::Draw(std::int32_t slot) {
    if (enabled == 0) return;
    if (speech != nullptr) speech->Draw(slot);
    if (log != nullptr) log->Draw(slot);
}

CHudMessagePair* GetHudMessagePair() {
    return dynamic_cast<CHudMessagePair*>(GetBattleHud().slots[kHudMessagePair]);
}
