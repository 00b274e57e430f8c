/*
 * Turns engine element lists into Direct3D declarations and shares them. CreateVertexDeclaration
 * hashes the list, looks for that hash in the device's declaration list and either adds a
 * reference or translates, creates and links a new declaration. Lookup, linking and count changes
 * run under the device lock while a device exists. Each declaration also carries the streams it
 * uses and a software mask, which the draw calls read later. SetVertexDeclaration holds one
 * reference for as long as the declaration stays bound.
 */
#include "engine/core/dx9_vertex_declaration.h"

#include <cstring>
#include <iterator>
#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Stored in a signed type field this reads as -1, which TranslateType turns into UNUSED, so an
// element read back without a known type is refused if passed in again.
constexpr std::uint8_t kNoType = 0xFF;

// Engine type code to Direct3D declaration type; UNUSED where there is none.
constexpr d3d9::BYTE kTypes[] = {
    d3d9::D3DDECLTYPE_FLOAT1, d3d9::D3DDECLTYPE_FLOAT2,    d3d9::D3DDECLTYPE_FLOAT3,
    d3d9::D3DDECLTYPE_FLOAT4, d3d9::D3DDECLTYPE_UNUSED,    d3d9::D3DDECLTYPE_UBYTE4,
    d3d9::D3DDECLTYPE_SHORT2, d3d9::D3DDECLTYPE_SHORT4,    d3d9::D3DDECLTYPE_UNUSED,
    d3d9::D3DDECLTYPE_UNUSED, d3d9::D3DDECLTYPE_FLOAT16_2, d3d9::D3DDECLTYPE_FLOAT16_4,
    d3d9::D3DDECLTYPE_UNUSED, d3d9::D3DDECLTYPE_UBYTE4N,   d3d9::D3DDECLTYPE_D3DCOLOR,
    d3d9::D3DDECLTYPE_UNUSED, d3d9::D3DDECLTYPE_UNUSED,    d3d9::D3DDECLTYPE_UNUSED,
    d3d9::D3DDECLTYPE_UNUSED, d3d9::D3DDECLTYPE_UNUSED,
};
constexpr std::uint8_t kUsageCount = 14;  // Direct3D's usages 0 to 13 keep their numbers
constexpr std::uint32_t kBlendIndicesUsage = 2;
// Blend matrices a blend-indices element of type code 0 to 3 asks for.
constexpr std::int32_t kBlendMatricesOfType[] = {2, 3, 4, 4};

d3d9::BYTE TranslateType(std::int8_t code) {
    // Codes are signed, so both ends need a test: the table covers 0 to 19, and a negative code
    // would index before it.
    if (code < 0 || code >= static_cast<std::int8_t>(std::size(kTypes))) return d3d9::D3DDECLTYPE_UNUSED;
    return kTypes[code];
}

std::uint8_t TypeCodeOf(d3d9::BYTE type) {
    if (type == d3d9::D3DDECLTYPE_UNUSED) return kNoType;
    // Each usable Direct3D type stands once in the table, so the first match is the exact inverse
    // of TranslateType.
    for (std::uint8_t code = 0; code < std::size(kTypes); ++code) {
        if (kTypes[code] == type) return code;
    }
    return kNoType;
}

// The bytes of the array as signed values: b(0) + the sum of b(k) x 31^(k + 1), wrapping.
std::uint32_t HashElements(const S_DX9_VERTEX_ELEMENT* elements, std::int32_t count) {
    // An empty list may come with a null pointer, so byte 0 must not be read.
    if (count == 0) return 0;
    const auto* bytes = reinterpret_cast<const std::int8_t*>(elements);
    const std::size_t length = std::size_t{8} * static_cast<std::size_t>(count);
    std::uint32_t hash = static_cast<std::uint32_t>(bytes[0]);
    std::uint32_t power = 31;
    for (std::size_t k = 0; k < length; ++k) {
        // A byte of 0xFF counts as -1 and so subtracts the power. An element with bytes 1, 2 and
        // six zeros gives 1 + 1 x 31 + 2 x 961 = 1954.
        hash += static_cast<std::uint32_t>(bytes[k]) * power;
        power *= 31;
    }
    return hash;
}

}  // namespace

std::int32_t CDX9VertexDeclaration::AddRef() {
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return ++refCount;
    device->deviceLock->Enter();
    const std::int32_t count = ++refCount;
    device->deviceLock->Leave();
    return count;
}

std::int32_t CDX9VertexDeclaration::Release() {
    // The count and the unlinking change together, so that no lookup finds a declaration on its way out.
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice();
    // With the device gone there is neither a lock to take nor a list to leave; only the count
    // decides.
    if (device == nullptr) {
        const std::int32_t count = --refCount;
        if (count == 0) Destroy();
        return count;
    }
    device->deviceLock->Enter();
    const std::int32_t count = --refCount;
    if (count == 0) {
        for (CDX9VertexDeclaration** link = &device->declarationList; *link != nullptr;
             link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                break;
            }
        }
        next = nullptr;
    }
    device->deviceLock->Leave();
    // Runs after the lock is left. The declaration is already out of the list, so no other thread
    // can reach it through a lookup.
    if (count == 0) Destroy();
    return count;
}

