// Variant selection: scoring every record of an axis against a request key, the setters of the current
// records and parameter block, and the two engine entry points that drive axes C and D.
#include "engine/render/shader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

namespace {

// Each selector walks the records of one axis, gives every one a distance from the request key
// where a lower score is a closer record, and hands the best index to SelectAndSet. That calls the
// axis setter only when the index is in range and not already current, and SetVariant then copies
// the record and flags the programs for rebuilding. SetSkinning and BindMaterial test the current
// record first and search only when it does not fit. The parameter block follows its own path: a
// current copy is paired with a working copy, and ResolveParameterBlock looks for an archive block
// that is compatible with the working one.
constexpr std::uint32_t kAxisA = 0;
constexpr std::uint32_t kAxisB = 1;
constexpr std::uint32_t kAxisC = 2;
constexpr std::uint32_t kAxisD = 3;
constexpr std::uint32_t kAxisE = 4;
constexpr std::uint32_t kAxisF = 5;
constexpr std::uint32_t kBlockIndex = 6;

// Reads the word as two's complement before widening, so 0xFFFFFFFF becomes -1 and later
// arithmetic in 64 bits cannot overflow.
std::int64_t Signed(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// Distance between the words as signed values: AbsDiff(0xFFFFFFFF, 1) is 2, not 4294967294.
std::int64_t AbsDiff(std::uint32_t a, std::uint32_t b) {
    const std::int64_t d = Signed(a) - Signed(b);
    return d < 0 ? -d : d;
}

// Unsigned difference of two words as a non-negative count.
std::int64_t UnsignedExcess(std::uint32_t larger, std::uint32_t smaller) {
    return static_cast<std::int64_t>(larger) - static_cast<std::int64_t>(smaller);
}

// Starting value for a search; the first record scored always beats it.
constexpr std::int64_t kNoScore = std::numeric_limits<std::int64_t>::max();

// The return value holds what the record gets wrong, while s collects surplus that the record can
// tolerate and serves to break ties. The key must hold eleven words, k[0] to k[10].
inline std::int64_t ScoreLight(const S_SHADER_LIGHT_RECORD& r, const std::uint32_t* k, std::int64_t* s) {
    const std::uint32_t kf = k[0] & 0x77FF;
    const std::uint32_t rf = r.flags;
    // The subtraction cannot borrow, because rf & kf is a subset of kf; the result is the
    // requested bits the record lacks.
    const std::uint32_t missing = kf - (rf & kf);
    // Bit 0x80 is the cheap one to lack and counts at face value, while the others are scaled.
    // Lacking 0x81 costs 128 + 1 * 65536 = 65664.
    std::int64_t p = (missing & 0x80u) + std::int64_t{missing & ~0x80u} * 65536;
    *s = (rf & ~kf) != 0 ? 1 : 0;
    // Too few lights cost 256 apiece. Too many cost 16 apiece unless flag bit j - 1 lets the
    // record take fewer than it has, when they only count in s. For a request of 2 against a
    // record of 4, that is 32 in p with the bit clear, or 2 in s with it set.
    for (int j = 1; j <= 4; ++j) {
        const std::uint32_t rj = r.lightCounts[j - 1];
        const std::uint32_t kj = k[j];
        if (rj < kj) {
            p += UnsignedExcess(kj, rj) * 256;
        } else if ((rf >> (j - 1) & 1u) == 0) {
            p += UnsignedExcess(rj, kj) * 16;
        } else {
            *s += UnsignedExcess(rj, kj);
        }
    }
    // With k[6] zero, the first state word is only a tie-break and the second is not compared at
    // all.
    if (k[6] == 0) {
        *s += AbsDiff(r.stateWords[0], 0);
    } else {
        // A record value of 5 accepts any nonzero k[6] except 4, so only then is the difference
        // waived; k[7] must still match.
        if (!(r.stateWords[0] == 5 && k[6] != 4)) p += AbsDiff(r.stateWords[0], k[6]);
        p += AbsDiff(r.stateWords[1], k[7]);
    }
    p += AbsDiff(k[5], r.renderMode) * 4096;
    const std::uint32_t r8 = r.shadowWord;
    const std::uint32_t k8 = k[8];
    // Without flag 0x100 the shadow word has to match exactly. With it, a larger record value can
    // be mere surplus: a record of 6 for a request of 3 adds 3 to s and nothing to p.
    if ((rf & 0x100) == 0) {
        p += AbsDiff(k8, r8);
    } else if (r8 >= 7 && k8 >= 7 && r8 != k8) {
        p += AbsDiff(k8, r8);
    } else if (r8 < k8 || ((k8 & 4) != 0 && r8 > 7)) {
        p += Signed(k8) - Signed(r8);
    } else {
        *s += AbsDiff(k8, r8);
    }
    // A zero shadow word in the key makes the shadow type and selector irrelevant, so they are
    // compared only otherwise.
    if (k8 != 0) {
        p += AbsDiff(k[9], r.shadowType) * 4096;
        // Selector 5 stands in for any requested selector but 2.
        if (!(r.selector == 5 && k[10] != 2)) p += AbsDiff(k[10], r.selector) * 256;
    }
    return p;
}

}  // namespace

// The second score is overwritten rather than added to, so the caller need not initialise it.
std::int64_t ScoreLightRecord(const S_SHADER_LIGHT_RECORD& record, const std::uint32_t* key,
                              std::int64_t* second) {
    return ScoreLight(record, key, second);
}

// The key is flags, skin code, matrix count and extra count, in that order. Zero means the record
// fits; the weights keep a mismatch of 0xC0 or of the presence of extras far above a small
// shortage of matrices.
std::int64_t ScoreSkinRecord(const S_SHADER_SKIN_RECORD& r, const std::uint32_t* k) {
    const std::uint32_t kf = k[0];
    const std::uint32_t rf = r.flags;
    const std::uint32_t kc = k[2];
    // The skin code alone implies code + 1 matrices, so the larger demand counts. The sum is done
    // in 64 bits so that a code of 0xFFFFFFFF does not wrap to zero.
    const std::uint64_t needed = std::max<std::uint64_t>(std::uint64_t{k[1]} + 1, kc);
    const std::uint32_t kw = k[3];
    std::int64_t p = std::int64_t{(kf & 0x1D) - (rf & kf & 0x1D)} * 65536;
    // Unless flag 4 is set, a record with matrices does not suit a request without them, or the
    // reverse. One against zero is nearly equivalent and costs 1; any other such pair costs 65536.
    if ((rf & 4) == 0 && ((r.matrixCount == 0) != (kc == 0))) {
        p += std::uint64_t{r.matrixCount} + kc == 1 ? 1 : 65536;
    }
    if ((kf & 0x20) == 0 && (rf & 0x20) != 0) p += 65536;
    if (((kf ^ rf) & 0xC0) != 0) p += 16777216;
    const std::uint64_t supported = std::max<std::uint64_t>(std::uint64_t{r.skinCode} + 1, r.matrixCount);
    if (needed > supported) p += static_cast<std::int64_t>(needed - supported) * 4096;
    // Flag 1 frees the record from matching the skin code itself; the shortage above is still
    // charged.
    if ((rf & 1) == 0) p += AbsDiff(r.skinCode, k[1]);
    // Surplus extras are free once some are requested, but having none against some is a severe
    // mismatch either way. For a request of 2, a record with 3 costs 0, with 1 costs 65536 and
    // with 0 costs 16777216.
    if (r.extraCount < kw) {
        p += r.extraCount == 0 ? 16777216 : UnsignedExcess(kw, r.extraCount) * 65536;
    } else if (kw == 0 && r.extraCount != 0) {
        p += 16777216;
    }
    return p;
}

namespace {

// Drops request bits that mean nothing without their companions, so they are not counted as
// missing: 0x80 needs 0x20, and 0x10 needs 0x20 or 0x40. Bit 0x200 brings in 8. For example, 0x290
// becomes 0x210, then 0x200, then 0x208.
std::uint32_t NormaliseTextureFlags(std::uint32_t kf) {
    kf = (kf & 0x20) != 0 ? kf & 0xFFF : kf & 0xF7F;
    if ((kf & 0x60) == 0) kf &= ~0x10u;
    if ((kf & 0x200) != 0) kf |= 8;
    return kf;
}

}  // namespace

// Only the key's flags are normalised; the record's are taken as stored. Costs under 16 are small
// deviations that SelectTextureVariant still reports as exact.
std::int64_t ScoreTextureRecord(const S_SHADER_TEXTURE_RECORD& r, const S_SHADER_TEXTURE_RECORD& key) {
    const std::uint32_t kf = NormaliseTextureFlags(key.flags);
    const std::uint32_t rf = r.flags;
    std::int64_t p = std::int64_t{kf - (rf & kf)} * 65536;
    // A record lacking requested bits can still serve a 0x40 request if it has all the other bits
    // plus 0x100, or failing that 0x20. The token costs of 1 and 2 replace the large one, and keep
    // a full match ahead of both.
    if (p != 0 && (kf & 0x40) != 0) {
        const std::uint32_t m = kf & ~0x40u;
        if ((rf & (m | 0x100)) == (m | 0x100)) {
            p = 1;
        } else if ((rf & (m | 0x20)) == (m | 0x20)) {
            p = 2;
        }
    }
    // Without flag 0x10 the record must agree on 0x20, and on 0x40 too unless it has 0x100. This
    // also charges bits the record has unasked, so the 0x20 substitute above stays cheap only on
    // records with 0x10.
    if ((rf & 0x10) == 0) p += std::int64_t{(rf ^ kf) & (0x20u | ((rf & 0x100) == 0 ? 0x40u : 0))} * 65536;
    const std::uint32_t kc = key.textureCount;
    const std::uint32_t rc = r.textureCount;
    // Flag 1 makes unused textures cheap, at 1 apiece instead of 16. For a request of 2, a record
    // of 4 costs 2 with the flag and 32 without; a record of 1 costs 16 either way.
    if ((rf & 1) == 0) {
        p += AbsDiff(kc, rc) * 16;
    } else if (rc < kc) {
        p += UnsignedExcess(kc, rc) * 16;
    } else {
        p += UnsignedExcess(rc, kc);
    }
    if (kc != 0 && rc != 0) {
        const std::uint16_t rs = r.pairs[0][1];
        const std::uint16_t ks = key.pairs[0][1];
        // A record with zero here cannot stand in for a nonzero request, whereas two different
        // nonzero values cost only 4, and nothing at all under flag 2 or 0x100.
        if (rs == 0) {
            if (ks != 0) p += 16;
        } else if ((rf & 0x102) == 0 && rs != ks) {
            p += 4;
        }
        if ((rf & 2) == 0 && kc > 1) {
            // The loop stops at eight pairs whatever count the key gives.
            const std::uint32_t last = std::min<std::uint32_t>(kc, 8);
            for (std::uint32_t t = 1; t < last; ++t) {
                p += (std::abs(r.pairs[t][0] - key.pairs[t][0]) + std::abs(r.pairs[t][1] - key.pairs[t][1])) *
                     16;
            }
        }
    }
    if ((kf & 0x20) != 0 && ((kf ^ rf) & 0x80) != 0) p += 1;
    return p;
}

// Returns the pick unchanged, even when nothing is set. Skipping the current index avoids flagging
// the programs for a rebuild that would change nothing.
S_VARIANT_PICK CShader::SelectAndSet(std::uint32_t axis, S_VARIANT_PICK pick) {
    if (pick.index >= 0 && archive != nullptr &&
        static_cast<std::uint32_t>(pick.index) < archive->AxisCount(axis) && pick.index != selected[axis]) {
        switch (axis) {
            case kAxisA:
                SetLightVariant(pick.index);
                break;
            case kAxisB:
                SetFeatureVariant(pick.index);
                break;
            case kAxisC:
                SetSkinningVariant(pick.index);
                break;
            case kAxisD:
                SetMaterialVariant(pick.index);
                break;
            case kAxisE:
                SetTextureVariant(pick.index);
                break;
            default:
                SetLevelVariant(pick.index);
                break;
        }
    }
    return pick;
}

S_VARIANT_PICK CShader::SelectLightVariant(const std::uint32_t* key) {
    S_VARIANT_PICK pick = {-1, false};
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kAxisA) : 0;
    std::int64_t bestP = kNoScore;
    std::int64_t bestS = kNoScore;
    // The table was checked to lie, aligned, inside the archive when it was read.
    const auto* records =
        count != 0 ? static_cast<const S_SHADER_LIGHT_RECORD*>(archive->AxisRecord(kAxisA, 0)) : nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t s = 0;
        const std::int64_t p = ScoreLight(records[i], key, &s);
        // A zero primary score does not end the search by itself: among such records a smaller
        // surplus is preferred and a tie keeps the earlier one. Only zero surplus stops the loop.
        if (p == 0) {
            if (!pick.exact || s < bestS) {
                pick = {static_cast<std::int32_t>(i), true};
                bestS = s;
            }
            bestP = 0;
            if (s == 0) break;
        } else if (p < bestP) {
            pick.index = static_cast<std::int32_t>(i);
            bestP = p;
        }
    }
    return SelectAndSet(kAxisA, pick);
}

