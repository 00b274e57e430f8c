/*
 * Runs one play of a cue on a chain of voices. Start copies the request and the bank's levels into
 * the instance and sets up one voice per chosen track; Tick then prepares the voices, applies what
 * has changed and submits, fades, pauses or resumes them. The flags word carries wishes from one
 * tick to the next: Tick copies it, clears it and acts on the copy. Start has to come before the
 * first Tick, with the voices already linked to the instance.
 */
#include "sound/se/se_instance.h"

#include <algorithm>
#include <cmath>

#include "sound/core/pavo_device_core.h"
#include "sound/se/pavo_se_manager.h"

using pavo::impl::se::CSeVoice;
using namespace pavo::impl::se;

namespace {

// The lowest of the cutoffs that are not 0; 0 (no filter) when all are.
std::uint32_t LowestCutoff(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t lowest = 0;
    for (const std::uint32_t value : {a, b, c}) {
        // Skipping 0 keeps "no filter" from winning as the smallest value: 0, 8000 and 3000 give
        // 3000.
        if (value != 0 && (lowest == 0 || value < lowest)) lowest = value;
    }
    return lowest;
}

std::uint32_t WithRange(SeRandom* random, std::uint32_t value, std::uint32_t range) {
    return range != 0 ? value + random->Below(range) : value;
}

}  // namespace

win32::HRESULT SeInstance::Start(SeRandom* random, std::uint32_t trackMask, const SeBankEntry& entry,
                                 const SeBankSlot& slot, const SePlayRequest& request, bool is3D,
                                 std::uint8_t outputRoute) {
    bankLevel = entry.volume * entry.masterFactor;
    requestSlot = request.slotIndex;
    volume = request.volume;
    pitch = request.pitch;
    pitchRatio = std::exp2(pitch);
    // A 2D play carries its pan in the first position component; Tick does not read pan for
    // positional instances.
    pan = request.position[0];
    cutoff = request.cutoff;
    flags = is3D ? 0xB0 : 0xF0;
    key = MakeSeKey(request.bank, request.slot, request.cue, request.note);
    positional = is3D ? 1 : 0;

    const SeBankHeader header(slot.header);
    // The cue has to be present: Cue returns null for an absent one, and SeCue reads through its
    // pointer unchecked.
    const SeCue cue(header.Cue(request.cue));
    if (is3D) {
        emitter.minDistance = cue.MinDistance();
        emitter.maxDistance = cue.MaxDistance();
        emitter.distanceFilterFactor = cue.DistanceFilter();
        emitter.fixedDistances = 1;
    }
    group = cue.Group();
    priority = static_cast<std::uint16_t>(cue.Priority() + header.PriorityBias() + entry.priorityBias);
    fadeInMs = WithRange(random, cue.FadeIn(), cue.FadeInRange());
    fadeOutMs = WithRange(random, cue.FadeOut(), cue.FadeOutRange());
    sendLevel = (request.flags & kSeRequestSendLevel) != 0 ? request.sendLevel : 1.0f;
    route = outputRoute;
    voice3D = is3D && (request.flags & kSeRequestNoPan) == 0 ? 1 : 0;

    const std::uint32_t duration = WithRange(random, cue.Duration(), cue.DurationRange());
    // Note 60 leaves the pitch alone; note 72 gives (72 - 60) / 12 = 1 octave up.
    const float pitchOffset = (static_cast<float>(request.note) - 60.0f) / 12.0f;
    CSeVoice* voice = voices;
    for (std::uint32_t i = 0; i < cue.UsableTracks(); ++i) {
        if ((trackMask & (1u << i)) == 0) continue;
        // The chain needs one voice for each chosen track. When it runs short, the voices already
        // set up stay as they are.
        if (voice == nullptr) return win32::E_FAIL;
        voice->Setup(header.Volume(), random, is3D, pitchOffset, cue, cue.Track(i), slot.data, slot.dataSize,
                     request.startOffsetMs, duration);
        voice = voice->nextInInstance;
    }
    if (is3D) {
        if ((request.flags & kSeRequestNoPan) == 0) {
            emitter.panEnabled = 1;
        } else {
            emitter.panEnabled = 0;
            emitter.panX = emitter.panY = 0.0f;
        }
    }
    return win32::S_OK;
}

