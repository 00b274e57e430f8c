/*
 * Runs one player's party panel: it copies the roster's party into a per-slot record, lets the pad
 * step through the members, hands the selection to the battle manager and raises popups and sounds
 * for the chosen partner. Update carries the record over to the new slot, then refreshes the list,
 * feeds the two gauges, reads the pad, commits the selection and checks for partner events, in
 * that order, because the later steps use the index and count set by the earlier ones. Draw reads
 * the record of the slot it is given and leaves it unchanged. The last seen partner state and the
 * outside icon request live in the object, not in the ring. Init must come first, since it creates
 * the ring and both gauges.
 */
#include "ui/battle/hud_party_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "app/pad_state.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_manager.h"
#include "game/battle/party_session.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/sound/se_manager.h"
#include "game/unit/unit.h"
#include "math/math_constants.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_gauge.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/ui_system.h"

namespace {

using SFrame = CHudPartyPanel::SFrame;

constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kRingLayer = 3;
constexpr std::int32_t kCharacterIconSet = 14;
// One past the last usable character row. It marks both an empty place in the list and an entry
// whose row can't be found, so users test row < kNoRow before indexing the tables.
constexpr std::int32_t kNoRow = 74;
constexpr std::int32_t kBuzzerCue = 5;
constexpr std::int32_t kCycleCue = 0;
constexpr std::uint32_t kLevelUpSound = 93;
constexpr std::uint32_t kTopLevelSound = 79;
constexpr std::int32_t kReadyIcon = 0;
constexpr std::int32_t kLowHealthIcon = 2;
constexpr std::int32_t kLevelUpIcon = 4;
// The party's levels: from level 5 (6 with the bonus) the arc is full.
constexpr std::int32_t kFullLevel = 5;
constexpr std::int32_t kExperienceRatios = kPartyExperienceRatios;
constexpr std::int32_t kLastRatio = kExperienceRatios - 1;
// Doubles as a time in seconds, because the glow rises and falls by dt: a full fade takes 0.75 s.
constexpr float kGlowTop = 0.75f;
constexpr float kPulsePeriod = 0.5f;
constexpr float kLevelUpSeconds = 1.0f;
constexpr std::uint32_t kStatusReadyRing = 0x8000;

constexpr std::int32_t kCardEntry = 121;
constexpr std::int32_t kStackEntry = 122;
constexpr std::int32_t kHighlightEntry = 152;
constexpr std::int32_t kBonusEntry = 56;
constexpr std::int32_t kPlayerRingEntry = 48;
constexpr std::int32_t kPopupEntry = 141;
constexpr std::int32_t kPopupExtraEntry = 142;
constexpr std::int32_t kArrowUpEntry = 59;
constexpr std::int32_t kArrowDownEntry = 60;
constexpr std::int32_t kFlareEntry = 1;
constexpr std::int32_t kRingTexture = 14;
constexpr std::int32_t kBadgeEntry = 255;
constexpr std::uint32_t kNormalBlend = 0x554400;
constexpr std::uint32_t kAdditiveBlend = 0x114400;
// The two ready rings' colours.
constexpr std::uint32_t kRingColours[2] = {0xFFFFE080, 0xFFFF9020};

constexpr std::int32_t kPlateEntries[2] = {150, 151};
constexpr std::int32_t kPlateWidths[2] = {96, 128};
// Indexed by level, so this table and the next need one value for each level from 0 to kTopLevel.
// At level 5 the plate index becomes 1, which picks entry 151 with width 128.
constexpr std::int32_t kPlateByLevel[CHudPartyPanel::kTopLevel + 1] = {0, 0, 0, 0, 0, 1, 1};
constexpr std::int32_t kLabelByLevel[CHudPartyPanel::kTopLevel + 1] = {0, 0, 0, 1, 2, 3, 3};
constexpr std::int32_t kLabelWidths[4] = {48, 48, 48, 80};
constexpr std::int32_t kLabelEntry = 146;

// The clamp keeps the alpha within its byte, so fades that run slightly below 0 or above 255 can't
// wrap to a wrong opacity. White(128) gives 0x80FFFFFF.
std::uint32_t White(std::int32_t alpha) {
    return static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

void DrawHudEntry(std::int32_t entry, const S2DBox& box, std::uint32_t colour, std::int32_t layer = kLayer) {
    const CTextureSet& hud = GetUiSetB();
    DrawSpriteInRect(hud.texture, box, Source(hud, entry), &colour, layer, 0, 1);
}

// Scales about the centre, not the corner. Box {10, 10, 40, 20} with factor 3 has its centre at
// (30, 20) and becomes {-30, -10, 120, 60}.
S2DBox Enlarged(const S2DBox& box, float factor) {
    const float w = static_cast<float>(box.width) * factor;
    const float h = static_cast<float>(box.height) * factor;
    const float cx = static_cast<float>(box.x) + static_cast<float>(box.width) / 2.0f;
    const float cy = static_cast<float>(box.y) + static_cast<float>(box.height) / 2.0f;
    return {static_cast<std::int32_t>(cx - w / 2.0f), static_cast<std::int32_t>(cy - h / 2.0f),
            static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// Whole milliseconds of the UI clock, from which the drawing code takes remainders for its
// repeating animations, so they need no timer in the record.
std::int64_t ClockMs() {
    return static_cast<std::int64_t>(UiClock * 1000.0f);
}

// Player 0 has the flag kFlagPlayer0 and any other player number the next higher bit.
std::uint32_t PlayerFlagBit(std::int32_t player) {
    return CHudPartyPanel::kFlagPlayer0 << (player != 0 ? 1 : 0);
}

// The player's chosen partner in the roster's party list, or null.
const CBattleRoster::SPartyMember* ChosenPartner(std::uint32_t e, std::int32_t* index) {
    const CBattleManager* manager = GetBattleManager();
    const CBattleRoster* roster = GetBattleRoster();
    // The index is unsigned, so this one comparison also rejects a negative value that was
    // converted on the way in.
    if (manager == nullptr || roster == nullptr || e >= static_cast<std::uint32_t>(CBattleManager::kPlayers))
        return nullptr;
    const std::int32_t chosen = manager->chosenPartner[e];
    // The count is capped by the array's capacity before the choice is tested against it. The
    // index is written just on success, so a caller must not read it after a null result.
    if (chosen < 0 || chosen >= std::min(roster->partyCount, CBattleRoster::kPartyCapacity)) return nullptr;
    if (index != nullptr) *index = chosen;
    return &roster->party[chosen];
}

// The unit whose second gauge the bar shows: the mount while the player rides.
const CUnit* GaugeUnit(const CUnit* unit) {
    // A rider without a mount pointer falls back to the unit itself, so the result is null only
    // when the unit passed in is null.
    if (unit != nullptr && unit->stateFlags.HasAny(0, CUnit::kState1Mounted) && unit->mountUnit != nullptr)
        return unit->mountUnit;
    return unit;
}

}  // namespace

// Goes from entry id to character row through the parameter tables. A missing database, an id
// beyond the table and a row at or above kNoRow all give kNoRow, so the result can be stored
// without a further check.
std::int32_t PartyMemberCharacterRow(std::uint16_t entryId) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entryId >= std::size(db->entryRows)) return kNoRow;
    const std::uint16_t row = db->entryRows[entryId].character;
    return row < std::size(db->characterRows) && row < kNoRow ? row : kNoRow;
}

CHudPartyPanel::~CHudPartyPanel() {
    Release();
}

// Releases first, so a second Init doesn't leak the ring or the gauges. It returns 1 even when an
// allocation failed; the other methods therefore test the ring record and each gauge for null
// before use.
int CHudPartyPanel::Init(std::int32_t slots, std::int32_t owner) {
    Release();
    player = owner;
    x = 131;
    y = owner == 0 ? 190 : 498;
    ring = AllocRing<SFrame>(slots);
    // Set only with a ring in place. After a failed allocation the count stays at the 0 that
    // Release left.
    if (ring != nullptr) slotCount = slots;
    bar = NewUiObject<CHudGauge>(3);
    if (bar != nullptr) {
        // The gauges get fixed anchors derived from the panel's position and scale here, before
        // their own Init. They don't follow the cards when these slide.
        bar->x = x + Scaled(41, scale);
        bar->y = y - Scaled(5, scale);
        bar->scale = scale;
        bar->Init(slots, owner);
    }
    arc = NewUiObject<CHudGauge>(4);
    if (arc != nullptr) {
        arc->x = x - Scaled(46, scale);
        arc->y = y - Scaled(144, scale);
        arc->scale = scale;
        arc->Init(slots, owner);
    }
    // With no character remembered, the first partner seen is just recorded and raises no icon or
    // sound.
    partnerCharacter = kNoCharacter;
    partnerReady = playerLow = partnerLevel = 0;
    cutInRunning = 0;
    pendingIconKind = kNoIconRequest;
    pendingIconValue = 0;
    return 1;
}

void CHudPartyPanel::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    // The loop takes the addresses of the members so that it can null them after deletion, which
    // lets Release run again from Init or the destructor.
    for (CHudGauge** gauge : {&arc, &bar}) {
        if (*gauge == nullptr) continue;
        (*gauge)->Release();
        DeleteUiObject(*gauge);
        *gauge = nullptr;
    }
}