S_VARIANT_PICK CShader::SelectFeatureVariant(const std::uint32_t* key) {
    S_VARIANT_PICK pick = {-1, false};
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kAxisB) : 0;
    std::int64_t best = kNoScore;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t r;
        std::memcpy(&r, archive->AxisRecord(kAxisB, i), sizeof(r));
        // Only the key is masked, so record bits outside the mask count as differences. The
        // distance is the XOR read as a number, not a count of bits: 0x0F is closer than 0x10.
        const std::uint32_t x = r ^ (key[0] & 0xF1FF1);
        if (x == 0) {
            pick = {static_cast<std::int32_t>(i), true};
            break;
        }
        if (Signed(x) < best) {
            best = Signed(x);
            pick.index = static_cast<std::int32_t>(i);
        }
    }
    return SelectAndSet(kAxisB, pick);
}

// Stops at the first record that scores zero; otherwise the lowest score wins, the earlier record
// on a tie, and exact stays false.
S_VARIANT_PICK CShader::SelectSkinningVariant(const std::uint32_t* key) {
    S_VARIANT_PICK pick = {-1, false};
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kAxisC) : 0;
    std::int64_t best = kNoScore;
    for (std::uint32_t i = 0; i < count; ++i) {
        S_SHADER_SKIN_RECORD r;
        std::memcpy(&r, archive->AxisRecord(kAxisC, i), sizeof(r));
        const std::int64_t p = ScoreSkinRecord(r, key);
        if (p == 0) {
            pick = {static_cast<std::int32_t>(i), true};
            break;
        }
        if (p < best) {
            best = p;
            pick.index = static_cast<std::int32_t>(i);
        }
    }
    return SelectAndSet(kAxisC, pick);
}

