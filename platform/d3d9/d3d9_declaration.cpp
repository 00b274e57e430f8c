// Vertex declarations: element arrays checked and kept.
#include "platform/d3d9/d3d9_device_local.h"

#include <algorithm>
#include <new>

namespace d3d9 {

namespace {

// Indexed by an element's Type, so the order must follow D3DDECLTYPE. The type check in
// CreateVertexDeclaration keeps the index below D3DDECLTYPE_UNUSED.
constexpr BYTE kTypeSizes[D3DDECLTYPE_UNUSED] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

}  // namespace

// The element array has no length of its own: the end element must come within MAXD3DDECLLENGTH elements,
// and nothing past it is read.
HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
    CDevice& device = DeviceOf(*this);
    if (elements == nullptr || declaration == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *declaration = nullptr;
    auto guard = device.Guard();
    try {
        auto created = std::make_unique<CVertexDeclaration>(device);
        for (UINT i = 0;; ++i) {
            // Tested before the element is read. Index MAXD3DDECLLENGTH itself is still allowed,
            // which leaves room for that many elements and the end one.
            if (i > MAXD3DDECLLENGTH) {
                return D3DERR_INVALIDCALL;
            }
            const D3DVERTEXELEMENT9& element = elements[i];
            // The stream number alone marks the end element. This comes before the range checks
            // below, which would refuse that stream.
            if (element.Stream == D3DDECL_END.Stream) {
                if (element.Type != D3DDECLTYPE_UNUSED) {
                    return D3DERR_INVALIDCALL;
                }
                created->elements.push_back(element);
                break;
            }
            // A usage and index pair may appear once in the whole declaration, whatever the
            // stream: two TEXCOORD 0 elements fail, TEXCOORD 0 and TEXCOORD 1 pass.
            const bool duplicate = std::any_of(
                created->elements.begin(), created->elements.end(), [&](const D3DVERTEXELEMENT9& other) {
                    return other.Usage == element.Usage && other.UsageIndex == element.UsageIndex;
                });
            // The stream check also keeps the shift and the streamExtent index below in range, and
            // the type check does so for kTypeSizes.
            if (element.Stream >= kStreamCount || element.Stream >= device.caps.MaxStreams ||
                element.Type >= D3DDECLTYPE_UNUSED || element.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
                element.Usage > D3DDECLUSAGE_SAMPLE || element.UsageIndex >= 16 || element.Offset % 4 != 0 ||
                duplicate) {
                return D3DERR_INVALIDCALL;
            }
            created->elements.push_back(element);
            created->streamMask |= 1u << element.Stream;
            // The extent is the end of the furthest element on the stream, in whatever order they
            // come. An 8-byte type at offset 12 gives 20, and a 12-byte type at offset 0 after it
            // leaves 20.
            UINT& extent = created->streamExtent[element.Stream];
            extent = std::max<UINT>(extent, element.Offset + kTypeSizes[element.Type]);
        }
        return PublishChild(std::move(created), declaration);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Answers at most MAXD3DDECLLENGTH + 1 elements, the end element included.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* elementCount) {
    const CVertexDeclaration& declaration = static_cast<const CVertexDeclaration&>(*this);
    if (elementCount == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // A null array asks for the count alone. Otherwise the array must have room for every element:
    // the count is written here but not read as a limit.
    if (elements != nullptr) {
        std::copy(declaration.elements.begin(), declaration.elements.end(), elements);
    }
    *elementCount = static_cast<UINT>(declaration.elements.size());
    return D3D_OK;
}

}  // namespace d3d9
