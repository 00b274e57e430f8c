#include "tools/content/character_action_writer.h"

namespace content {

std::vector<std::uint8_t> WriteLinkFile(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> file(SLinkFileLayout::kValues, 0);
    for (std::uint16_t value : values) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return file;
}

void AddCharacterActionFiles(ArchiveContent& archives, std::int32_t kind,
                             const SCharacterActionContent& content) {
    const SCharacterActionFiles ids = GetCharacterActionFiles(kind);
    archives[ids.action] = {content.actions.Image(), false};
    archives[ids.hit] = {content.hits.Image(), false};
    archives[ids.timed] = {content.timed.Image(), false};
    archives[ids.sound] = {content.sounds.Image(), false};
    archives[ids.link] = {WriteLinkFile(content.links), false};
    archives[ids.effect] = {content.effects.Image(), false};
}

void AddSampleCharacterActions(ArchiveContent& archives) {
    using Action = SActionRecordLayout;
    using Hit = SHitRecordLayout;
    using Sound = SSoundEntryLayout;
    // Ids 1000 to 1031, up to the falls that end a hold (1030 and 1031).
    constexpr std::uint32_t kSharedActions = 32;
    SCharacterActionContent shared(kSharedActions, 1, 1, 1, 0);
    // Action 0 takes the hits of group 5 that attach by flag 0x1000; every action lasts 30 frames and
    // names no camera row.
    shared.actions.SetU16(0, Action::kAttachGroup1000, 5);
    for (std::uint32_t action = 0; action < kSharedActions; ++action) {
        shared.actions.SetU16(action, Action::kEffectGroup, 0xFFFF);
        shared.actions.SetF32(action, Action::kFirstFrames, 30.0f);
        shared.actions.SetU16(action, Action::kCameraRow, 0xFFFF);
        if (action > 0) shared.actions.SetU16(action, Action::kAttachGroup1000, 0xFFFF);
        shared.actions.SetU16(action, Action::kAttachGroup4000, 0xFFFF);
    }
    shared.hits.SetU16(0, Hit::kId, 7);
    shared.hits.SetU16(0, Hit::kGroup, 5);
    shared.hits.SetU32(0, Hit::kFlags, Hit::kFlagAttach1000);
    shared.hits.SetF32(0, Hit::kTime, 12.0f);
    shared.timed.SetU16(0, STimedRecordLayout::kKey, 7);
    // Action 1000's first event: cue 1,200 (never looping) from frame 6 to frame 36.
    shared.sounds.SetU16(0, Sound::kKey, 1000);
    shared.sounds.SetU16(0, Sound::kCue, 1200);
    shared.sounds.SetU16(0, Sound::kValue, 3);
    shared.sounds.SetU16(0, Sound::kStart, 6);
    shared.sounds.SetU16(0, Sound::kEnd, 36);
    shared.links = std::vector<std::uint16_t>(kSharedActions, 0);
    shared.links[0] = 1;
    shared.links[1] = 2;
    AddCharacterActionFiles(archives, kSharedCharacterKind, shared);
}

}  // namespace content
