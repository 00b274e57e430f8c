/*
 * Runs the battle HUD's character cut-ins, one at a time per record. Update first compares the
 * roster's party with the copy kept from the last update and queues joins and leaves, then either
 * moves the oldest request into an idle record or advances the running record's time. Draw changes
 * no state: it works out place, size, tint and opacity from the record's kind and time.
 * EnqueueCutIn feeds the same queue from outside. Init has to run before the first Update, since a
 * zeroed request has kind 0 and would count as a waiting cut-in.
 */
#include "ui/battle/hud_cut_in_widget.h"

#include <algorithm>
#include <iterator>

#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/param_database.h"
#include "game/roster/battle_roster.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/hud_party_panel.h"
#include "ui/resources/ui_resource_set.h"

namespace {

using SRecord = CHudCutInWidget::SRecord;
using SRequest = CHudCutInWidget::SRequest;

// A free queue entry is known by its kind alone; the other two fields are filler.
constexpr SRequest kEmptyRequest = {CHudCutInWidget::kIdle, CHudCutInWidget::kNoEntryRow, 0};
// Sits behind the five real entries. Its kind is not kIdle, so it never reads as free, and neither
// Enqueue nor the shift in Update writes to it.
constexpr SRequest kStopRequest = {0, CHudCutInWidget::kNoEntryRow, 0};

// The battle portraits; item 81 is the backdrop behind every portrait.
constexpr std::int32_t kPortraitSet = 10;
constexpr std::uint32_t kBackdropItem = 81;
constexpr std::int32_t kPortraitTexels = 256;
constexpr std::int32_t kFrameEntry = 156;
constexpr std::int32_t kTop = 237;
constexpr std::int32_t kSize = 256;
// Entering, the portrait slides in from this far to the left.
constexpr float kSlideIn = 128.0f;
constexpr std::int32_t kLayer = 5;

// Kind 2 rises away, kind 3 sinks.
constexpr float kJoinedDriftX = 20.0f;
constexpr float kJoinedRise = 100.0f;
constexpr float kLeftSink = 100.0f;
constexpr std::int32_t kLeftGrey = 127;

constexpr std::int32_t kBubbleEntry = 141;
constexpr S2DBox kBubbleBox = {202, 249, 288, 48};
constexpr std::int32_t kPlateEntry = 123;
constexpr S2DBox kPlateBox = {157, 438, 176, 32};
constexpr std::int32_t kJoinedMarker = 144;
constexpr std::int32_t kLeftMarker = 145;
constexpr S2DBox kMarkerBox = {113, 424, 80, 32};
// Equals the 0.2 seconds that kind 1 takes to fade, 3.8 to 4.0, so badge and portrait vanish
// together.
constexpr float kBadgeFade = 0.2f;

// Packs alpha and one grey level into ARGB, clamping both first so that neither spills into
// another channel. Colour(127, 255) gives 0xFF7F7F7F.
std::uint32_t Colour(std::int32_t grey, std::int32_t alpha) {
    const auto g = static_cast<std::uint32_t>(std::clamp(grey, 0, 255));
    return static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24 | g << 16 | g << 8 | g;
}

std::int32_t ToByte(float value) {
    return std::clamp(static_cast<std::int32_t>(value), 0, 255);
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// Cuts the sprite into three columns at its full height, starting at 0, left and left + middle.
// The name plate's 32, 16 and 32 start at 0, 32 and 64.
void DrawSliced(std::int32_t entry, const S2DBox& box, std::int32_t left, std::int32_t middle,
                std::int32_t right, std::uint32_t colour) {
    const CTextureSet& hud = GetUiSetB();
    const S2DBox source = Source(hud, entry);
    const SSliceSegments slices = {
        {{0, left, source.height}, {left, middle, source.height}, {left + middle, right, source.height}}};
    DrawStretchedSprite(box, hud.texture, source, slices, &colour, kLayer, 0);
}

// The party member's character row (0..73; 74 = none) by its entry id.
std::int32_t CharacterRowOf(const CBattleRoster::SPartyMember& member) {
    return PartyMemberCharacterRow(member.entryId);
}

// The entry row a character row's cut-ins show.
std::int32_t EntryRowOf(std::int32_t characterRow) {
    const CParamDatabase* db = GetParamDatabase();
    // Without the database, or for a row outside its table, the answer is the no-entry row. The
    // cap below turns larger table values into it too.
    if (db == nullptr || characterRow < 0 ||
        static_cast<std::size_t>(characterRow) >= std::size(db->characterRows))
        return CHudCutInWidget::kNoEntryRow;
    return std::min<std::int32_t>(db->characterRows[characterRow].entryRow, CHudCutInWidget::kNoEntryRow);
}

// Reads exactly kPartySize elements, so rows must point at a full party array with its unused
// places filled.
bool Contains(const std::int32_t* rows, std::int32_t row) {
    return std::find(rows, rows + CHudCutInWidget::kPartySize, row) != rows + CHudCutInWidget::kPartySize;
}

}  // namespace

CHudCutInWidget::~CHudCutInWidget() {
    FreeUiMemory(ring);
}

float CHudCutInWidget::EndTime(std::int32_t kind) {
    return kind <= kKindObjective ? 4.0f : 3.0f;
}

// Together with EndTime this sets the length of the fade: 0.2 seconds for kinds 0 and 1, 0.4 for a
// join and 0.8 for a leave. The start must stay below the end, because Draw divides by the
// difference.
float CHudCutInWidget::FadeOutStart(std::int32_t kind) {
    if (kind <= kKindObjective) return 3.8f;
    return kind == kKindJoined ? 2.6f : 2.2f;
}

int CHudCutInWidget::Init(std::int32_t slots, std::int32_t owner) {
    player = owner;
    // A repeated call keeps the ring it already has, with its old slot count, and only resets the
    // contents.
    if (ring == nullptr && slots > 0) {
        ring = AllocRing<SRecord>(slots);
        if (ring != nullptr) slotCount = slots;
    }
    for (std::int32_t i = 0; i < slotCount; ++i) ring[i] = {kIdle, kNoEntryRow, 0, 0.0f};
    // The member initialisers leave zeros, which mean kind 0 and character row 0, so the free and
    // none markers have to be written here.
    std::fill(std::begin(queue), std::end(queue), kEmptyRequest);
    queue[kQueueLength] = kStopRequest;
    std::fill(std::begin(partyRows), std::end(partyRows), kNoCharacterRow);
    std::fill(std::begin(partyPortraits), std::end(partyPortraits), 0);
    // While unarmed, Update only records the party, so the members present at the start get no
    // join cut-ins.
    armed = 0;
    return 1;
}

void CHudCutInWidget::Release() {
    FreeUiMemory(ring);
    // Cleared so that the destructor does not free the same block again and a later Init allocates
    // a new one.
    ring = nullptr;
    slotCount = 0;
}

const SRecord* CHudCutInWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

// Update shifts the waiting requests down, so they stay packed at the front and the first free
// entry is also the tail. That keeps the order of arrival.
void CHudCutInWidget::Enqueue(std::int32_t kind, std::int32_t entryRow, std::int32_t portrait) {
    for (std::int32_t i = 0; i < kQueueLength; ++i) {
        if (queue[i].kind != kIdle) continue;
        queue[i] = {kind, entryRow, portrait};
        return;
    }
}

// Compares by character row and not by position, so a reordered party queues nothing. Rows 3 and 7
// followed by 7 and 9 queue a join for 9, then a leave for 3. Without a roster the party counts as
// empty, which once armed queues leaves for the known members.
void CHudCutInWidget::QueuePartyChanges() {
    std::int32_t rows[kPartySize];
    std::int32_t portraits[kPartySize];
    std::fill(std::begin(rows), std::end(rows), kNoCharacterRow);
    std::fill(std::begin(portraits), std::end(portraits), 0);
    if (const CBattleRoster* roster = GetBattleRoster()) {
        const std::int32_t count = std::clamp(roster->partyCount, 0, kPartySize);
        for (std::int32_t i = 0; i < count; ++i) {
            rows[i] = CharacterRowOf(roster->party[i]);
            portraits[i] = roster->party[i].portrait;
        }
    }
    if (armed != 0 && !IsHudSplitScreen()) {
        for (std::int32_t i = 0; i < kPartySize; ++i) {
            if (rows[i] != kNoCharacterRow && !Contains(partyRows, rows[i]))
                Enqueue(kKindJoined, EntryRowOf(rows[i]), portraits[i]);
        }
        for (std::int32_t i = 0; i < kPartySize; ++i) {
            // The member is gone from the roster by now, so the portrait has to come from the copy
            // made in the last update.
            if (partyRows[i] != kNoCharacterRow && !Contains(rows, partyRows[i]))
                Enqueue(kKindLeft, EntryRowOf(partyRows[i]), partyPortraits[i]);
        }
    }
    // Copied even when unarmed or in split screen, so changes from those times are not announced
    // later.
    std::copy(std::begin(rows), std::end(rows), partyRows);
    std::copy(std::begin(portraits), std::end(portraits), partyPortraits);
}

void CHudCutInWidget::Update(float dt, std::int32_t slot) {
    SRecord* r = CarryOver(ring, slotCount, slot);
    if (r == nullptr) return;
    QueuePartyChanges();
    if (r->kind == kIdle) {
        if (queue[0].kind != kIdle) {
            *r = {queue[0].kind, queue[0].entryRow, queue[0].portrait, 0.0f};
            // The ranges overlap, which std::copy allows because the destination begins before the
            // source. The range ends ahead of the stop entry.
            std::copy(std::begin(queue) + 1, std::begin(queue) + kQueueLength, std::begin(queue));
            queue[kQueueLength - 1] = kEmptyRequest;
        }
    } else {
        r->time += dt;
        // The next request starts in the following update at the earliest. The test is strict, so
        // a kind 1 cut-in at exactly 4.0 seconds still runs.
        if (r->time > EndTime(r->kind)) *r = {kIdle, r->entryRow, r->portrait, 0.0f};
    }
    if (r->kind != kIdle) {
        // The party panel keeps its popups back while a cut-in covers it.
        if (auto* panel = static_cast<CHudPartyPanel*>(GetBattleHud().slots[kHudPartyPanel]))
            panel->cutInRunning = 1;
    }
    // Arms after the party comparison above, so the party seen in the first update that is not
    // frozen is still only recorded. Within this class only Init disarms it again.
    const CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver == nullptr || driver->stepFrozen == 0) armed = 1;
}

