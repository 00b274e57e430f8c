// Sound-bank files as the engine's sound device loads them: the input is read as a header file and as a
// data file, each through a stream that knows its length and one that does not.
#include <vector>

#include "engine/core/input_stream.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_device.h"
#include "tests/fuzz/sound/engine/sound_device_rig.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/sound_bank_file_writer.h"

namespace {

using fuzz::CUnknownLengthStream;
using fuzz::Rig;
using fuzz::SRig;

std::vector<fuzz::Bytes> Seeds() {
    const std::vector<std::uint8_t> payload{1, 2, 3, 4, 5};
    return {content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payload),
            content::WriteSoundBankFile(zuno::kSoundBankDataTag, payload),
            content::WriteSoundBankFile(zuno::kSoundBankDataTag, {})};
}

void Touch(const std::uint8_t* payload, std::uint32_t size) {
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + payload[i]);
}

void Run(fuzz::Input input) {
    SRig& rig = Rig();
    for (int known = 0; known < 2; ++known) {
        zuno::CByteArrayInputStream sized;
        sized.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
        CUnknownLengthStream unsized(input);
        zuno::IInputStream* stream = known != 0 ? static_cast<zuno::IInputStream*>(&sized) : &unsized;
        if (zuno::CSoundBankHeaderData* header = rig.device->CreateBankHeader(stream, nullptr)) {
            Touch(header->GetPayload(), header->GetPayloadSize());
            header->Release();
        }
        sized.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
        CUnknownLengthStream again(input);
        stream = known != 0 ? static_cast<zuno::IInputStream*>(&sized) : &again;
        if (zuno::CSoundBankData* data = rig.device->CreateBankData(stream, nullptr)) {
            Touch(data->GetPayload(), data->GetPayloadSize());
            data->Release();
        }
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(sound_bank_file, Seeds, Run)