const SFrame* CHudPartyPanel::FrameAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

// There is room for one popup: a later request replaces the earlier one and restarts its timer.
// The order of calls within a frame thus decides which one is seen.
void CHudPartyPanel::RequestIcon(SFrame& record, std::int32_t kind, std::int32_t value) {
    record.iconKind = kind;
    record.iconValue = value;
    record.iconFlag = 1;
    record.iconTimer = 0.0f;
}

// Called in each Update that has a valid index, not just after a key press. If a call wasn't
// allowed when the player moved the selection, the index stays ahead of the manager's choice, and
// a later frame commits it once allowed turns non-zero.
void CHudPartyPanel::SelectPartner(SFrame& record, std::int32_t entry, bool cycled, std::int32_t allowed) {
    const std::uint32_t e = GetHudPlayerEntryIndex(player);
    CBattleManager* manager = GetBattleManager();
    const CBattleRoster* roster = GetBattleRoster();
    // Leaving when the entry is already chosen keeps the steady frames from restarting the glow or
    // repeating the change notice.
    if (manager == nullptr || roster == nullptr || e >= static_cast<std::uint32_t>(CBattleManager::kPlayers) ||
        entry < 0 || entry >= std::min(roster->partyCount, CBattleRoster::kPartyCapacity) ||
        manager->chosenPartner[e] == entry)
        return;
    if (allowed != 0) manager->chosenPartner[e] = entry;
    if (!cycled) return;
    // A member who already carries this player's flag starts with the full glow; otherwise it
    // starts at 0 and RefreshList raises it once the flag appears.
    record.glow = (roster->party[entry].flags & PlayerFlagBit(player)) != 0 ? kGlowTop : 0.0f;
    NotePartnerChanged();
}