void CDX9VertexDeclaration::Destroy() {
    if (d3dDeclaration != nullptr) d3dDeclaration->Release();
    this->~CDX9VertexDeclaration();
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

std::int32_t CDX9VertexDeclaration::GetElements(S_DX9_VERTEX_ELEMENT* elements) const {
    // One slot more than the largest list, because Direct3D also writes the end element.
    d3d9::D3DVERTEXELEMENT9 d3dElements[d3d9::MAXD3DDECLLENGTH + 1];
    d3d9::UINT count = 0;
    if (d3dDeclaration == nullptr || d3dDeclaration->GetDeclaration(d3dElements, &count) != d3d9::D3D_OK) {
        return 0;
    }
    std::int32_t written = 0;
    for (d3d9::UINT i = 0; i < count && written < kMaxElements; ++i) {
        const d3d9::D3DVERTEXELEMENT9& element = d3dElements[i];
        // Stream 0xFF marks Direct3D's end element, which the caller does not get.
        if (element.Stream == 0xFF) break;
        const std::uint8_t usage = element.Usage < kUsageCount ? element.Usage : kNoType;
        elements[written++] = {element.Stream,
                               element.Offset,
                               static_cast<std::int8_t>(TypeCodeOf(element.Type)),
                               0,
                               static_cast<std::int8_t>(usage),
                               element.UsageIndex};
    }
    return written;
}

CDX9VertexDeclaration* CDX9GraphicsDevice::CreateVertexDeclaration(const S_DX9_VERTEX_ELEMENT* elements,
                                                                   std::int32_t count) {
    if (count < 0 || count > CDX9VertexDeclaration::kMaxElements || (elements == nullptr && count != 0)) {
        return nullptr;
    }
    const std::uint32_t hash = HashElements(elements, count);

    // Held from the lookup until the new declaration is linked; otherwise two threads asking for
    // the same list could both miss and create it twice. Each return below has to leave the lock
    // first.
    deviceLock->Enter();
    CDX9VertexDeclaration* found = declarationList;
    while (found != nullptr && found->hash != hash) found = found->next;
    if (found != nullptr) {
        // Counted directly because the lock is already held. A listed declaration has a count of
        // at least 1, since Release unlinks it in the same locked section that reaches 0.
        ++found->refCount;
        deviceLock->Leave();
        return found;
    }

    d3d9::D3DVERTEXELEMENT9 d3dElements[CDX9VertexDeclaration::kMaxElements + 1];
    std::uint32_t usedStreams = 0;
    std::int32_t blendMatrices = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const S_DX9_VERTEX_ELEMENT& element = elements[i];
        const d3d9::BYTE type = TranslateType(element.type);
        // Direct3D has 16 streams; the stream list and masks hold no more.
        if (type == d3d9::D3DDECLTYPE_UNUSED || element.stream >= d3d9::kStreamCount) {
            deviceLock->Leave();
            return nullptr;
        }
        d3dElements[i] = {element.stream,
                          element.offset,
                          type,
                          d3d9::D3DDECLMETHOD_DEFAULT,
                          static_cast<d3d9::BYTE>(element.usage),
                          element.usageIndex};
        usedStreams |= 1u << element.stream;
        if (static_cast<std::uint32_t>(element.usage) == kBlendIndicesUsage && element.type >= 0 &&
            element.type < static_cast<std::int8_t>(std::size(kBlendMatricesOfType))) {
            // Type code 1 asks for 3 matrices, for example. Other types leave the number alone,
            // and with several such elements the last one counts.
            blendMatrices = kBlendMatricesOfType[element.type];
        }
    }
    d3dElements[count] = d3d9::D3DDECL_END;

    void* memory = allocator->AllocateZeroed(sizeof(CDX9VertexDeclaration), &kAllocInfo);
    if (memory == nullptr) {
        deviceLock->Leave();
        return nullptr;
    }
    CDX9VertexDeclaration* declaration = new (memory) CDX9VertexDeclaration();
    declaration->hash = hash;
    if (d3dDevice->CreateVertexDeclaration(d3dElements, &declaration->d3dDeclaration) != d3d9::D3D_OK) {
        declaration->d3dDeclaration = nullptr;
        // The declaration is not linked yet, so Destroy only has to free it; the null above keeps
        // it from releasing a Direct3D object that was never made.
        declaration->Destroy();
        deviceLock->Leave();
        return nullptr;
    }
    std::memset(declaration->streams, CDX9VertexDeclaration::kNoStream, sizeof(declaration->streams));
    std::int32_t listed = 0;
    // Walking the bits upward gives an increasing list without duplicates: elements on streams 2,
    // 0 and 2 give mask 5 and the list 0, 2, then kNoStream. With all 16 streams in use there is
    // no end mark, so readers must also stop at 16.
    for (std::uint8_t stream = 0; stream < d3d9::kStreamCount; ++stream) {
        if ((usedStreams & (1u << stream)) != 0) declaration->streams[listed++] = stream;
    }
    // The mask covers all streams of the declaration, not just the one with the blend indices.
    // With 3 matrices wanted and 2 available, streams 0 and 2 give mask 5; otherwise it stays 0.
    if (maxBlendMatrices < blendMatrices) declaration->softwareMask = usedStreams;
    declaration->refCount = 1;
    declaration->next = declarationList;
    declarationList = declaration;
    deviceLock->Leave();
    return declaration;
}

void CDX9GraphicsDevice::SetVertexDeclaration(CDX9VertexDeclaration* declaration) {
    if (declaration == boundDeclaration) return;
    // Comes before the binding changes, so that pending work still meets the old declaration.
    FlushIfPending();
    if (boundDeclaration != nullptr) boundDeclaration->Release();
    boundDeclaration = declaration;
    // Unbinding makes no Direct3D call; the draw calls test boundDeclaration and do nothing while
    // it is null.
    if (declaration == nullptr) return;
    d3dDevice->SetVertexDeclaration(declaration->d3dDeclaration);
    declaration->AddRef();
}

}  // namespace zuno
