#include "platform/d3d9/d3d9_frame_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/d3d9/d3d9_device_local.h"

namespace d3d9 {

// calloc hands a large block straight from fresh pages of the system, which are zero already, and
// clears only memory it had handed out before.
CZeroedBytes::CZeroedBytes(std::size_t size)
    : bytes(static_cast<BYTE*>(std::calloc(size == 0 ? 1 : size, 1))), count(size) {
    if (bytes == nullptr) throw std::bad_alloc();
}

CZeroedBytes::CZeroedBytes(const CZeroedBytes& other)
    : bytes(static_cast<BYTE*>(std::malloc(other.count == 0 ? 1 : other.count))), count(other.count) {
    if (bytes == nullptr) throw std::bad_alloc();
    std::memcpy(bytes, other.bytes, count);
}

CZeroedBytes::~CZeroedBytes() {
    std::free(bytes);
}

CFrameLog::~CFrameLog() {
    ReleaseHeld();
}

namespace {

// Room for a list that held `used` entries last frame: once it has less than half as much again to spare,
// twice what was used. A frame a little longer than those before then does not grow the log while the
// game plays (the game's steady frames are held to allocate nothing, and the log is part of the frame);
// the least room holds a battle's frame from its start, while units still come onto the field.
template <class T>
void KeepRoom(std::vector<T>& list, std::size_t used) {
    constexpr std::size_t kLeastRoom = 512;
    if (list.capacity() < std::max(kLeastRoom, used + used / 2)) list.reserve(std::max(kLeastRoom, 2 * used));
}

// Empties a list for the next frame, keeping room as above.
template <class T>
void EmptyWithRoom(std::vector<T>& list) {
    const std::size_t used = list.size();
    list.clear();
    KeepRoom(list, used);
}

}  // namespace

void CFrameLog::Restart(std::uint64_t frame, std::uint64_t logSerial, const SShaderConstants& constants) {
    const std::size_t heldBefore = held.size();
    ReleaseHeld();
    KeepRoom(held, heldBefore);
    frameIndex = frame;
    serial = logSerial;
    EmptyWithRoom(draws);
    EmptyWithRoom(clears);
    EmptyWithRoom(renderStates);
    EmptyWithRoom(stageStates);
    EmptyWithRoom(transforms);
    EmptyWithRoom(textures);
    EmptyWithRoom(bindings);
    EmptyWithRoom(contents);
    userData.clear();
    EmptyWithRoom(constantWrites);
    EmptyWithRoom(constantData);
    if (!startConstants) {
        startConstants = std::make_unique<SShaderConstants>();
    }
    *startConstants = constants;
}

void CFrameLog::ReleaseHeld() {
    // Released from a list of their own, so that nothing a release does can reach the list being walked;
    // both lists keep their storage for the frames to come.
    releasing.swap(held);
    for (CDeviceChild* child : releasing) {
        child->ReleaseInternal();
    }
    releasing.clear();
}

std::span<const BYTE> CFrameLog::ContentsBytes(UINT index) const {
    return index < contents.size() ? std::span<const BYTE>(contents[index]->bytes) : std::span<const BYTE>();
}

DWORD CFrameLog::RenderState(const SDrawRecord& draw, D3DRENDERSTATETYPE state) const {
    return state < kRenderStateLimit ? renderStates[draw.renderStates].values[state] : 0;
}

std::span<const BYTE> CFrameLog::StreamBytes(const SDrawRecord& draw, UINT stream) const {
    if (draw.userData != kNoUserData) {
        return stream == 0 ? std::span<const BYTE>(userData[draw.userData].vertices)
                           : std::span<const BYTE>();
    }
    if (stream >= kStreamCount) {
        return {};
    }
    const SBindingEntry& entry = bindings[draw.bindings];
    const std::span<const BYTE> bytes = ContentsBytes(entry.streamContents[stream]);
    const UINT offset = entry.block.streams[stream].offset;
    return offset <= bytes.size() ? bytes.subspan(offset) : std::span<const BYTE>();
}

UINT CFrameLog::StreamStride(const SDrawRecord& draw, UINT stream) const {
    if (draw.userData != kNoUserData) {
        return stream == 0 ? userData[draw.userData].stride : 0;
    }
    return stream < kStreamCount ? bindings[draw.bindings].block.streams[stream].stride : 0;
}

std::span<const BYTE> CFrameLog::IndexBytes(const SDrawRecord& draw) const {
    if (draw.kind == EDrawKind::IndexedPrimitiveUP) {
        return userData[draw.userData].indices;
    }
    if (draw.kind != EDrawKind::IndexedPrimitive) {
        return {};
    }
    return ContentsBytes(bindings[draw.bindings].indexContents);
}

D3DFORMAT CFrameLog::IndexFormat(const SDrawRecord& draw) const {
    if (draw.kind == EDrawKind::IndexedPrimitiveUP) {
        return userData[draw.userData].indexFormat;
    }
    return draw.kind == EDrawKind::IndexedPrimitive ? bindings[draw.bindings].indexFormat : D3DFMT_UNKNOWN;
}

std::span<const BYTE> CFrameLog::TextureBytes(const SDrawRecord& draw, UINT sampler) const {
    return sampler < kSamplerCount ? ContentsBytes(textures[draw.textures].contents[sampler])
                                   : std::span<const BYTE>();
}

void CFrameLog::GetConstants(const SDrawRecord& draw, SShaderConstants* constants) const {
    *constants = *startConstants;
    for (UINT i = 0; i < draw.constantWrites && i < constantWrites.size(); ++i) {
        const SConstantWrite& write = constantWrites[i];
        void* target = nullptr;
        std::size_t registerBytes = 4 * sizeof(DWORD);
        switch (write.bank) {
            case EConstantBank::VertexFloat:
                target = constants->vertexFloat[write.start];
                break;
            case EConstantBank::VertexInt:
                target = constants->vertexInt[write.start];
                break;
            case EConstantBank::VertexBool:
                target = &constants->vertexBool[write.start];
                registerBytes = sizeof(BOOL);
                break;
            case EConstantBank::PixelFloat:
                target = constants->pixelFloat[write.start];
                break;
            case EConstantBank::PixelInt:
                target = constants->pixelInt[write.start];
                break;
            case EConstantBank::PixelBool:
                target = &constants->pixelBool[write.start];
                registerBytes = sizeof(BOOL);
                break;
        }
        std::memcpy(target, constantData.data() + write.dataOffset, registerBytes * write.count);
    }
}

}  // namespace d3d9