// Relies on the record still holding the last frame's list, which it saves before overwriting. It
// reports a change when the count differs or any row does, so a reordered party counts as changed
// too.
void CHudPartyPanel::RefreshList(SFrame& r, float dt, bool* changed) {
    r.previousCount = r.count;
    std::copy(std::begin(r.rows), std::end(r.rows), std::begin(r.previousRows));
    const CBattleRoster* roster = GetBattleRoster();
    const std::int32_t count = roster != nullptr ? std::clamp(roster->partyCount, 0, kEntries) : 0;
    r.count = static_cast<std::uint8_t>(count);
    // The count is no valid index, so it stands for "no partner chosen" until a chosen partner
    // supplies a position.
    r.current = r.count;
    const std::uint32_t e = GetHudPlayerEntryIndex(player);
    const CBattleRoster::SPartyMember* partner = ChosenPartner(e, nullptr);
    if (partner != nullptr) {
        r.current = partner->position;
        r.glow += (partner->flags & PlayerFlagBit(player)) != 0 ? dt : -dt;
        r.glow = std::clamp(r.glow, 0.0f, kGlowTop);
        const CBattlePlayer* entry = GetHudPlayerEntry(player);
        r.leader = entry != nullptr && entry->officer != nullptr && entry->officer->HasExtFlagBit46() != 0 ? 0 : 1;
    }
    for (std::int32_t j = 0; j < kEntries; ++j) {
        if (j >= count) {
            // Unused places get a fixed row, so that leftovers of a longer list don't upset the
            // comparison with the previous frame. Their other fields keep old values and must not
            // be read.
            r.rows[j] = kNoRow;
            continue;
        }
        const CBattleRoster::SPartyMember& m = roster->party[j];
        r.rows[j] = PartyMemberCharacterRow(m.entryId);
        r.experience[j] = m.experience;
        r.level[j] = std::min<std::int32_t>(m.level, kTopLevel);
        r.bonus[j] = (m.flags & kFlagBonusLevel) != 0 ? 1 : 0;
        r.playerFlag[j] = (m.flags & PlayerFlagBit(player)) != 0 ? 1 : 0;
        r.flag11[j] = (m.flags & kFlagBit11) != 0 ? 1 : 0;
        r.portrait[j] = m.portrait;
    }
    *changed = r.count != r.previousCount ||
               !std::equal(std::begin(r.rows), std::end(r.rows), std::begin(r.previousRows));
    const CUnit* unit = GetHudPlayerUnit(player);
    // A changed list or a stock lock drops the player's own browsing and puts the selection back
    // on the chosen partner. Without one, the index becomes the count, which makes Draw show
    // nothing.
    if (*changed || (unit != nullptr && unit->stockLock != 0)) {
        r.index = r.count;
        if (partner != nullptr) r.index = partner->position;
    }
}

