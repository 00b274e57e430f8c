#include "tests/fuzz/sound/stream/stream_harness.h"

#include <bit>

#include "platform/xaudio2/xaudio2.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/stream_reader_slot.h"

namespace pavo_fuzz {

namespace {

using namespace xaudio2;

constexpr std::uint32_t kBlockBytes = 0x8000;
constexpr int kMaxBlocks = 64;
// Where the voice's sum goes, so that its reads are not optimised away.
volatile std::uint32_t sink = 0;

// Reads every byte and table entry it is given, so that the sanitizers see any read outside the image.
class CTouchingVoice final : public IXAudio2SourceVoice {
public:
    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS*) override {}
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN*) override { return 0; }
    HRESULT EnableEffect(UINT32, UINT32) override { return 0; }
    HRESULT DisableEffect(UINT32, UINT32) override { return 0; }
    HRESULT SetEffectParameters(UINT32, const void*, UINT32, UINT32) override { return 0; }
    HRESULT GetEffectParameters(UINT32, void*, UINT32) override { return 0; }
    HRESULT SetVolume(float, UINT32) override { return 0; }
    void GetVolume(float*) override {}
    HRESULT SetChannelVolumes(UINT32, const float*, UINT32) override { return 0; }
    void GetChannelVolumes(UINT32, float*) override {}
    HRESULT SetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, const float*, UINT32) override { return 0; }
    void GetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, float*) override {}
    void DestroyVoice() override {}
    HRESULT Start(UINT32, UINT32) override { return 0; }
    HRESULT Stop(UINT32, UINT32) override { return 0; }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override {
        for (UINT32 i = 0; i < buffer->AudioBytes; ++i) sum += buffer->pAudioData[i];
        if (wma != nullptr) {
            for (UINT32 i = 0; i < wma->PacketCount; ++i) sum += wma->pDecodedPacketCumulativeBytes[i];
        }
        return 0;
    }
    HRESULT FlushSourceBuffers() override { return 0; }
    void GetState(XAUDIO2_VOICE_STATE*) override {}
    HRESULT SetFrequencyRatio(float, UINT32) override { return 0; }

    std::uint32_t sum = 0;
};

void ReadBlocks(StreamReaderSlot& slot, CTouchingVoice& voice, std::uint8_t* buffer) {
    win32::CCriticalSectionLock guard(slot.GetLock());
    CPavoStrReaderBase* reader = slot.GetReader();
    StreamBufferDesc descriptor{};
    std::uint32_t loops = 1;
    for (int i = 0; i < kMaxBlocks; ++i) {
        if (reader->ReadBlock(&voice, buffer, kBlockBytes, &descriptor, &loops) != 0) break;
        if (descriptor.flags & StreamBufferDesc::kLastBuffer) break;
    }
}

}  // namespace

void ReadStream(::fuzz::Input input) {
    CPavoStrFile file;
    if (file.OpenMemory(input.data(), static_cast<std::uint32_t>(input.size()), nullptr) != 0) return;
    StreamReaderSlot slot(nullptr, 0);
    if (slot.Open(&file, 0) == 0) {
        CTouchingVoice voice;
        static std::uint8_t buffer[kBlockBytes];
        StreamInfo info;
        slot.GetStreamInfo(&info);
        if (slot.Seek(StreamReaderSlot::kBySample, 0) == 0) ReadBlocks(slot, voice, buffer);
        if (slot.Seek(StreamReaderSlot::kByRatio, std::bit_cast<std::uint32_t>(0.5f)) == 0) {
            ReadBlocks(slot, voice, buffer);
        }
        StreamBufferDesc descriptor{};
        if (slot.Seek(StreamReaderSlot::kBySample, 0) == 0) slot.SubmitWhole(&voice, &descriptor);
        sink = voice.sum;
    }
    slot.Close();
    file.Close(nullptr);
}

}  // namespace pavo_fuzz
