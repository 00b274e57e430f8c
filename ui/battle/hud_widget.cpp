/*
 * Holds the do-nothing defaults of a HUD widget and the lookups and text helpers that widgets
 * share. The player lookups go through GetHudPlayerEntryIndex, which maps a HUD player to an entry
 * that differs in network play, and they answer null or false when the data they need does not
 * exist. The text helpers always end their output with a zero byte and never cut a UTF-8 character
 * in half.
 */
#include "ui/battle/hud_widget.h"

#include <cstring>

#include "draw2d/text/text_tags.h"

#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/unit/unit.h"
#include "ui/ui_system.h"

namespace {

// Player 1's entry in network play.
constexpr std::uint32_t kNetworkPeerEntry = 2;

}  // namespace

std::uint32_t GetHudPlayerEntryIndex(std::int32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->battle.progressFlags & kProgressFlagNetwork) == 0) {
        // Outside network play, or with no progress record, the player number is the entry itself.
        return static_cast<std::uint32_t>(player);
    }
    return player == 0 ? record->RunWord(kRunLocalPlayer) : kNetworkPeerEntry;
}

bool IsHudSplitScreen() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

namespace {

// The length of the first `limit` bytes of a UTF-8 text that ends on a whole character.
std::size_t WholeCharacters(const char* text, std::size_t limit) {
    // Looking one byte past the limit tells a text that just fits from one that is too long,
    // without reading further.
    std::size_t length = strnlen(text, limit + 1);
    if (length <= limit) return length;
    length = limit;
    // Back over the continuation bytes of a character that the limit splits, then over its lead byte.
    std::size_t lead = length;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0u) == 0x80u) --lead;
    // With a limit of 3, "ab" followed by a two-byte character is 4 bytes long; byte 3 is a
    // continuation byte, so the cut moves back to 2 and "ab" remains.
    return lead;
}

}  // namespace

int CHudWidget::Init(std::int32_t, std::int32_t) {
    return 1;
}

void CHudWidget::Release() {}

void CHudWidget::Update(float, std::int32_t) {}

void CHudWidget::Draw(std::int32_t) {}

CBattlePlayer* GetHudPlayerEntry(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetPlayer(GetHudPlayerEntryIndex(player)) : nullptr;
}

CUnit* GetHudPlayerUnit(std::int32_t player) {
    const CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return nullptr;
    const std::uint32_t entry = GetHudPlayerEntryIndex(player);
    // An entry outside the array falls back to unit 0; the unsigned comparison also catches a
    // negative player number.
    return manager->playerUnit[entry < static_cast<std::uint32_t>(CBattleManager::kPlayers) ? entry : 0];
}

bool IsPlayerUnitInSpecialState(std::int32_t player) {
    constexpr std::uint32_t kSpecialStatus = 0x10000;
    constexpr std::uint32_t kSpecialControl = 0x4000;
    const CUnit* unit = GetHudPlayerUnit(player);
    return unit != nullptr && unit->status.statusFlags.HasAny(kSpecialStatus, 0) &&
           (unit->kindFlags & kSpecialControl) != 0;
}

void CopyHudText(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    if (text == nullptr) text = "";
    const std::size_t sourceLength = strnlen(text, kButtonTagLimit);
    if (MayHoldIconGlyph(text, sourceLength)) {
        char controller[kButtonTagLimit];
        char action[kButtonTagLimit];
        // The remaps are chained, the second reading what the first wrote, so each needs its own
        // buffer. The cut to capacity comes last, because the remapped text is what must fit.
        RemapControllerGlyphs(text, controller, 1);
        RemapActionGlyphs(0, controller, action);
        const std::size_t length = WholeCharacters(action, capacity - 1);
        std::memcpy(out, action, length);
        out[length] = '\0';
        return;
    }
    const std::size_t length = WholeCharacters(text, capacity - 1);
    // The plain path copies straight from the source, so the two buffers must not overlap.
    std::memcpy(out, text, length);
    out[length] = '\0';
}

void TerminateHudText(char* text, std::size_t capacity) {
    if (capacity == 0) return;
    // Works in place and needs no terminator beforehand, since the search stops at the capacity.
    text[WholeCharacters(text, capacity - 1)] = '\0';
}