void CHudPartyPanel::UpdateGauges(SFrame& r, float dt, std::int32_t slot) {
    if (arc != nullptr && r.count > 0) {
        // The index can equal the count when no partner is chosen, so it is capped to stay inside
        // the arrays.
        const std::int32_t i = std::min<std::int32_t>(r.index, kEntries - 1);
        const std::int32_t level = r.level[i];
        const std::int32_t b = r.bonus[i];
        // Without the bonus the arc is full at level 5. With it, level 5 still fills the second
        // stage and level 6 is full.
        if (level >= kFullLevel + b) {
            arc->pending.value = arc->pending.max = 1.0f;
        } else {
            const float* curve = GetPartyExperienceCurve();
            // The element after the ratios holds the total that they are fractions of.
            const float total = curve != nullptr ? curve[kExperienceRatios] : 0.0f;
            const std::int32_t k = std::max(level - 1, 0);
            // The curve holds twelve ratios: the next level's index stops at the last.
            const float lo = curve != nullptr ? std::trunc(curve[std::min(k, kLastRatio)] * total) : 0.0f;
            const float hi = curve != nullptr ? curve[std::min(k + 1, kLastRatio)] * total : 0.0f;
            // The arc shows progress within the current level. If the level's bounds are ratios
            // 0.25 and 0.5 of a total of 1000, experience 300 gives a value of 50 out of 250. Both
            // results are held at 0 or above.
            arc->pending.value = std::max(static_cast<float>(r.experience[i]) - lo, 0.0f);
            arc->pending.max = std::max(hi - lo, 0.0f);
        }
        arc->pendingSecondStage = b != 0 && level >= kFullLevel ? 1 : 0;
        arc->Update(dt, slot);
    }
    const CUnit* unit = GetHudPlayerUnit(player);
    if (bar != nullptr) {
        if (const CUnit* gauge = GaugeUnit(unit)) {
            // The small addition keeps a smoothed value just below a whole number from losing a
            // point when truncated: 99.999 becomes 100, not 99.
            const auto value = static_cast<std::int16_t>(gauge->status.gauge2.smoothed + 0.0011921f);
            const std::int32_t most = gauge->status.gauge2.maximum;
            bar->pending.value = value;
            bar->pending.max = static_cast<float>(most);
            const float fraction = most != 0 ? static_cast<float>(value) / static_cast<float>(most) : 0.0f;
            // The bar pulses when low but not empty: 39 of 100 pulses, while 40 of 100 and 0
            // don't. A maximum of 0 gives fraction 0 and so no pulse.
            bar->pendingPulse = fraction > 0.0f && fraction < 0.4f ? 1 : 0;
        }
        bar->Update(dt, slot);
    }
    if (unit != nullptr) {
        r.locked = unit->stockLock != 0 ? 1 : 0;
        r.status = unit->status.statusFlags.HasAny(kStatusReadyRing, 0) ? 1 : 0;
    }
    r.pulsePhase += dt;
    // Subtracting the period instead of setting 0 keeps the overshoot, so the ring's rhythm
    // doesn't drift with the frame time.
    if (r.pulsePhase > kPulsePeriod) r.pulsePhase -= kPulsePeriod;
}

// Returns -1 for up, 1 for down and 0 for no usable press; up wins if both are pressed. A refused
// press also returns its direction, but leaves the index alone.
std::int32_t CHudPartyPanel::ReadCycle(SFrame& r) {
    if ((GetBattleHud().flagWord & kHudShowPartyPanel) == 0) return 0;
    const std::int32_t pad = GetLocalPlayerSlot(static_cast<std::uint32_t>(player));
    if (pad < 0 || pad >= CBattleManager::kPlayers) return 0;
    const std::uint32_t pressed = GetPadState(pad).pressed;
    const std::int32_t direction = (pressed & kPadUp) != 0 ? -1 : (pressed & kPadDown) != 0 ? 1 : 0;
    if (direction == 0) return 0;
    const std::int32_t e = static_cast<std::int32_t>(GetHudPlayerEntryIndex(player));
    const CBattleManager* manager = GetBattleManager();
    r.active = 1;
    // Refreshed just on a press, so the grey tint in DrawCard reflects the state at the last
    // press.
    r.callAllowed = manager != nullptr ? manager->IsPartnerCallAllowed(e) : 0;
    const bool refused = GetHudPlayerUnit(player) != nullptr &&
                         (manager == nullptr || manager->IsPartnerSwitchAllowed(e) == 0);
    // Besides giving the buzzer, this exit protects the remainder below from a count of 0. It
    // doesn't renew activeTimer, so if that has already run out, Update clears active again in the
    // same frame and the list doesn't open.
    if (refused || r.count <= 1) {
        GetSeManager().PlaySe(0, kBuzzerCue, 1);
        return direction;
    }
    // Adding the count first keeps the sum from going negative when stepping up from the top: with
    // 3 members, index 0 and direction -1, (0 + 3 - 1) % 3 = 2.
    r.index = static_cast<std::uint8_t>((r.index + r.count + direction) % r.count);
    GetSeManager().PlaySe(0, kCycleCue, 1);
    r.slideTimer = 0.0f;
    r.activeTimer = kActiveSeconds;
    r.slideDirection = direction > 0 ? 2 : 1;
    return direction;
}