void CHudCutInWidget::DrawPortrait(const SRecord& r, float left, float top, float size, std::int32_t grey,
                                   std::int32_t alpha) const {
    const std::uint32_t colour = Colour(grey, alpha);
    const S2DBox box = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                        static_cast<std::int32_t>(size), static_cast<std::int32_t>(size)};
    const CUiResourceSet& portraits = GetUiResourceSet(kPortraitSet);
    const S2DBox whole = {0, 0, kPortraitTexels, kPortraitTexels};
    // Backdrop, portrait and frame go out in this order with one box and one colour, so they move,
    // tint and fade as a single picture. A negative portrait leaves just the backdrop and the
    // frame.
    DrawSpriteInRect(portraits.GetItem(kBackdropItem), box, whole, &colour, kLayer, 0, 1);
    if (r.portrait >= 0)
        DrawSpriteInRect(portraits.GetItem(static_cast<std::uint32_t>(r.portrait)), box, whole, &colour,
                         kLayer, 0, 1);
    const CTextureSet& hud = GetUiSetB();
    DrawSpriteInRect(hud.texture, box, Source(hud, kFrameEntry), &colour, kLayer, 0, 1);
}

void CHudCutInWidget::DrawSpeechBubble(std::int32_t alpha) const {
    DrawSliced(kBubbleEntry, kBubbleBox, 31, 16, 32, Colour(255, alpha));
}

