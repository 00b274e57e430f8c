// The chunk walk both RIFF readers run over a sound in a stream file: from offset 12 to the first "data"
// chunk, bounded by the RIFF size and by the file, taking the first "fmt ", "smpl" and "dpds" chunks.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"
#include "platform/xaudio2/wave_format.h"

class CPavoStrFile;

struct SRiffChunks {
    xaudio2::WAVEFORMATEXTENSIBLE format{};  // zeroed beyond the chunk's bytes
    bool hasFormat = false;
    bool hasSampler = false;
    std::uint8_t sampler[60] = {};  // the sampler head and the first loop record
    bool hasTable = false;
    std::uint64_t tableOffset = 0;  // from the sound's offset
    std::uint32_t tableBytes = 0;
    bool hasData = false;
    std::uint64_t dataOffset = 0;  // from the sound's offset
    std::uint64_t dataBytes = 0;   // cut to the bytes the file holds
    bool dataCut = false;          // the chunk claimed more than the file holds
};

// 0, kWrongForm (CPavoStrReaderBase) for a head that is not "RIFF" with the form, or E_FAIL for a head that
// cannot be read, a repeated "fmt ", "smpl" or "dpds", or one of the wrong size. withSampler: the walk
// takes "smpl" (WAV); withTable: "dpds" (xWMA).
win32::HRESULT WalkRiff(CPavoStrFile* file, std::uint64_t offset, std::uint32_t form, bool withSampler,
                        bool withTable, SRiffChunks* chunks);
