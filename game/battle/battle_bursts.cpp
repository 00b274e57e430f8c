// The screen bursts: the 2D effects a player's landed attacks pop near the middle of the player's screen,
// springing out from the centre, in a scattered fan for the variant form.
#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/display_quality.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_instance.h"
#include "draw2d/command_buffer_2d.h"

namespace {

using Layout = STable30Layout;

constexpr std::uint8_t kLastCode = 27;
// A burst code packs kind * 2 + variant, so the 14 kinds cover codes 0 to 27. Code 4 is kind 2 in
// plain form, effect 178; code 5 is the same kind as a variant, 179 for the first burst and 180
// for those that follow.
constexpr std::int32_t kKinds = 14;
// Effect ids by kind: the plain form, the first of a variant set and its repeats.
constexpr std::int32_t kPlainEffects[kKinds] = {172, 175, 178, 181, 184, 187, 190,
                                                193, 194, 195, 196, 198, 197, 199};
constexpr std::int32_t kFirstVariantEffects[kKinds] = {173, 176, 179, 182, 185, 188, 191,
                                                       173, 173, 173, 173, 173, 173, 173};
constexpr std::int32_t kRepeatedVariantEffects[kKinds] = {174, 177, 180, 183, 186, 189, 192,
                                                          174, 174, 174, 174, 174, 174, 174};
constexpr std::int32_t kEffectGroup = 1;
constexpr std::int32_t kBurstKind = 8;
// Effect flags: live, pending start; second word: screen-space display bits.
constexpr std::uint32_t kEffectLive = 0x1;
constexpr std::uint32_t kEffectStartPending = 0x4000;
constexpr std::uint32_t kEffectScreenBits = 0x42;
constexpr float kNoCooldown = 9999.0f;
constexpr float kFramesPerSecond = 60.0f;
// The fan: 44 units between positions, the ellipse's half-widths 220 and 200, its centre 84 above the
// screen's; bursts spring out from 276 down.
constexpr float kFanStep = 44.0f;
constexpr float kFanLeft = 198.0f;
constexpr float kHalfWidth = 220.0f;
constexpr float kHalfHeight = 200.0f;
constexpr float kScreenCentreX = 640.0f;
constexpr float kScreenCentreY = 360.0f;
constexpr float kFanLift = 84.0f;
constexpr float kSpringCentreY = 276.0f;
constexpr float kBurstDepth = -64.0f;
constexpr float kOvershoot = 1.2f;
constexpr float kGrowShare = 0.6f;

// (r >> 16) of a fresh GameRandom draw.
std::uint32_t DrawRandom() {
    return StepRandom() >> 16;
}

const CGameSystemManager::SBurstTuning& Tuning() {
    static const CGameSystemManager::SBurstTuning defaults;
    const CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? system->burstTuning : defaults;
}

void StopBurstEffect(SBurstEntry& entry) {
    if (entry.effect != nullptr) entry.effect->RequestStop();
    entry.effect = nullptr;
}

void SetScreenTransform(CEffectInstance& effect, float scale, float x, float y, float depth) {
    zuno::S_MATRIX44 placement = {};
    placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = scale;
    placement.m[3][3] = 1.0f;
    placement.m[3][0] = x;
    placement.m[3][1] = y;
    placement.m[3][2] = depth;
    effect.localMatrix = placement;
}

}  // namespace

void BurstBag::Refill() {
    count = kPositions;
    for (std::uint8_t i = 0; i < kPositions; ++i) positions[i] = i;
}

// Draws without putting back: with 0, 1, 2, 3 left and index 1 drawn, 1 is returned and 0, 2, 3
// close up, so no position repeats before the next Refill. An empty bag answers 0.
std::int32_t BurstBag::Draw() {
    if (count == 0) return 0;
    if (count == 1) {
        count = 0;
        return positions[0];
    }
    const std::uint32_t index = DrawRandom() % count;
    const std::int32_t position = positions[index];
    std::copy(positions + index + 1, positions + count, positions + index);
    --count;
    return position;
}

void CBattleManager::ClearBursts(std::int32_t player) {
    if (player < 0 || player >= kPlayers) return;
    SBurstBlock& block = burstBlocks[player];
    for (SBurstEntry& entry : block.entries) StopBurstEffect(entry);
    // Without a kind, the next variant code counts as a new set. lastAttackId may stay, since
    // ShowBurst looks at it only while entry 0 has an effect.
    block.kind = SBurstBlock::kNoKind;
}