S_VARIANT_PICK CShader::SelectMaterialVariant(const std::uint32_t* key) {
    S_VARIANT_PICK pick = {-1, false};
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kAxisD) : 0;
    std::uint64_t best = ~std::uint64_t{0};
    const std::uint32_t kf = key[0];
    const std::uint32_t kw = key[1];
    for (std::uint32_t i = 0; i < count; ++i) {
        S_SHADER_MATERIAL_RECORD r;
        std::memcpy(&r, archive->AxisRecord(kAxisD, i), sizeof(r));
        // Missing low flag bits sit above the low 16 bits, where the relaxations below cannot
        // clear them.
        std::uint64_t d = std::uint64_t{(kf & 0xF) - (r.flags & kf & 0xF)} * 65536 + (r.featureWord ^ kw);
        if (d == 0) {
            pick = {static_cast<std::int32_t>(i), true};
            break;
        }
        std::uint64_t relaxations = 0;
        // Flag bit j lets the record have unrequested bits in nibble j. Clearing with the record's
        // own word removes just those; a bit that was requested but is absent stays in d. For
        // request 0x1 and record 0x3, d is 2: with flag bit 0 it clears and the score is 1,
        // without it the score is 8.
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint64_t group = std::uint64_t{0xF} << (4 * j);
            if ((r.flags >> j & 1u) != 0 && (d & group) != 0) {
                d &= ~(r.featureWord & group);
                if ((d & group) == 0) ++relaxations;
            }
        }
        // A record that fits through relaxations is also reported as exact.
        const bool compatible = d == 0;
        const std::uint64_t score = compatible ? relaxations : 4 * d + relaxations;
        if (score < best) {
            best = score;
            pick = {static_cast<std::int32_t>(i), compatible};
        }
    }
    return SelectAndSet(kAxisD, pick);
}