// Finds events by comparing this frame with the state remembered from the last one, so an icon
// appears at the moment a condition begins and not for as long as it holds.
void CHudPartyPanel::UpdatePartnerEvents(SFrame& r, float dt) {
    const std::uint32_t e = GetHudPlayerEntryIndex(player);
    const CBattleRoster::SPartyMember* p = ChosenPartner(e, nullptr);
    const CUnit* u = GetHudPlayerUnit(player);
    if (p == nullptr || u == nullptr) {
        // Forgetting the character makes the next partner seen a fresh start, so conditions
        // already true then don't count as new.
        partnerCharacter = kNoCharacter;
        partnerReady = playerLow = partnerLevel = 0;
    } else {
        // Integer percent: health 499 of 1000 gives 49 and counts as low, 500 gives 50 and
        // doesn't. The test for a positive maximum also prevents a division by zero.
        const bool low = u->status.maxHealth > 0 && u->status.health * 100 / u->status.maxHealth < 50;
        const bool ready = u->readiness[0] >= u->readiness[1];
        // After a switch of partner the old values belong to someone else, so that frame only
        // records the new ones.
        if (p->character == partnerCharacter) {
            if (partnerReady == 0 && ready) RequestIcon(r, kReadyIcon, 0);
            if (playerLow == 0 && low) RequestIcon(r, kLowHealthIcon, 0);
            if (p->level > partnerLevel) {
                // Levels below 5 show the level-up icon; reaching exactly 5 shows the ready icon;
                // a level above 5 brings the sound and the level-up animation without an icon.
                if (p->level < kFullLevel) {
                    RequestIcon(r, kLevelUpIcon, 0);
                    GetSeManager().PlaySeByCodeEx(kLevelUpSound, 0);
                } else {
                    if (p->level == kFullLevel) RequestIcon(r, kReadyIcon, 0);
                    GetSeManager().PlaySeByCodeEx(kTopLevelSound, 0);
                }
                r.levelUpFlag = 1;
                r.levelUpTimer = 0.0f;
            }
            // Comes last, so a request from outside the frame's own events wins over them.
            if (pendingIconKind != kNoIconRequest) RequestIcon(r, pendingIconKind, pendingIconValue);
        }
        partnerCharacter = p->character;
        playerLow = low ? 1 : 0;
        partnerReady = ready ? 1 : 0;
        partnerLevel = p->level;
    }
    // A popup stays up to 3 s, but not while the player chooses, a cut-in covers it or the screen is split.
    if (r.active == 0 && cutInRunning == 0 && !IsHudSplitScreen()) {
        if (r.iconFlag != 0) {
            r.iconTimer += dt;
            if (r.iconTimer > kIconSeconds) r.iconFlag = 0, r.iconTimer = 0.0f;
        }
    } else {
        r.iconFlag = 0;
        r.iconTimer = 0.0f;
    }
    // Both are used up by each Update, even when the request wasn't shown. Whoever reports a
    // cut-in has to set cutInRunning again for every frame it lasts.
    pendingIconKind = kNoIconRequest;
    cutInRunning = 0;
}

void CHudPartyPanel::Update(float dt, std::int32_t slot) {
    SFrame* r = CarryOver(ring, slotCount, slot);
    if (r == nullptr) return;
    // Counts down before the pad is read, so that a press in this frame starts with the full
    // kActiveSeconds.
    r->activeTimer = std::max(r->activeTimer - dt, 0.0f);
    bool changed = false;
    RefreshList(*r, dt, &changed);
    // Runs before the pad is read, so after a step the arc moves to the new member in the next
    // frame.
    UpdateGauges(*r, dt, slot);
    const std::int32_t direction = ReadCycle(*r);
    const CBattleRoster* roster = GetBattleRoster();
    // Fails when no partner is chosen, as the index then equals the count.
    const bool found = roster != nullptr && r->index < roster->partyCount && r->index < kEntries;
    if (found) {
        const CBattleManager* manager = GetBattleManager();
        const std::int32_t e = static_cast<std::int32_t>(GetHudPlayerEntryIndex(player));
        SelectPartner(*r, r->index, direction != 0, manager != nullptr ? manager->IsPartnerCallAllowed(e) : 0);
    }
    if (CBattleMap* map = GetBattleHud().map) map->modeKeysEnabled = 1;
    UpdatePartnerEvents(*r, dt);
    if (r->levelUpFlag != 0) {
        r->levelUpTimer += dt;
        if (r->levelUpTimer > kLevelUpSeconds) r->levelUpFlag = 0, r->levelUpTimer = 0.0f;
    }
    if (r->activeTimer <= 0.0f) r->active = 0;
    if (r->slideDirection != 0) {
        r->slideTimer += dt;
        // A changed list ends the slide at once, because the outgoing card's place may now hold
        // another member. Ending it past kSlideSeconds also keeps the fraction in Draw at 1 or
        // below.
        if (changed || r->slideTimer > kSlideSeconds) r->slideDirection = 0, r->slideTimer = 0.0f;
    }
}