void CHudCutInWidget::DrawNamePlate(const SRecord& r, std::int32_t alpha) const {
    DrawSliced(kPlateEntry, kPlateBox, 32, 16, 32, Colour(255, alpha));
    const CTextureSet& hud = GetUiSetB();
    const std::uint32_t colour = Colour(255, alpha);
    DrawSpriteInRect(hud.texture, kMarkerBox,
                     Source(hud, r.kind == kKindJoined ? kJoinedMarker : kLeftMarker), &colour, kLayer, 0, 1);
}

void CHudCutInWidget::Draw(std::int32_t slot) {
    const SRecord* r = RecordAt(slot);
    if (r == nullptr || r->kind == kIdle) return;
    const float t = r->time;
    const float fadeStart = FadeOutStart(r->kind);
    const float end = EndTime(r->kind);
    float left = 0.0f;
    float top = static_cast<float>(kTop);
    float size = static_cast<float>(kSize);
    std::int32_t grey = 255;
    std::int32_t alpha = 255;
    bool held = false;
    // At 0.1 seconds c is 0.5, so alpha is 127 and the left edge is at -64. A leaving member
    // darkens meanwhile from 255 to about the held grey.
    if (t < kFadeInEnd) {
        const float c = t / kFadeInEnd;
        alpha = ToByte(c * 255.0f);
        left = -kSlideIn * (1.0f - c);
        if (r->kind == kKindLeft) grey = ToByte(255.0f - 127.0f * c);
    } else if (t > fadeStart) {
        // Runs from 0 to 1 over the fade. A join at 2.8 seconds has g near 0.5: alpha about 127,
        // moved about 10 right and 50 up, at about 192 of its 256 size.
        const float g = std::min((t - fadeStart) / (end - fadeStart), 1.0f);
        alpha = ToByte((1.0f - g) * 255.0f);
        if (r->kind <= kKindObjective) {
            left = -kSlideIn * g;
        } else if (r->kind == kKindJoined) {
            left = kJoinedDriftX * g;
            top -= kJoinedRise * g;
            size *= 1.0f - 0.5f * g;
        } else {
            top += kLeftSink * g;
        }
        if (r->kind == kKindLeft) grey = kLeftGrey;
    } else {
        // Only this middle phase shows the bubble or the name plate, so they appear and vanish at
        // once instead of fading.
        held = true;
        if (r->kind == kKindLeft) grey = kLeftGrey;
    }
    DrawPortrait(*r, left, top, size, grey, alpha);
    if (held && r->kind <= kKindObjective) DrawSpeechBubble(alpha);
    if (held && r->kind >= kKindJoined) DrawNamePlate(*r, alpha);
    // The badge runs on the cut-in's own time through all three phases. The 1 passed as plain
    // leaves out the badge's plate, so only its icon shows, settling at 180, 292.
    if (r->kind == kKindObjective) {
        const float badgeAlpha =
            t > fadeStart ? 255.0f * std::max(1.0f - (t - fadeStart) / kBadgeFade, 0.0f) : 255.0f;
        DrawPopInBadge({t, 1}, 0, badgeAlpha, 0, kTop);
    }
}

void EnqueueCutIn(std::int32_t kind, std::int32_t entryRow, std::int32_t portrait) {
    // Enqueue itself does not look at split screen, so the test has to stand here as it does in
    // QueuePartyChanges.
    if (IsHudSplitScreen()) return;
    if (auto* queue = static_cast<CHudCutInWidget*>(GetBattleHud().cutInQueue))
        queue->Enqueue(kind, entryRow, portrait);
}
