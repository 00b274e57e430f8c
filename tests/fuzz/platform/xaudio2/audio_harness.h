// What the sound buffer harnesses share: an engine stepped by hand with a stereo mastering voice, made
// once, and a voice of the input's format that plays the input's buffer for a few passes.
#pragma once

#include "platform/xaudio2/xaudio2.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace xaudio2::fuzz_support {

IXAudio2* Engine();

// Makes a source voice of the format bytes (zero-padded as far as their size field may reach), submits
// the buffer over data with the table when one is given, and plays it for three passes.
void PlayBuffer(::fuzz::Input format, ::fuzz::Input data, const XAUDIO2_BUFFER_WMA* table, UINT32 playBegin,
                UINT32 playLength);

}  // namespace xaudio2::fuzz_support