// ---- drawing ----

void CHudPartyPanel::DrawReadyRing(const SFrame& r) const {
    const std::int32_t ax = x + 159;
    const std::int32_t ay = y;
    // Two rings grow from a point around the badge while pulsePhase runs to 0.5. At scale 1 the
    // width is 22, so they end at sides of 110 and 88.
    const float w = static_cast<float>(Trunc(22.0f * scale));
    const float cx = static_cast<float>(ax + 10) + w / 2.0f;
    const float cy = static_cast<float>(ay + 10) + w / 2.0f;
    const float p = r.pulsePhase;
    // Opaque for the first half of the period, then fading to 0 at its end: phase 0.375 gives 127.
    const std::int32_t alpha = p < 0.25f ? 255 : Trunc((1.0f - 4.0f * (p - 0.25f)) * 255.0f);
    zuno::CDX9TexContext* pack = GetBattleHud().packs[1];
    const float sides[2] = {10.0f * p * w, 8.0f * p * w};
    for (std::int32_t i = 0; i < 2 && pack != nullptr; ++i) {
        const std::uint32_t colour = (kRingColours[i] & 0xFFFFFFu) | static_cast<std::uint32_t>(alpha) << 24;
        const S2DBox box = {Trunc(cx - sides[i] / 2.0f), Trunc(cy - sides[i] / 2.0f), Trunc(sides[i]),
                            Trunc(sides[i])};
        DrawSpriteInRect(pack, box, {0, 0, 44, 44}, &colour, kRingLayer, kRingTexture, 1);
    }
    const CTextureSet& common = GetUiAtlas();
    const std::uint32_t white = White(255);
    DrawSpriteInRect(common.texture, {ax - Trunc(-3.2f * scale), ay - Trunc(-3.2f * scale), 32, 32},
                     Source(common, kBadgeEntry), &white, kLayer, 0, 1);
}

void CHudPartyPanel::DrawStack(const SFrame& r) const {
    const bool split = IsHudSplitScreen();
    const std::int32_t missing = std::max(3 - static_cast<std::int32_t>(r.count), 0);
    // The strip behind the list is shortened for each member missing from three. On a full screen
    // three members give 114, two give 66 and one gives 18.
    const std::int32_t height = (split ? 124 : 178) - 64 - (split ? 16 : 48) * missing;
    if (height <= 0) return;
    const CTextureSet& hud = GetUiSetB();
    const std::uint32_t colours[4] = {White(255), White(255), White(0), White(0)};
    const std::uint32_t top[4] = {White(0), White(0), White(255), White(255)};
    // The end strips and the body add up to the height: 114 gives 16 + 82 + 16. Taking at most a
    // quarter for each end leaves a body even on short strips.
    const std::int32_t fade = std::min(height / 4, 16);
    const S2DBox source = Source(hud, kStackEntry);
    DrawGradientSpriteInRect(hud.texture, {x, y + 32, 48, fade}, source, top, kLayer, 1);
    const std::uint32_t white = White(255);
    DrawSpriteInRect(hud.texture, {x, y + 32 + fade, 48, height - 2 * fade}, source, &white, kLayer, 0, 1);
    DrawGradientSpriteInRect(hud.texture, {x, y + 32 + height - fade, 48, fade}, source, colours, kLayer, 1);
}

// Draw has already checked that the index is below the count. An unknown row leaves the text
// empty, and the plate is still drawn at its smallest width.
void CHudPartyPanel::DrawPopup(const SFrame& r) const {
    const std::int32_t row = r.rows[r.index];
    const CParamDatabase* db = GetParamDatabase();
    const char* text = "";
    if (db != nullptr && row >= 0 && row < kNoRow && static_cast<std::size_t>(row) < std::size(db->characterRows) &&
        r.iconKind >= 0)
        text = GetCharacterNameText(db->characterRows[row].entryRow, static_cast<std::uint32_t>(r.iconKind), 0);
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, nullptr);
    // Leaves 24 on each side of the text, within limits: a text 200 wide gets the minimum of 288,
    // 300 gets 348 and 400 gets the maximum of 360.
    const std::int32_t plate = std::clamp(width + 48, 288, 360);
    DrawHudEntry(kPopupEntry, {x + 38, y + 35, plate, 48}, White(255));
    DrawText(x + 38 + 24, y + 35 + 12, text, nullptr);
    if (r.iconValue != 0) DrawHudEntry(kPopupExtraEntry, {x + 120, y + 78, 208, 32}, White(255));
}