S_VARIANT_PICK CShader::SelectTextureVariant(const std::uint32_t* key) {
    S_VARIANT_PICK pick = {-1, false};
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kAxisE) : 0;
    S_SHADER_TEXTURE_RECORD k;
    // The key has the layout of a whole texture record, so the caller must supply that many bytes.
    std::memcpy(&k, key, sizeof(k));
    std::int64_t best = kNoScore;
    for (std::uint32_t i = 0; i < count; ++i) {
        S_SHADER_TEXTURE_RECORD r;
        std::memcpy(&r, archive->AxisRecord(kAxisE, i), sizeof(r));
        const std::int64_t p = ScoreTextureRecord(r, k);
        if (p == 0) {
            pick = {static_cast<std::int32_t>(i), true};
            best = 0;
            break;
        }
        if (p < best) {
            best = p;
            pick.index = static_cast<std::int32_t>(i);
        }
    }
    // One texture too few costs 16 and is therefore inexact, while a total such as 4 + 1 still
    // passes.
    if (pick.index >= 0) pick.exact = best < 16;
    return SelectAndSet(kAxisE, pick);
}

S_VARIANT_PICK CShader::SelectLevelVariant(const std::uint32_t* key) {
    S_VARIANT_PICK pick = {-1, false};
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kAxisF) : 0;
    // The first key word is read as signed bytes, of which the fourth is ignored. The weights rank
    // the levels in order: being off by 1 in the first costs 65536, being off by 2 and 3 in the
    // other two costs 515.
    std::int8_t k[4];
    std::memcpy(k, key, sizeof(k));
    std::int64_t best = kNoScore;
    for (std::uint32_t i = 0; i < count; ++i) {
        S_SHADER_LEVEL_RECORD r;
        std::memcpy(&r, archive->AxisRecord(kAxisF, i), sizeof(r));
        const std::int64_t p = std::abs(r.levels[0] - k[0]) * 65536 + std::abs(r.levels[1] - k[1]) * 256 +
                               std::abs(r.levels[2] - k[2]);
        if (p == 0) {
            pick = {static_cast<std::int32_t>(i), true};
            break;
        }
        if (p < best) {
            best = p;
            pick.index = static_cast<std::int32_t>(i);
        }
    }
    return SelectAndSet(kAxisF, pick);
}

