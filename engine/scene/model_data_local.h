// The model reader's internals, shared by the chunk readers of model_data.cpp, model_geometry.cpp and
// model_cloth.cpp: a stream bounded by the chunk or section being read, and the reader that carves the
// model block from both ends and remembers where it failed.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/core/input_stream.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"

namespace zuno {

// Arrays of floats, matrices and vertex data are read straight into place.
static_assert(std::endian::native == std::endian::little);

// Reads its source up to a limit that the reader moves in and out with each chunk, section and
// sub-section, so that no reader ever consumes the bytes of the next one.
class CBoundedStream : public IInputStream {
public:
    explicit CBoundedStream(IInputStream* source) : source(source) {}

    std::uint64_t Position() const { return position; }
    std::uint64_t Limit() const { return limit; }
    std::uint64_t Remaining() const { return limit - position; }
    void SetLimit(std::uint64_t end) { limit = end; }

    std::uint32_t Skip(std::uint32_t count) override;
    std::int32_t ReadByte(std::uint8_t* out) override;
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override;

private:
    IInputStream* source;
    std::uint64_t position = 0;
    std::uint64_t limit = UINT64_MAX;
};

// Reads one model file into its block. Every read and carve checks its bounds; the first failure is kept
// (with where it happened) and every later step answers false.
// Its part files:
//   engine/scene/model_data.cpp      the stream, the carving and the chunk walk
//   engine/scene/model_geometry.cpp  the geometry chunk
//   engine/scene/model_cloth.cpp     the cloth and hair chunks
class CModelReader {
public:
    CModelReader(IInputStream* source, CDX9GraphicsDevice* device) : stream(source), device(device) {}

    // ---- the stream ----
    bool Ok() const { return failure.reason == nullptr; }
    // Keeps the first failure; answers false.
    bool Fail(const char* reason);
    bool Read(void* out, std::uint64_t bytes);
    std::uint32_t ReadU32();
    std::uint16_t ReadU16();
    bool Skip(std::uint64_t bytes);
    // Skips to a position at or after the current one.
    bool SkipTo(std::uint64_t end);
    // Narrows the limit to `bytes` from here; false when they reach past the current limit. Answers the
    // limit to restore in *outer.
    bool Enter(std::uint64_t bytes, std::uint64_t* outer);
    // Skips what is left of the bounded part and restores the outer limit.
    bool Leave(std::uint64_t outer);

    // ---- the block ----
    void SetBlock(CModelData* model, std::uint8_t* begin, std::uint8_t* end);
    // Low memory, aligned as asked; high memory, a multiple of 16 bytes taken downward. Null, with the
    // failure kept, when the two cursors would cross.
    void* CarveLow(std::uint64_t bytes, std::uint64_t alignment = 8);
    void* CarveHigh(std::uint64_t bytes);

    // ---- chunks (model_data.cpp) ----
    bool ReadSkeleton(std::uint64_t chunkStart);
    bool ReadMatrixTable();
    bool ReadCollision();
    bool ReadExtraBones();
    // ---- model_geometry.cpp ----
    bool ReadGeometry(std::uint32_t version);
    // After the last chunk: checks every index between tables and computes the bone-palette offsets.
    bool FinishMeshGroups(std::uint32_t version);
    // ---- model_cloth.cpp ----
    bool ReadCloth(std::uint32_t version);
    bool ReadVerlet();
    bool ReadSkinned();
    bool ReadHair(std::uint32_t version);

    CBoundedStream stream;
    CDX9GraphicsDevice* device;
    CModelData* model = nullptr;
    std::uint32_t valueBytes = 0;  // G1MF's byte total of the material parameter values
    S_MODEL_LOAD_FAILURE failure{};

private:
    struct SSkeleton {
        S_MODEL_SKELETON* record;
        S_SKELETON_BONE* bones;
    };

    // Sub-section loop of EXTR, NUNO, NUNV, NUNS and HAIR: for every sub-section of a type the chunk
    // knows, `read` gets the sub-section's record count with the stream bounded by the sub-section.
    template <class TRead>
    bool ReadSubSections(std::uint16_t firstType, std::uint16_t lastType, TRead read);
    // Carves and reads one record array of count items of itemBytes; null (not a failure) for count 0.
    bool ReadArray(void** out, std::uint64_t count, std::uint32_t itemBytes, bool high);

    bool ReadMaterials();
    bool ReadParameterSets();
    bool ReadVertexBuffers(std::uint32_t version);
    bool ReadVertexLayouts();
    bool ReadBonePalettes();
    bool ReadIndexBuffers(std::uint32_t version);
    bool ReadSubmeshes();
    bool ReadMeshGroups(std::uint32_t version);
    bool ReadSectionMatrices();
    bool CheckSubmeshes();
    bool CheckGroup(const S_MESH_GROUP& group);

    std::uint8_t* blockBegin = nullptr;
    std::uint8_t* low = nullptr;
    std::uint8_t* high = nullptr;
    SSkeleton skeletons[8] = {};
    std::uint32_t skeletonCount = 0;
};

template <class TRead>
bool CModelReader::ReadSubSections(std::uint16_t firstType, std::uint16_t lastType, TRead read) {
    const std::uint32_t count = ReadU32();
    for (std::uint32_t i = 0; i < count && Ok(); ++i) {
        const std::uint16_t type = ReadU16();
        ReadU16();
        // A type the chunk does not know is only its type word.
        if (type < firstType || type > lastType) continue;
        const std::uint32_t size = ReadU32();
        if (Ok() && size < model_format::kSubSectionHeadBytes)
            return Fail("a sub-section shorter than its head");
        std::uint64_t outer;
        if (!Enter(size - 8, &outer)) return false;
        read(type, ReadU32());
        Leave(outer);
    }
    return Ok();
}

}  // namespace zuno