void CHudPartyPanel::DrawLevelPlate(const SFrame& r, std::int32_t entry, std::int32_t cx, std::int32_t cy,
                                    float s, std::int32_t alpha) const {
    const std::int32_t level = std::clamp(r.level[entry], 0, kTopLevel);
    const std::int32_t plate = kPlateByLevel[level];
    DrawHudEntry(kPlateEntries[plate],
                 {cx + Trunc(62.0f * s), cy - Trunc(2.0f * s), Trunc(static_cast<float>(kPlateWidths[plate]) * s),
                  Trunc(48.0f * s)},
                 White(alpha));
    const std::int32_t label = kLabelByLevel[level];
    const S2DBox box = {cx + Trunc(88.0f * s), cy + Trunc(13.0f * s),
                        Trunc(static_cast<float>(kLabelWidths[label]) * s), Trunc(32.0f * s)};
    DrawHudEntry(kLabelEntry + label, box, White(alpha));
    // On a level-up a copy of the label at three times the size fades out over the second that
    // levelUpTimer runs.
    if (r.levelUpFlag != 0)
        DrawHudEntry(kLabelEntry + label, Enlarged(box, 3.0f),
                     White(Trunc(static_cast<float>(alpha) * (1.0f - r.levelUpTimer))));
}

// Draws one list place; k is the place and entry the member shown there. Place 0 alone carries the
// gauges, the highlight and the level-up effects. unslidY is the place's resting height, which
// keeps the highlight still while the card slides.
void CHudPartyPanel::DrawCard(const SFrame& r, std::int32_t k, std::int32_t entry, std::int32_t cx,
                              std::int32_t cy, std::int32_t unslidY, float s, std::int32_t alpha,
                              std::int32_t slot) const {
    const S2DBox frame = {cx, cy, Trunc(96.0f * s), Trunc(48.0f * s)};
    if (k == 0) {
        if (r.locked != 0) {
            if (bar != nullptr) bar->Draw(slot);
        } else {
            if (arc != nullptr) arc->Draw(slot);
            DrawLevelPlate(r, entry, cx, cy, s, alpha);
            if (r.levelUpFlag != 0) {
                const float c = std::clamp(r.levelUpTimer, 0.0f, 1.0f);
                // Over one second the flare grows from 32 to 96 and makes one full turn, while its
                // alpha climbs to 255 at the midpoint and falls back to 0.
                const float side = 64.0f * (c + 0.5f);
                const float a = c < 0.5f ? 510.0f * c : 510.0f * (1.0f - c);
                const std::uint32_t colour = White(Trunc(a));
                zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
                if (device != nullptr) {
                    // Sprites queued so far must go out before the blend state changes, or they
                    // would be drawn additively. The flush after the flare does the same for the
                    // flare before normal blending returns.
                    Flush2DCommands(device);
                    device->SetBlendState(kAdditiveBlend);
                }
                const CTextureSet& hud = GetUiSetB();
                DrawSpriteRotated(hud.texture,
                                  {Trunc(static_cast<float>(cx + 104) - side / 2.0f),
                                   Trunc(static_cast<float>(cy + 26) - side / 2.0f), Trunc(side), Trunc(side)},
                                  2.0f * kMathPi * c, Source(hud, kFlareEntry), &colour, kLayer, 0, 1);
                if (device != nullptr) {
                    Flush2DCommands(device);
                    device->SetBlendState(kNormalBlend);
                }
            }
        }
    }
    DrawHudEntry(kCardEntry, frame, White(alpha));
    if (k == 0 && r.active != 0) {
        // One pulse every 750 ms, brightest at 375 ms.
        const auto pulse = std::fabs(std::sin(kMathPi * static_cast<float>(ClockMs() % 750) / 750.0f));
        DrawHudEntry(kHighlightEntry, {cx, unslidY, frame.width, frame.height}, White(Trunc(pulse * 255.0f)));
    }
    zuno::CDX9TexContext* icon = GetUiResourceSet(kCharacterIconSet).GetItem(r.portrait[entry]);
    // Without a portrait the bonus and player marks below are left out too; the card and gauges
    // are already drawn.
    if (icon == nullptr) return;
    // While calls aren't allowed, members other than the chosen partner are dimmed, so the player
    // can browse them but sees they can't be called.
    const bool grey = r.callAllowed == 0 && entry != r.current;
    const std::uint32_t tint = grey ? 0x7F7F7Fu : 0xFFFFFFu;
    const std::uint32_t colour = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24 | tint;
    const S2DBox iconBox = {cx + 8, cy + 8, Trunc(80.0f * s), Trunc(32.0f * s)};
    DrawSpriteInRect(icon, iconBox, {0, 0, 80, 32}, &colour, kLayer, 0, 1);
    if (k == 0 && r.levelUpFlag != 0) {
        const std::uint32_t flash =
            static_cast<std::uint32_t>(std::clamp(Trunc(static_cast<float>(alpha) * (1.0f - r.levelUpTimer)), 0, 255))
                << 24 |
            tint;
        DrawSpriteInRect(icon, Enlarged(iconBox, 1.5f), {0, 0, 80, 32}, &flash, kLayer, 0, 1);
    }
    if (r.bonus[entry] != 0)
        DrawHudEntry(kBonusEntry, {cx + Trunc(70.0f * s), cy - Trunc(8.0f * s), Trunc(32.0f * s), Trunc(32.0f * s)},
                     White(alpha));
    if (r.playerFlag[entry] != 0) {
        const float g = k == 0 ? r.glow / kGlowTop : 1.0f;
        if (g > 0.0f) {
            // The mark shrinks onto its place about a fixed centre as the glow rises. At scale 1
            // and g = 0.5 the side is 72 and the corner moves back by 18; at g = 1 the side is 36
            // with no shift.
            const std::int32_t f = Trunc(36.0f * (1.0f - g) * s);
            const std::int32_t side = Trunc(36.0f * s) + Trunc(72.0f * (1.0f - g) * s);
            DrawHudEntry(kPlayerRingEntry, {cx - f, cy + 19 - f, side, side},
                         White(Trunc(static_cast<float>(alpha) * g)));
        }
    }
}

