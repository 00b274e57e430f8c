#include "tests/fuzz/platform/xaudio2/audio_harness.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"

namespace xaudio2::fuzz_support {

IXAudio2* Engine() {
    static IXAudio2* engine = [] {
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        SetManualPasses(true);
        IXAudio2* made = nullptr;
        IXAudio2MasteringVoice* master = nullptr;
        if (CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                             reinterpret_cast<void**>(&made)) != win32::S_OK ||
            made->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR) != win32::S_OK ||
            made->CreateMasteringVoice(&master, 2, 48000) != win32::S_OK) {
            std::abort();
        }
        return made;
    }();
    return engine;
}

void PlayBuffer(::fuzz::Input format, ::fuzz::Input data, const XAUDIO2_BUFFER_WMA* table, UINT32 playBegin,
                UINT32 playLength) {
    IXAudio2* engine = Engine();
    // Room for the 18-byte head and as many extra bytes as its size field can name.
    std::vector<WAVEFORMATEX> storage((sizeof(WAVEFORMATEX) + 0xFFFF) / sizeof(WAVEFORMATEX) + 1);
    std::copy_n(format.begin(), std::min(format.size(), storage.size() * sizeof(WAVEFORMATEX)),
                reinterpret_cast<std::uint8_t*>(storage.data()));
    IXAudio2SourceVoice* voice = nullptr;
    if (engine->CreateSourceVoice(&voice, storage.data(), 0, 2.0f) != win32::S_OK) return;
    XAUDIO2_BUFFER buffer{};
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = static_cast<UINT32>(data.size());
    buffer.pAudioData = data.data();
    buffer.PlayBegin = playBegin;
    buffer.PlayLength = playLength;
    if (voice->SubmitSourceBuffer(&buffer, table) == win32::S_OK && voice->Start() == win32::S_OK) {
        RunPasses(engine, 3);
    }
    voice->DestroyVoice();
    TakeOutput(engine);
}

}  // namespace xaudio2::fuzz_support
