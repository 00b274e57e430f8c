/*
 * Runs a bank of stream slots, each with its own core, inside one block supplied by the caller.
 * Tick steps the master level and turns the pending bits of voice records into staged commands;
 * Submit then hands those to the cores. A slot stages one command at a time, so a record whose
 * slot is occupied keeps its bits for a later Tick. The file reference of a play moves with it,
 * from record to staged command to core. The methods take no lock themselves, so callers have to
 * keep them from overlapping.
 */
#include "sound/stream/pavo_stream_slots.h"

#include <cstring>
#include <new>

#include "sound/core/pavo_conventions.h"
#include "sound/core/pavo_device_core.h"
#include "sound/stream/in_memory_stream_voice.h"
#include "sound/stream/pavo_str_file.h"

namespace {

std::uint32_t SlotBytes() {
    return (sizeof(CPavoStreamSlot) + 15u) & ~15u;
}

// Other sizes are rounded up to a multiple of 16, so 100 becomes 112. GetMemorySize and Initialize
// both use this, which keeps the size asked for equal to the size laid out.
std::uint32_t WorkBytes(std::uint32_t requested) {
    return requested == 0 ? CPavoStreamSlots::kDefaultWorkBytes : (requested + 15u) & ~15u;
}

}  // namespace

// Counts all slots first and then one work area for each. Initialize divides the block the same
// way, so the two have to change together.
std::uint32_t CPavoStreamSlots::GetMemorySize(std::uint32_t slotCount, std::uint32_t workBytes) {
    return slotCount * SlotBytes() + slotCount * WorkBytes(workBytes);
}

CPavoStreamSlots::~CPavoStreamSlots() {
    Shutdown();
}

int CPavoStreamSlots::Initialize(const InMemoryPlayerParams* params, void* memory) {
    if (params == nullptr || memory == nullptr || params->voiceCount == 0 || params->voiceCount > kMaxSlots)
        return kPavoBadArgument;
    master.Init();
    auto* bytes = static_cast<std::uint8_t*>(memory);
    slots = reinterpret_cast<CPavoStreamSlot*>(bytes);
    for (std::uint32_t i = 0; i < params->voiceCount; ++i) {
        new (bytes + i * SlotBytes()) CPavoStreamSlot(i, device);
        // Counts up with each slot built, so Shutdown destroys only slots that exist.
        slotCount = i + 1;
    }
    std::uint8_t* work = bytes + params->voiceCount * SlotBytes();
    const std::uint32_t workBytes = WorkBytes(params->workBytes);
    for (std::uint32_t i = 0; i < slotCount; ++i) {
        const StreamOpenParams open{0, workBytes, work + i * workBytes, params->route};
        const int result = Slot(i).core.Open(&open);
        // The slots stay built after a failure, until Shutdown or the destructor closes them.
        if (result != kPavoOk) return result;
    }
    return kPavoOk;
}

CPavoStreamSlot& CPavoStreamSlots::Slot(std::uint32_t i) {
    // Steps by the padded size. Plain slots[i] would miss the slot whenever sizeof is not a
    // multiple of 16.
    return *reinterpret_cast<CPavoStreamSlot*>(reinterpret_cast<std::uint8_t*>(slots) + i * SlotBytes());
}

void CPavoStreamSlots::Shutdown() {
    for (std::uint32_t i = 0; i < slotCount; ++i) {
        CPavoStreamSlot& slot = Slot(i);
        slot.core.Close();
        // A play still staged was not taken by the core, so the slot owns its file reference and
        // gives it back.
        if ((slot.staged.flags & kStreamCommandPlay) != 0 && slot.staged.file != nullptr)
            slot.staged.file->Release();
        slot.~CPavoStreamSlot();
    }
    slots = nullptr;
    slotCount = 0;
}

int CPavoStreamSlots::Tick(InMemoryStreamVoice* records) {
    if (slotCount == 0) return kPavoMissingPart;
    const std::uint32_t now = device->GetClockMs();
    // A restarted fade counts from this tick's clock, not from the moment it was asked for.
    if (master.restart != 0) {
        master.startMs = now;
        master.restart = 0;
    }
    // The fade is computed here, so each slot gets the current value with a ramp of 0.
    if (master.Update(now)) {
        for (std::uint32_t i = 0; i < slotCount; ++i) {
            StreamCommand& staged = Slot(i).staged;
            staged.level = master.current;
            staged.levelMs = 0;
            staged.flags |= kStreamCommandLevel;
        }
    }
    for (InMemoryStreamVoice* record = records; record != nullptr; record = record->next) {
        if (record->pending == 0 || record->index >= slotCount) continue;
        CPavoStreamSlot& slot = Slot(record->index);
        // Translating now could overwrite a staged file reference. When two records name one slot,
        // the first in the list is staged and the other waits.
        if (slot.staged.flags != 0) continue;
        Translate(record, slot);
    }
    return kPavoOk;
}

