/*
 * Serialises effect definitions into a header with a count and fixed-size entries, each field
 * placed at its own layout offset. The buffer gets its full size at the start and nothing is
 * appended later, so bytes that no field covers stay 0.
 */
#include "tools/content/unit_effect_definition_writer.h"

#include <cstring>

#include "game/camera/unit_effect_definition_format.h"

namespace content {

namespace {

// Copies sizeof(T) bytes in the host's byte order, at any alignment. The argument's type sets the
// width written, so changing a member's type in the entry struct changes how many bytes land in
// the file.
template <class T>
void Put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}

}  // namespace

std::vector<std::uint8_t> WriteUnitEffectDefinitionFile(const std::vector<UnitEffectDefinitionEntry>& entries) {
    using File = SUnitEffectDefinitionFileLayout;
    using Entry = SUnitEffectDefinitionEntryLayout;
    std::vector<std::uint8_t> out(File::kHeaderBytes + entries.size() * File::kEntryBytes);
    // The cast fixes the width at four bytes; a bare size_t would write eight on a 64-bit build.
    Put(out, File::kCount, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const UnitEffectDefinitionEntry& e = entries[i];
        const std::size_t at = File::kHeaderBytes + i * File::kEntryBytes;
        Put(out, at + Entry::kConditionMask, e.conditionMask);
        Put(out, at + Entry::kFlags, e.flags);
        Put(out, at + Entry::kActionMask, e.actionMask);
        out[at + Entry::kMeterTest] = e.meterTest;
        out[at + Entry::kSideMask] = e.sideMask;
        out[at + Entry::kOfficerType] = e.officerType;
        Put(out, at + Entry::kMotionMask, e.motionMask);
        Put(out, at + Entry::kMinGaugeA, e.minGaugeA);
        Put(out, at + Entry::kEffectRow, e.effectRow);
        Put(out, at + Entry::kEndEffectRow, e.endEffectRow);
        Put(out, at + Entry::kBone, e.bone);
        Put(out, at + Entry::kAttachMode, e.attachMode);
        // Translation and scale are each three consecutive floats, whereas the rotation angles
        // below have an offset of their own per axis.
        for (int k = 0; k < 3; ++k) {
            Put(out, at + Entry::kTranslation + 4 * k, e.translation[k]);
            Put(out, at + Entry::kScale + 4 * k, e.scale[k]);
        }
        Put(out, at + Entry::kChainFollow, e.chainFollow);
        Put(out, at + Entry::kRotationX, e.rotationDegrees[0]);
        Put(out, at + Entry::kRotationY, e.rotationDegrees[1]);
        Put(out, at + Entry::kRotationZ, e.rotationDegrees[2]);
        Put(out, at + Entry::kFadeFrames, e.fadeFrames);
        Put(out, at + Entry::kPartValue1, e.partValue1);
        Put(out, at + Entry::kPartValue2, e.partValue2);
        Put(out, at + Entry::kCharacterId, e.characterId);
        Put(out, at + Entry::kPartGroup, e.partGroup);
        Put(out, at + Entry::kPartValueC, e.partValueC);
        Put(out, at + Entry::kPartValueB, e.partValueB);
        Put(out, at + Entry::kPartValueA, e.partValueA);
    }
    return out;
}

}  // namespace content
