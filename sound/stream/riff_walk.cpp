/*
 * Steps through a sound's chunk heads one by one and fills the caller's SRiffChunks. The format
 * and sampler bytes are copied out, while the table and the sample data are only located, so the
 * caller reads them later from the recorded offsets. The has flags also detect repeats, so each
 * walk needs a fresh SRiffChunks.
 */
#include "sound/stream/riff_walk.h"

#include <algorithm>

#include "math/byte_reader.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/pavo_str_reader_base.h"
#include "sound/stream/riff_format.h"

namespace {

bool ReadAt(CPavoStrFile* file, void* destination, std::uint32_t bytes, std::uint64_t position) {
    return file->Read(destination, bytes, position, nullptr) == 0;
}

}  // namespace

win32::HRESULT WalkRiff(CPavoStrFile* file, std::uint64_t offset, std::uint32_t form, bool withSampler,
                        bool withTable, SRiffChunks* chunks) {
    std::uint8_t head[riff_format::kHeadBytes];
    if (!ReadAt(file, head, sizeof(head), offset)) return win32::E_FAIL;
    zuno::CByteReader headReader(head, sizeof(head));
    const std::uint32_t magic = headReader.ReadU32();
    const std::uint32_t riffSize = headReader.ReadU32();
    if (magic != riff_format::kRiff || headReader.ReadU32() != form) return CPavoStrReaderBase::kWrongForm;

    // Bytes from the sound's start to the end of the file; the min makes this 0 instead of
    // wrapping when offset lies past the end.
    const std::uint64_t fileBytes = file->GetSize() - std::min(file->GetSize(), offset);
    // Widened to 64 bits before adding 8, so a size near the 32-bit limit cannot wrap to a tiny
    // end.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{riffSize} + 8, fileBytes);
    std::uint64_t at = riff_format::kHeadBytes;
    while (at < end) {
        std::uint8_t chunkHead[riff_format::kChunkHeadBytes];
        if (!ReadAt(file, chunkHead, sizeof(chunkHead), offset + at)) return win32::E_FAIL;
        zuno::CByteReader chunkReader(chunkHead, sizeof(chunkHead));
        const std::uint32_t id = chunkReader.ReadU32();
        const std::uint32_t size = chunkReader.ReadU32();
        const std::uint64_t body = at + riff_format::kChunkHeadBytes;
        if (id == riff_format::kFormatChunk) {
            if (chunks->hasFormat || size > riff_format::kMaxFormatBytes) return win32::E_FAIL;
            if (!ReadAt(file, &chunks->format, size, offset + body)) return win32::E_FAIL;
            chunks->hasFormat = true;
        } else if (withSampler && id == riff_format::kSamplerChunk) {
            if (chunks->hasSampler || size < riff_format::kSamplerReadBytes) return win32::E_FAIL;
            if (!ReadAt(file, chunks->sampler, riff_format::kSamplerReadBytes, offset + body))
                return win32::E_FAIL;
            chunks->hasSampler = true;
        } else if (withTable && id == riff_format::kDecodedBytesChunk) {
            if (chunks->hasTable || size < riff_format::kDecodedBytesEntryBytes ||
                size % riff_format::kDecodedBytesEntryBytes != 0 || body + size > fileBytes) {
                return win32::E_FAIL;
            }
            chunks->hasTable = true;
            chunks->tableOffset = body;
            chunks->tableBytes = size;
        } else if (id == riff_format::kDataChunk) {
            chunks->hasData = true;
            chunks->dataOffset = body;
            // With fileBytes 1000, body 44 and size 2000, present is 956, so dataCut is set and
            // dataBytes becomes 956.
            const std::uint64_t present = fileBytes - std::min(fileBytes, body);
            chunks->dataCut = size > present;
            chunks->dataBytes = std::min<std::uint64_t>(size, present);
            return 0;
        }
        // An odd size skips its pad byte: a 5-byte chunk at 12 has its body at 20 and the next
        // head at 26.
        at = body + size + (size & 1);
    }
    // Running out of chunks also returns 0, so callers must test hasData.
    return 0;
}