// Does not check the index, so callers must pass one that exists on the axis. The record is copied
// before the sampler names are built so that they follow the new choice.
bool CShader::SetVariant(std::uint32_t axis, std::int32_t i) {
    selected[axis] = i;
    CopyRecord(axis, i);
    flags |= kFlagMakePrograms | kFlagCombinationChanged;
    // The light and texture records decide which samplers the programs name.
    if (axis == kAxisA || axis == kAxisE) BuildSamplerNames();
    return true;
}

bool CShader::SetLightVariant(std::int32_t i) {
    return SetVariant(kAxisA, i);
}

bool CShader::SetFeatureVariant(std::int32_t i) {
    return SetVariant(kAxisB, i);
}

bool CShader::SetSkinningVariant(std::int32_t i) {
    return SetVariant(kAxisC, i);
}

bool CShader::SetMaterialVariant(std::int32_t i) {
    return SetVariant(kAxisD, i);
}

bool CShader::SetTextureVariant(std::int32_t i) {
    return SetVariant(kAxisE, i);
}

bool CShader::SetLevelVariant(std::int32_t i) {
    return SetVariant(kAxisF, i);
}

// Fails before changing anything if there is no block to copy or nowhere to put it. On success the
// working copy is overwritten too, so pending edits in it are lost.
bool CShader::SelectParameterBlock(std::int32_t i) {
    const std::uint8_t* block = archive != nullptr ? archive->Block(static_cast<std::uint32_t>(i)) : nullptr;
    if (block == nullptr || currentBlock == nullptr) return false;
    const std::uint32_t size = archive->Header().blockSize;
    selected[kBlockIndex] = i;
    std::memcpy(currentBlock, block, size);
    std::memcpy(workingBlock, currentBlock, size);
    flags = (flags & ~kFlagBlockChanged) | kFlagMakePrograms | kFlagCombinationChanged;
    // Without the immediate flag, the flags just raised are left for a later refresh to act on.
    if ((flags & kFlagImmediateRefresh) != 0) RefreshCombination();
    return true;
}

// Asking for the block already selected succeeds without copying, which leaves the working block
// as it is.
bool CShader::RequestParameterBlock(std::uint32_t n) {
    if (archive == nullptr || n >= archive->Header().blockCount) return false;
    flags &= ~kFlagBlockChanged;
    if (selected[kBlockIndex] == static_cast<std::int32_t>(n)) return true;
    return SelectParameterBlock(static_cast<std::int32_t>(n));
}