void CHudPartyPanel::Draw(std::int32_t slot) {
    const SFrame* record = FrameAt(slot);
    // Covers an empty list and a missing partner. The code below depends on it: it divides by the
    // count and indexes the arrays.
    if (record == nullptr || record->index >= record->count) return;
    const SFrame& r = *record;
    if (r.status != 0 && r.leader != 0 && r.locked == 0) DrawReadyRing(r);
    if (r.active != 0) DrawStack(r);
    if (r.active == 0 && r.iconFlag != 0) DrawPopup(r);
    const std::int32_t count = r.count;
    std::int32_t i = r.index;
    // The index has already moved to the new member, so a slide draws the list as it was before
    // the step. After a step down from 0 to 1, place 0 still shows member 0, moving up to 20
    // upwards and fading out.
    if (r.slideDirection == 1) i = r.index + 1;
    if (r.slideDirection == 2) i = r.index - 1;
    std::int32_t offset = 0;
    std::int32_t alpha = 255;
    if (r.slideDirection != 0) {
        const float t = r.slideTimer / kSlideSeconds;
        alpha = Trunc((1.0f - t) * 255.0f);
        offset = Trunc(20.0f * t) * (r.slideDirection == 2 ? -1 : 1);
    }
    const bool split = IsHudSplitScreen();
    const std::int32_t cardY[3] = {y - 9, y + (split ? 58 : 66), y + (split ? 94 : 118)};
    const float cardScale[3] = {1.0f, 0.7f, 0.7f};
    for (std::int32_t k = 0; k < 3; ++k) {
        // The lower places appear only while the player chooses, and only if there are enough
        // members, so nobody is shown twice.
        if (k > 0 && (r.active == 0 || count <= k)) continue;
        // The start can be -1 or equal to the count during a slide, and a remainder in C++ keeps
        // the sign. With 3 members, -1 gives -1 + 3 = 2, and 3 gives 0.
        const std::int32_t entry = ((i + k) % count + count) % count;
        DrawCard(r, k, entry, x - 23, cardY[k] + offset, cardY[k], cardScale[k], alpha, slot);
    }
    if (count > 1 && r.locked == 0) {
        const float phase = static_cast<float>(ClockMs() % 500) / 1000.0f;
        // The arrows move apart by up to 4 and back every 500 ms, peaking at 250 ms. They are
        // hidden when there is nobody to switch to or the stock is locked.
        const std::int32_t b = Trunc(4.0f * std::fabs(std::sin(2.0f * kMathPi * phase)));
        DrawHudEntry(kArrowUpEntry, {x + 11, y - 24 - b, 24, 24}, White(255));
        DrawHudEntry(kArrowDownEntry, {x + 11, y + 32 + b, 24, 24}, White(255));
    }
}