void SeInstance::Tick(CPavoDeviceCore* core, std::uint32_t now, const PavoPanner& panner,
                      std::uint32_t operationSet) {
    // A stop that arrives while the start is still pending wins: nothing is prepared or submitted,
    // and live voices go to FadeOut instead.
    bool starting = (flags & kSeInstanceStartPending) != 0 && (flags & kSeInstanceStop) == 0;
    if (starting) {
        for (CSeVoice* v = voices; v != nullptr; v = v->nextInInstance) {
            if (v->state != kSeVoiceSetUp) continue;
            if (win32::FAILED(v->Prepare(sendLevel, core, voice3D != 0, route, operationSet)))
                v->Stop(operationSet);
        }
    }
    if (positional != 0) emitter.Update(panner);
    std::uint16_t changes = flags;
    flags = 0;
    if ((changes & kSeInstancePitch) != 0) pitchRatio = std::exp2(pitch);
    const float level = volume * bankLevel * (positional != 0 ? emitter.attenuation : 1.0f);

    for (CSeVoice* v = voices; v != nullptr; v = v->nextInInstance) {
        if (!v->IsAlive()) continue;
        bool startVoice = starting;
        if ((changes & kSeInstanceResume) != 0 && v->paused != 0) {
            if (v->fade.durationMs != 0 && v->fade.restart != 0) {
                v->fade.startMs = now;
                v->fade.restart = 0;
            }
            // During a pause startMs holds the time already played; this turns it back into a
            // start time, so 2000 at now 9000 becomes 7000.
            v->startMs = now - v->startMs;
            v->paused = 0;
            if (v->state == kSeVoicePlaying || v->state == kSeVoiceFadingOut) v->Start(operationSet);
        }
        // Unsigned subtraction keeps the elapsed time right when the clock wraps. Paused voices
        // are left out because their startMs is not a start time, and clearing the limit lets it
        // trigger the fade only once.
        if (v->paused == 0 && v->state == kSeVoicePlaying && v->durationLimitMs != 0 &&
            now - v->startMs >= v->durationLimitMs) {
            v->durationLimitMs = 0;
            v->FadeOut(now, fadeOutMs, operationSet);
            startVoice = false;
        } else if ((changes & kSeInstanceStop) != 0) {
            v->FadeOut(now, fadeOutMs, operationSet);
            startVoice = false;
        }
        if (!startVoice && v->Tick(now, operationSet)) changes |= kSeInstanceVolume;

        if (v->source != nullptr) {
            // The emitter is updated on each tick, so a positional voice gets all of these values
            // again; other voices get only what a change bit asks for.
            if (positional != 0) {
                v->ApplyVolume(v->volume * v->fade.current * level, operationSet);
                v->ApplyFrequencyRatio(pitchRatio * emitter.frequencyRatio * v->frequencyRatio, operationSet);
                const bool panned = emitter.panEnabled != 0;
                v->SetPan(panned ? emitter.panX : v->panX, panned ? emitter.panY : v->panY, v->centre,
                          operationSet);
                v->SetCutoff(LowestCutoff(emitter.cutoff, cutoff, v->cutoff), operationSet);
            } else {
                if ((changes & kSeInstanceVolume) != 0)
                    v->ApplyVolume(v->volume * v->fade.current * level, operationSet);
                if ((changes & kSeInstancePitch) != 0)
                    v->ApplyFrequencyRatio(v->frequencyRatio * pitchRatio, operationSet);
                if ((changes & kSeInstancePan) != 0) {
                    // The sum can leave the pan range, so it is clamped: 0.7 + 0.5 gives 1.0.
                    const float x =
                        v->ignoreRequestPan != 0 ? v->panX : std::clamp(v->panX + pan, -1.0f, 1.0f);
                    v->SetPan(x, v->panY, v->centre, operationSet);
                }
                if ((changes & kSeInstanceCutoff) != 0)
                    v->SetCutoff(LowestCutoff(0, cutoff, v->cutoff), operationSet);
                if ((changes & kSeInstanceSendLevel) != 0) v->SetSendLevel(sendLevel, operationSet);
            }
        }
        // Submitted after the settings above, so that the voice starts with them in place.
        if (startVoice && v->state == kSeVoiceReady) v->Submit(pitchRatio, now, fadeInMs, operationSet);
        // Handled after resume and submit, so when they fall in the same tick as a pause, the
        // voice ends up paused.
        if ((changes & kSeInstancePause) != 0 && v->paused == 0) {
            v->paused = 1;
            if (v->fade.durationMs != 0) v->fade.Freeze(now);
            // Keeps the time played so far: a voice started at 3000 and paused at 5000 stores 2000
            // for the resume.
            v->startMs = now - v->startMs;
            if (v->state == kSeVoicePlaying || v->state == kSeVoiceFadingOut) v->Stop(operationSet);
        }
    }
}

void SeInstance::ReleaseVoices() {
    // The link is read after Release, which therefore has to leave nextInInstance intact.
    for (CSeVoice* v = voices; v != nullptr; v = v->nextInInstance) v->Release();
}

bool SeInstance::IsAlive() const {
    for (const CSeVoice* v = voices; v != nullptr; v = v->nextInInstance) {
        if (v->IsAlive()) return true;
    }
    return false;
}
