// Where the mixed sound goes, and the controls tests use to run the engine by hand.
//
// VARNHOLT_AUDIO, read when an engine is initialised, chooses the output of its mastering voice:
//   null      (default) passes run every 10 ms on one audio thread; the sound is discarded
//   wav:FILE  as null, and the mastering output is written to FILE as a 32-bit float WAV
//   device    the machine's sound device; its driver runs the passes
//   none      no output device: the engine has no devices, so device details and mastering voice
//             creation fail (E_INVALIDARG), as on a machine without sound. Any other value acts as none,
//             and CheckAudioSetting refuses it.
#pragma once

#include <string>
#include <vector>

#include "platform/xaudio2/xaudio2.h"

namespace xaudio2 {

// False, with "VARNHOLT_AUDIO: ..." in *error, when VARNHOLT_AUDIO is set to none of its forms, or names a
// WAV file that cannot be written ("VARNHOLT_AUDIO: cannot write FILE: reason").
bool CheckAudioSetting(std::string* error);

// The output device as engines initialised afterwards report it: 2 channels, mask 0x3, until changed.
// Refused (false) unless 1 to 8 channels with a mask of one bit per channel.
bool SetOutputDeviceLayout(UINT32 channels, DWORD channelMask);

// Engines initialised while this is on run no audio thread: their passes run only in RunPasses, and
// their mastering output is kept for TakeOutput (and still goes to a wav: output).
void SetManualPasses(bool manual);

// Runs count passes on the calling thread, which is the audio thread meanwhile: callbacks, effects and
// the mastering output of each pass in pass order. They run in the caller's floating-point mode; the
// engine's own audio thread and the sound device's thread flush denormals to zero (win32_float.h).
// XAUDIO2_E_INVALID_CALL for an engine that was not initialised in manual mode or has no mastering voice.
HRESULT RunPasses(IXAudio2* engine, UINT32 count);

// The mastering output of the passes run since the previous take: interleaved float samples, one frame
// per sample frame of the mastering voice's channels.
std::vector<float> TakeOutput(IXAudio2* engine);

// Delivers OnCriticalError(error) to the engine's callbacks at the start of the next pass.
void RaiseCriticalError(IXAudio2* engine, HRESULT error);

// What a test can make fail once, process-wide: the engine's creation (CoCreateInstance of CLSID_XAudio2),
// the creation of a voice of one kind, or an effect of one class (its CoCreateInstance, or a voice
// creation or SetEffectChain whose chain holds an effect registered under that class id).
enum class ECreation { Engine, MasteringVoice, SubmixVoice, SourceVoice, Effect };

// The next creation of that kind (for Effect, of effectClass) fails with `error` and creates nothing;
// S_OK withdraws a failure that has not happened yet.
void FailNextCreation(ECreation kind, HRESULT error, const win32::CLSID& effectClass = {});

// How many voices engines had to destroy themselves, since the previous call, because they were still
// alive when the engine's last reference went. A program that tears its graph down leaves none.
UINT32 TakeVoicesLeftAtRelease();

// The blocks the mixer's allocator has taken from the system allocator since the process started, on any
// thread. It keeps the blocks that voices and effects free and hands them out again, so a graph that only
// repeats what it has done before takes none.
UINT64 CountMixerAllocations();

}  // namespace xaudio2