// Keeps the current block if it is still compatible with the working one, else takes the first
// compatible block in the archive. With no archive or no current block there is nothing to
// resolve, and it returns true.
bool CShader::ResolveParameterBlock() {
    flags &= ~kFlagBlockChanged;
    if (archive == nullptr || currentBlock == nullptr) return true;
    const std::uint32_t count = archive->Header().blockCount;
    const std::int32_t current = selected[kBlockIndex];
    if (current >= 0 && static_cast<std::uint32_t>(current) < count &&
        IsParameterBlockCompatible(currentBlock, workingBlock)) {
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!IsParameterBlockCompatible(archive->Block(i), workingBlock)) continue;
        if (static_cast<std::int32_t>(i) != current) SelectParameterBlock(static_cast<std::int32_t>(i));
        return true;
    }
    // The handler runs while the working block still holds the unmatched values; only afterwards
    // are they replaced by the current block.
    OnNoMatchingBlock();
    std::memcpy(workingBlock, currentBlock, archive->Header().blockSize);
    return false;
}

// Returns false only when a search was needed and found no exact record; the state manager is
// updated even then.
bool CShader::SetSkinning(std::uint32_t skinCode, std::uint32_t matrixCount, std::uint32_t skinFlags,
                          std::uint32_t extraCount) {
    if ((presence & Present(kAxisC)) == 0) return true;
    bool exact = true;
    if ((presence & Several(kAxisC)) == 0) {
        // With a single record there is nothing to search, so the request is cut to what that
        // record holds.
        matrixCount = std::min(matrixCount, skinRecord.matrixCount);
    } else {
        const S_SHADER_SKIN_RECORD& r = skinRecord;
        // Mirrors the main penalties of ScoreSkinRecord, which spares the search when the current
        // record already serves.
        const bool misfits = ((r.flags & 4) == 0 && ((matrixCount == 0) != (r.matrixCount == 0))) ||
                             (r.matrixCount < matrixCount && matrixCount > 1) ||
                             (r.extraCount < extraCount || (r.extraCount != 0 && extraCount == 0)) ||
                             ((r.flags & 1) == 0 && r.skinCode != skinCode) ||
                             ((skinFlags & 0x20) == 0 && (r.flags & 0x20) != 0) ||
                             ((skinFlags ^ r.flags) & 0xC0) != 0;
        if (misfits) {
            // The mask leaves out the low flag bits, so no record is charged for lacking any of
            // 0x1D.
            const std::uint32_t key[4] = {skinFlags & 0xE0, skinCode, matrixCount, extraCount};
            const S_VARIANT_PICK pick = SelectSkinningVariant(key);
            if (!pick.exact) {
                exact = false;
                // The search has already made its pick current, so this clamps to the new record's
                // count.
                matrixCount = std::min(matrixCount, skinRecord.matrixCount);
            }
        }
    }
    // Tested after the clamps, so a count cut to zero also falls back to skin code + 1. Code 3
    // with no count gives 4 matrices, or 8 when flag 0x80 doubles them.
    const bool explicitCount = matrixCount != 0;
    std::uint32_t matrices = explicitCount ? matrixCount : skinCode + 1;
    if ((skinFlags & 0x80) != 0) matrices *= 2;
    if (stateManager != nullptr) {
        stateManager->SetSkinWeightCount(static_cast<std::int32_t>(std::min<std::uint32_t>(skinCode, 7)));
        stateManager->SetBoneCount(matrices);
        const float value = explicitCount ? 1.0f : 0.0f;
        SetShaderParamFloats(stateManager->drawTable, kDrawExplicitMatrices, &value, 1);
    }
    return exact;
}

bool CShader::BindMaterial(std::uint32_t featureWord, const void* constants) {
    if ((presence & Present(kAxisD)) == 0) return true;
    bool exact = true;
    const S_SHADER_MATERIAL_RECORD& r = materialRecord;
    if (featureWord != r.featureWord && (presence & Several(kAxisD)) != 0) {
        // The current record can stay only if it has every requested bit; the loop then looks at
        // surplus in nibbles whose flag is clear.
        bool keep = (r.featureWord & featureWord) == featureWord;
        for (std::uint32_t j = 0; j < 4 && keep; ++j) {
            if ((r.flags >> j & 1u) == 0 && ((r.featureWord ^ featureWord) >> (4 * j + 1) & 1u) != 0)
                keep = false;
        }
        if (!keep) {
            // Zero flags in the key mean no record is charged for missing flag bits, leaving the
            // feature word to decide.
            const std::uint32_t key[2] = {0, featureWord};
            exact = SelectMaterialVariant(key).exact;
        }
    }
    // Passes on the requested word, not the record's, even when the chosen record is inexact.
    if (stateManager != nullptr) stateManager->BindMaterialConstants(featureWord, constants);
    return exact;
}

}  // namespace zuno