void CBattleManager::ShowBurst(std::int32_t player, CAttackInstance* attack) {
    if (player < 0 || player >= kPlayers || attack == nullptr || !IsPlayerServed(player)) return;
    const std::uint8_t* row = attack->hitRow != nullptr ? attack->hitRow : attack->row;
    if (row == nullptr) return;
    const std::uint8_t code = row[Layout::kBurstCode];
    if (code > kLastCode) return;
    const std::int32_t kind = code / 2;
    const std::uint32_t variant = code & 1u;
    const bool cooling = attack->spare > 0.0f;
    SBurstBlock& block = burstBlocks[player];

    std::int32_t effectId = 0;
    if (variant == 0) {
        if ((block.entries[0].effect != nullptr && attack->attackId == block.lastAttackId) || cooling) return;
        ClearBursts(player);
        block.slot = 0;
        effectId = kPlainEffects[kind];
    } else if (code == block.kind) {
        if (cooling) return;
        // The same variant code again adds to the set: the next slot of the ring is taken, and the
        // burst shown there, if there is one, gives way.
        block.slot = static_cast<std::uint8_t>((block.slot + 1) % SBurstBlock::kEntries);
        SBurstEntry& reused = block.entries[block.slot];
        StopBurstEffect(reused);
        reused.time = 0.0f;
        effectId = kRepeatedVariantEffects[kind];
    } else {
        // Another variant code starts a new set whatever the cooldown says. The slot may stay
        // where it is, because ClearBursts has freed every entry.
        ClearBursts(player);
        block.side = static_cast<std::uint8_t>(DrawRandom() & 1u);
        block.bag.Refill();
        effectId = kFirstVariantEffects[kind];
    }

    SBurstEntry& entry = block.entries[block.slot];
    if (entry.effect == nullptr) {
        CEffectManager* effects = GetEffectManager();
        const std::int32_t kind = kBurstKind + (player == 1 && IsSplitScreenQuality() ? 1 : 0);
        if (effects != nullptr) entry.effect = effects->tables[0].SpawnEffect(effectId, kEffectGroup, kind);
    }
    // A failed spawn leaves before the cooldown and lastAttackId are written, so the same attack
    // can try again.
    if (entry.effect == nullptr) return;

    const CGameSystemManager::SBurstTuning& tuning = Tuning();
    float scale = tuning.scalePercent * 0.01f;
    if (row[Layout::kBurstLimitA] < 16 && row[Layout::kBurstLimitB] < 30)
        scale = std::min(scale, zuno::LoadU16(row + Layout::kBurstSize) / 40.0f);
    // Adds 0.50 to 0.75 at random, and 0.5 more for variants: with a scalePercent of 100 and no
    // size limit, a plain burst gets 1.5 to 1.75 and a variant 2.0 to 2.25.
    scale += static_cast<float>(DrawRandom() % 26) * 0.01f + 0.5f;
    if (variant != 0) scale += 0.5f;

    float t = 0.0f;
    if (variant != 0) {
        // side picks one of two interleaved rows, each with 88 units between positions: position 0
        // lies at -198 or -154, position 1 at -110 or -66. An emptied bag switches to the other
        // row.
        t = static_cast<float>(block.side + 2 * block.bag.Draw()) * kFanStep - kFanLeft;
        if (block.bag.count == 0) {
            block.side ^= 1;
            block.bag.Refill();
        }
    } else {
        t = static_cast<float>(DrawRandom() % 65535) * (2.0f * kHalfWidth) / 65536.0f - kHalfWidth;
    }
    // u is the height of the ellipse at t, and the max keeps the root's argument from going
    // negative. A t of -198 gives about 87.2, so y becomes 363.
    const float u = std::sqrt(std::max(0.0f, kHalfHeight * kHalfHeight -
                                                 t * t * kHalfHeight * kHalfHeight / (kHalfWidth * kHalfWidth)));
    // The scatter comes after u, so it moves a burst sideways only. j1 goes both ways and j2
    // outwards: t = -198 with j1 = 50 and j2 = 30 gives -278, so x is 362.
    if (variant != 0) {
        const auto j1 = static_cast<float>(static_cast<std::int32_t>(DrawRandom() % 240) - 120);
        const auto j2 = static_cast<float>(DrawRandom() % 120);
        t = t >= 0.0f ? t + j1 + j2 : t - j1 - j2;
    }
    entry.x = static_cast<std::int16_t>(t + kScreenCentreX);
    entry.y = static_cast<std::int16_t>(u - kFanLift + kScreenCentreY);
    entry.scale = scale;
    entry.time = 0.0f;
    SetScreenTransform(*entry.effect, tuning.baseScale * scale, entry.x, entry.y, 0.0f);
    entry.effect->flags |= kEffectLive | kEffectStartPending;
    entry.effect->hideBits = static_cast<std::uint16_t>(entry.effect->hideBits | kEffectScreenBits);
    PlaceBurst(entry, variant);

    block.lastAttackId = attack->attackId;
    block.kind = code;
    block.variant = variant;
    const float cooldown = zuno::LoadF32(row + Layout::kBurstCooldown);
    // While spare is above 0 the attack gets no plain burst and no repeat of the current variant;
    // a negative cooldown in the row becomes 9999.
    attack->spare = cooldown < 0.0f ? kNoCooldown : cooldown;
    if (variant != 0) {
        // Each new variant burst restarts the life of those already shown, so the set stays up
        // until no burst has joined it for lifeFrames.
        for (SBurstEntry& shown : block.entries)
            if (shown.effect != nullptr) shown.time = 0.0f;
    }
}