void CPavoStreamSlots::Translate(InMemoryStreamVoice* record, CPavoStreamSlot& slot) {
    const std::uint32_t pending = record->pending;
    StreamCommand& command = slot.staged;
    if ((pending & InMemoryStreamVoice::kPendingPlay) != 0) {
        const InMemoryPlayRequest& play = record->request;
        command.file = record->file;
        command.startOffset = record->fileOffset;
        command.play = StreamPlayRequest{};
        // Volume, pitch and send level are forced on, so the record's values apply even where the
        // request did not flag them. Filters travel through their own pending bit, so the cutoff
        // flag is taken out.
        command.play.playFlags = (play.playFlags & ~kStreamPlayCutoff) | kStreamPlayVolume |
                                 kStreamPlayPitch | kStreamPlaySendLevel;
        command.play.route = play.route;
        command.play.startPosition = play.startPosition;
        command.play.fadeInMs = play.fadeInMs;
        command.play.fadeCurve = play.fadeCurve;
        command.play.volume = play.volume;
        command.play.pitch = play.pitch;
        command.play.sendLevel = play.sendLevel;
        command.play.cutoff = play.cutoff;
        command.play.loopCount = 0;
        command.play.groupLevels = command.groupLevelStorage;
        // is3D stays with the slot after the play, so later changes are read according to the kind
        // of play it has.
        if ((pending & InMemoryStreamVoice::kPending3D) != 0) {
            slot.emitter.position = record->position;
            slot.emitter.velocity = record->velocity;
            slot.emitter.minDistance = record->minDistance;
            slot.emitter.maxDistance = record->maxDistance;
            slot.is3D = 1;
        } else {
            slot.is3D = 0;
        }
        command.flags |= kStreamCommandPlay;
    }
    if ((pending & InMemoryStreamVoice::kPendingStop) != 0) {
        command.stopFadeMs = record->stopFadeMs;
        command.stopCurve = record->stopCurve;
        command.flags |= kStreamCommandStop;
    }
    if ((pending & InMemoryStreamVoice::kPendingPause) != 0) {
        // One pending bit serves both directions, and the record's single fade time goes to
        // whichever is chosen.
        if (record->pause != 0) {
            command.pauseFadeMs = record->pauseFadeMs;
            command.flags |= kStreamCommandPause;
        } else {
            command.resumeFadeMs = record->pauseFadeMs;
            command.flags |= kStreamCommandResume;
        }
    }
    if ((pending & InMemoryStreamVoice::kPendingVolume) != 0) {
        command.volume = record->volumeTarget;
        command.volumeMs = record->volumeMs;
        command.flags |= kStreamCommandVolume;
    }
    if ((pending & InMemoryStreamVoice::kPendingPitch) != 0) {
        command.pitch = record->pitchTarget;
        command.pitchMs = record->pitchMs;
        command.flags |= kStreamCommandPitch;
    }
    // A 3D slot takes emitter changes and ignores pan, and any other slot does the reverse. The
    // ignored bit is cleared below all the same.
    if (slot.is3D != 0) {
        if ((pending & InMemoryStreamVoice::kPendingEmitter) != 0) {
            const std::uint32_t mask = record->emitterMask;
            if ((mask & kInMemoryEmitterPosition) != 0) slot.emitter.position = record->position;
            if ((mask & kInMemoryEmitterVelocity) != 0) slot.emitter.velocity = record->velocity;
            // The distances change only as a pair: with just the minimum flagged, both old values
            // stay.
            if ((mask & (kInMemoryEmitterMinimum | kInMemoryEmitterMaximum)) ==
                (kInMemoryEmitterMinimum | kInMemoryEmitterMaximum)) {
                slot.emitter.minDistance = record->minDistance;
                slot.emitter.maxDistance = record->maxDistance;
            }
            slot.emitterChanged = 1;
        }
    } else if ((pending & InMemoryStreamVoice::kPendingPan) != 0) {
        command.pan = record->pan;
        command.flags |= kStreamCommandPan;
    }
    if ((pending & InMemoryStreamVoice::kPendingSendLevel) != 0) {
        command.sendLevel = record->sendLevel;
        command.flags |= kStreamCommandSendLevel;
    }
    if ((pending & InMemoryStreamVoice::kPendingFilters) != 0) {
        command.filterMask = record->filterMask;
        std::memcpy(command.filters, record->filters, sizeof(command.filters));
        command.flags |= kStreamCommandFilters;
    }
    // The file's reference now belongs to the staged command.
    record->pending = 0;
    // Without this the record would still point at a file whose reference it no longer owns.
    record->file = nullptr;
    record->request.playFlags = 0;
    record->emitterMask = 0;
    record->filterMask = 0;
}

void CPavoStreamSlots::Submit() {
    for (std::uint32_t i = 0; i < slotCount; ++i) {
        CPavoStreamSlot& slot = Slot(i);
        if (slot.staged.flags == 0) {
            // With no command staged, a moved emitter goes to the core by itself.
            if (slot.emitterChanged != 0) {
                slot.core.Update3D(&slot.emitter);
                slot.emitterChanged = 0;
            }
            continue;
        }
        // A busy or refusing core leaves the command staged for the next Submit, and until then
        // Tick passes over the slot's record.
        if (slot.core.IsBusy(false) != 0) continue;
        if (slot.core.SubmitCommand3D(&slot.staged, slot.is3D != 0 ? &slot.emitter : nullptr, false) != 0)
            continue;
        // The core now owns the file reference, so the command is wiped without a Release; a play
        // flag left here would make Shutdown release it again.
        std::memset(&slot.staged, 0, sizeof(slot.staged));
    }
}

int CPavoStreamSlots::GetStatus(std::uint32_t slot, StreamStatus* status) {
    if (slot >= slotCount || status == nullptr) return kPavoBadArgument;
    CPavoStreamSlot& target = Slot(slot);
    const int result = target.core.GetStatus(status, nullptr);
    // The core does not know of a play that is still staged, so its bit is added here.
    if (result == kPavoOk && (target.staged.flags & kStreamCommandPlay) != 0)
        status->state |= kStreamStartPending;
    return result;
}