void CBattleManager::UpdateScreenBursts(float step) {
    const float life = Tuning().lifeFrames / kFramesPerSecond;
    for (SBurstBlock& block : burstBlocks) {
        bool left = false;
        for (SBurstEntry& entry : block.entries) {
            if (entry.effect == nullptr) continue;
            entry.time += step;
            PlaceBurst(entry, block.variant);
            if (entry.time >= life)
                StopBurstEffect(entry);
            else
                left = true;
        }
        // With its last burst gone the block forgets its code, so the same variant starts a new
        // set with its first effect.
        if (!left) block.kind = SBurstBlock::kNoKind;
    }
}

void CBattleManager::PlaceBurst(SBurstEntry& entry, std::uint32_t variant) {
    if (entry.effect == nullptr) return;
    const CGameSystemManager::SBurstTuning& tuning = Tuning();
    const float grow = tuning.growFrames / kFramesPerSecond;
    float size = 1.0f;
    float push = 1.0f;
    if (variant == 0 && entry.time <= grow) {
        // Plain bursts pop: over the first 60% of grow, size goes from 0 to 1 and push from 0 to
        // 1.2, then push settles back to 1. With growFrames 10, k is 0.1 s: at 0.05 s size is 0.5
        // and push 0.6. Variants skip this and stand at full size from the start.
        const float k = kGrowShare * grow;
        if (entry.time <= k) {
            size = std::min(k > 0.0f ? entry.time / k : 1.0f, 1.0f);
            push = size * kOvershoot;
        } else {
            push = kOvershoot - (kOvershoot - 1.0f) * std::min((entry.time - k) / (grow - k), 1.0f);
        }
    }
    const float scale = ((1.0f - tuning.baseScale) * size + tuning.baseScale) * entry.scale;
    const float x = entry.x;
    const float y = entry.y;
    const float h = x - kScreenCentreX;
    const float l = y - kSpringCentreY;
    const float m = std::sqrt(h * h + l * l);
    // A burst on the spring centre itself has no direction to spring in.
    const float outX = m > 0.0f ? tuning.pushOut * push * h / m : 0.0f;
    const float outY = m > 0.0f ? tuning.pushOut * push * l / m : 0.0f;
    const S2DBackBuffer screen = Get2DBackBuffer();
    const float width = screen.width;
    const float height = screen.height;
    // Design coordinates count from the top left with y down; the result is in back buffer pixels
    // from the middle with y up, hence the minus sign.
    SetScreenTransform(*entry.effect, scale, width / kDesignWidth * (outX + x) - width / 2.0f,
                       -(height / kDesignHeight * (outY + y) - height / 2.0f), kBurstDepth);
}
