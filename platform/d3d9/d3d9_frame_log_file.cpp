/*
 * Turns the draws of a recorded frame into text and adds them to the log file. For each draw,
 * Write builds a head (frame and draw number) and a tail (textures, target, states); a
 * pre-transformed triangle list is then split into sprites that share that head and tail, and
 * another draw becomes one summary line. Sprite vertices are decoded from the bytes the log kept,
 * with each read bounds-checked. A frame's text is gathered in memory and written and flushed in
 * one go, and the first failure to open or write stops all later output.
 */
#include "platform/d3d9/d3d9_frame_log_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_frame_log.h"

namespace d3d9 {

namespace {

// Formats into a fixed buffer, so one call adds at most 159 characters and cuts off the rest. Keep
// each call short and split long lines over several calls. A formatting error adds nothing.
[[gnu::format(printf, 2, 3)]] void Append(std::string& text, const char* format, ...) {
    char buffer[160];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0) {
        // vsnprintf returns the length the whole text would have had, not what fitted: for 200
        // characters it returns 200, of which 159 are in the buffer before the terminator.
        text.append(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
    }
}

// Texel positions come from float texture coordinates: rounded to a thousandth, so that an exact
// rectangle reads as whole numbers.
double Rounded(double value) {
    // A product such as 63.99997, from a coordinate just short of a quarter of 256 texels, comes
    // out as 64.
    const double rounded = std::round(value * 1000.0) / 1000.0;
    // Negative zero compares equal to zero, so this turns it into plain 0 and keeps "-0" out of
    // the log.
    return rounded == 0.0 ? 0.0 : rounded;
}

// Where a pre-transformed vertex of stream 0 keeps its fields; -1 for a field it lacks.
struct SVertexLayout {
    int position = -1;
    int color = -1;
    int texCoord = -1;
};

// Succeeds only when stream 0 has a four-float POSITIONT element. A colour or texture coordinate
// of another type than those tested stays at -1, and the sprite is then written without that
// field.
bool FindPreTransformedLayout(const SBindingBlock& bindings, SVertexLayout* layout) {
    const auto* declaration = static_cast<const CVertexDeclaration*>(bindings.declaration);
    if (declaration == nullptr) {
        return false;
    }
    for (const D3DVERTEXELEMENT9& element : declaration->elements) {
        // Only stream 0 is decoded later, so offsets into other streams would be meaningless here.
        if (element.Stream != 0 || element.UsageIndex != 0) {
            continue;
        }
        if (element.Usage == D3DDECLUSAGE_POSITIONT && element.Type == D3DDECLTYPE_FLOAT4) {
            layout->position = element.Offset;
        } else if (element.Usage == D3DDECLUSAGE_COLOR && element.Type == D3DDECLTYPE_D3DCOLOR) {
            layout->color = element.Offset;
        } else if (element.Usage == D3DDECLUSAGE_TEXCOORD && element.Type == D3DDECLTYPE_FLOAT2) {
            layout->texCoord = element.Offset;
        }
    }
    return layout->position >= 0;
}

struct SVertex {
    // The vertex's place in the stream, base vertex included. Corners are told apart by this
    // number, not by position, so two vertices at the same spot still count as two.
    std::int64_t number;
    float x, y, z;
    DWORD color;
    float u, v;
};

// The vertices a draw read, element by element, checked against the bytes the log kept.
class CDrawVertices {
public:
    // Keeps references to the draw and the layout and views of the log's bytes, so all of them
    // must outlive this object.
    CDrawVertices(const CFrameLog& log, const SDrawRecord& draw, const SVertexLayout& layout)
        : draw(draw),
          layout(layout),
          vertices(log.StreamBytes(draw, 0)),
          stride(log.StreamStride(draw, 0)),
          indices(log.IndexBytes(draw)),
          indexSize(log.IndexFormat(draw) == D3DFMT_INDEX32 ? 4u : 2u) {}

    // False when the draw's data do not hold the element's vertex.
    bool Get(UINT element, SVertex* vertex) const {
        // The element counts vertices in the order the draw reads them. For an unindexed draw it
        // leads straight to the vertex; for an indexed one the number is replaced below.
        std::int64_t number = std::int64_t{draw.firstVertex} + element;
        if (draw.kind == EDrawKind::IndexedPrimitive || draw.kind == EDrawKind::IndexedPrimitiveUP) {
            // Computed in 64 bits so that a large start index cannot wrap. With start index 6,
            // element 2 and 16-bit indices, the index lies at byte 16 and needs at least 18 bytes.
            const std::uint64_t at = (std::uint64_t{draw.startIndex} + element) * indexSize;
            if (at + indexSize > indices.size()) {
                return false;
            }
            // Must start at zero: a 16-bit index fills only the low two bytes.
            DWORD index = 0;
            std::memcpy(&index, indices.data() + at, indexSize);
            number = std::int64_t{draw.baseVertexIndex} + index;
        }
        // A negative base vertex can make the number negative. The unsigned product then wraps,
        // which is harmless because the sign test on the next line refuses the vertex before the
        // sum counts.
        const auto start = static_cast<std::uint64_t>(number) * stride;
        if (number < 0 || start + Extent() > vertices.size()) {
            return false;
        }
        const BYTE* bytes = vertices.data() + start;
        *vertex = {number, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f};
        // Copied with memcpy because the offsets and the stride need not leave the floats aligned.
        std::memcpy(&vertex->x, bytes + layout.position, sizeof(float));
        std::memcpy(&vertex->y, bytes + layout.position + 4, sizeof(float));
        std::memcpy(&vertex->z, bytes + layout.position + 8, sizeof(float));
        if (layout.color >= 0) {
            std::memcpy(&vertex->color, bytes + layout.color, sizeof(DWORD));
        }
        if (layout.texCoord >= 0) {
            std::memcpy(&vertex->u, bytes + layout.texCoord, sizeof(float));
            std::memcpy(&vertex->v, bytes + layout.texCoord + 4, sizeof(float));
        }
        return true;
    }

private:
    // Bytes needed from the vertex's start, which may be fewer than the stride for the last
    // vertex. With position at 0, colour at 16 and coordinates at 20 this is 28. A missing field
    // gives 3 or 7, always less than the position's 16, so it never decides the maximum.
    std::uint64_t Extent() const {
        return static_cast<std::uint64_t>(
            std::max({layout.position + 16, layout.color + 4, layout.texCoord + 8}));
    }

    const SDrawRecord& draw;
    const SVertexLayout& layout;
    std::span<const BYTE> vertices;
    UINT stride;
    std::span<const BYTE> indices;
    UINT indexSize;
};

// Goes from an interface pointer to the resource that owns it, so a surface that is a texture's
// level yields the texture and its serial.
const CResource* ResourceOf(IDirect3DResource9* resource) {
    CDeviceChild* child = CDevice::ChildOf(resource);
    return child != nullptr ? &static_cast<const CResource&>(child->Owner()) : nullptr;
}

// The texture, target and state fields every line of the draw ends with.
void AppendDrawTail(std::string& tail, const CFrameLog& log, const SDrawRecord& draw) {
    const CResource* texture = ResourceOf(log.Textures(draw).textures[0]);
    if (texture != nullptr && !texture->subresources.empty()) {
        Append(tail, " tex=%u size=%ux%u", texture->serial, texture->subresources[0].width,
               texture->subresources[0].height);
    } else {
        tail += " tex=none";
    }
    const SBindingBlock& bindings = log.Bindings(draw);
    IDirect3DSurface9* target = bindings.renderTargets[0];
    const CResource* targetResource = ResourceOf(target);
    if (targetResource == nullptr) {
        tail += " target=none";
    } else {
        const std::vector<CSurface*>& backBuffers = targetResource->device.backBuffers;
        // Compares addresses of owners, so this matches only when the target's owner is itself one
        // of its device's back buffers.
        const bool backBuffer = std::find(backBuffers.begin(), backBuffers.end(),
                                          static_cast<const CResource*>(targetResource)) != backBuffers.end();
        if (backBuffer) {
            tail += " target=bb";
        } else {
            Append(tail, " target=%u", targetResource->serial);
        }
    }
    const auto state = [&](D3DRENDERSTATETYPE type) { return log.RenderState(draw, type); };
    if (state(D3DRS_ALPHABLENDENABLE) == 0) {
        tail += " blend=off";
    } else {
        Append(tail, " blend=%u,%u,%u", state(D3DRS_SRCBLEND), state(D3DRS_DESTBLEND), state(D3DRS_BLENDOP));
    }
    if (state(D3DRS_ZENABLE) == 0) {
        tail += " ztest=off";
    } else {
        Append(tail, " ztest=%u", state(D3DRS_ZFUNC));
    }
    Append(tail, " zwrite=%u", state(D3DRS_ZWRITEENABLE) != 0 ? 1u : 0u);
    if (state(D3DRS_ALPHATESTENABLE) == 0) {
        tail += " atest=off";
    } else {
        Append(tail, " atest=%u,%u", state(D3DRS_ALPHAFUNC), state(D3DRS_ALPHAREF));
    }
    if (state(D3DRS_SCISSORTESTENABLE) == 0) {
        tail += " scissor=off";
    } else {
        const win32::RECT& r = bindings.scissorRect;
        Append(tail, " scissor=%d,%d,%d,%d", static_cast<int>(r.left), static_cast<int>(r.top),
               static_cast<int>(r.right), static_cast<int>(r.bottom));
    }
    const SStageStateBlock& stages = log.StageStates(draw);
    Append(tail, " stage0=%u,%u vs=%d ps=%d", stages.stage[0][D3DTSS_COLOROP],
           stages.stage[0][D3DTSS_ALPHAOP], bindings.vertexShader != nullptr ? 1 : 0,
           bindings.pixelShader != nullptr ? 1 : 0);
    // A depth buffer that is a texture's level can be sampled later: it is named like a target.
    CDeviceChild* depth = bindings.depthStencil != nullptr ? CDevice::ChildOf(bindings.depthStencil) : nullptr;
    // A depth surface that owns itself belongs to no texture and gets no field.
    if (depth != nullptr && &depth->Owner() != depth) {
        Append(tail, " zbuf=%u", static_cast<const CResource&>(depth->Owner()).serial);
    }
    // The first texture found brings the field's name and later ones a comma, so without any the
    // field is left out. Serial 12 on stage 1 and 40 on stage 3 give " samplers=1:12,3:40".
    const char* separator = " samplers=";
    for (UINT stage = 1; stage < kSamplerCount; ++stage) {
        const CResource* texture = ResourceOf(log.Textures(draw).textures[stage]);
        if (texture == nullptr) continue;
        Append(tail, "%s%u:%u", separator, stage, texture->serial);
        separator = ",";
    }
    tail += '\n';
}

// One sprite's fields, between the line's head and the draw's tail.
void AppendSprite(std::string& text, const SVertex* corners, int count, const CResource* texture,
                  const SVertexLayout& layout) {
    // The box starts at the first corner, so count must be at least 1. Taking minimum and maximum
    // drops the direction of the coordinates: a mirrored sprite shows the same src as an
    // unmirrored one, and only pos tells how the corners lie.
    float left = corners[0].x, top = corners[0].y, right = corners[0].x, bottom = corners[0].y;
    float u0 = corners[0].u, v0 = corners[0].v, u1 = corners[0].u, v1 = corners[0].v;
    bool oneColor = true;
    for (int i = 1; i < count; ++i) {
        left = std::min(left, corners[i].x);
        top = std::min(top, corners[i].y);
        right = std::max(right, corners[i].x);
        bottom = std::max(bottom, corners[i].y);
        u0 = std::min(u0, corners[i].u);
        v0 = std::min(v0, corners[i].v);
        u1 = std::max(u1, corners[i].u);
        v1 = std::max(v1, corners[i].v);
        oneColor = oneColor && corners[i].color == corners[0].color;
    }
    Append(text, " rect=%g,%g,%g,%g pos=", left, top, right, bottom);
    for (int i = 0; i < count; ++i) {
        Append(text, i == 0 ? "%g,%g" : ",%g,%g", corners[i].x, corners[i].y);
    }
    if (layout.texCoord >= 0 && texture != nullptr && !texture->subresources.empty()) {
        const double width = texture->subresources[0].width;
        const double height = texture->subresources[0].height;
        // For u from 0.25 to 0.5 on a texture 256 wide, this gives x 64 and width 64.
        Append(text, " src=%g,%g,%g,%g", Rounded(u0 * width), Rounded(v0 * height),
               Rounded((u1 - u0) * width), Rounded((v1 - v0) * height));
    }
    Append(text, " depth=%g", corners[0].z);
    if (layout.color >= 0) {
        const int colors = oneColor ? 1 : count;
        for (int i = 0; i < colors; ++i) {
            Append(text, i == 0 ? " color=%08x" : ",%08x", corners[i].color);
        }
    }
}

// The sprites of a pre-transformed triangle list: each pair of triangles over four vertices is a quad
// (its corners in the order they are stored), every other triangle stands alone.
void AppendSprites(std::string& text, const std::string& head, const std::string& tail, const CFrameLog& log,
                   const SDrawRecord& draw, const SVertexLayout& layout) {
    const CDrawVertices vertices(log, draw, layout);
    const CResource* texture = ResourceOf(log.Textures(draw).textures[0]);
    UINT sprite = 0;
    // The two counters move apart: a quad takes two triangles but one sprite number, so three
    // triangles can read quad=0, tri=1.
    for (UINT triangle = 0; triangle < draw.primitiveCount; ++sprite) {
        SVertex read[6];
        bool readable = true;
        // The last triangle has no partner, so only its own three vertices are read.
        const UINT elements = triangle + 1 < draw.primitiveCount ? 6 : 3;
        for (UINT i = 0; i < elements && readable; ++i) {
            readable = vertices.Get(triangle * 3 + i, &read[i]);
        }
        text += head;
        if (!readable) {
            Append(text, " tri=%u unreadable", sprite);
            text += tail;
            // Moves on by one triangle only, so the next one gets its own try.
            ++triangle;
            continue;
        }
        SVertex corners[4];
        int distinct = 0;
        for (UINT i = 0; i < elements; ++i) {
            // The count may pass 4 while the array holds only 4, hence the cap on the search.
            // Indices 0,1,2,0,2,3 give 4 distinct vertices, two unconnected triangles 6. An
            // unindexed draw never repeats a number, so it yields only single triangles.
            const bool seen = std::any_of(corners, corners + std::min(distinct, 4),
                                          [&](const SVertex& c) { return c.number == read[i].number; });
            if (!seen) {
                if (distinct < 4) corners[distinct] = read[i];
                ++distinct;
            }
        }
        if (elements == 6 && distinct == 4) {
            // Sorting by vertex number gives buffer order, whatever order the indices name the
            // corners in. It also makes the lowest-numbered vertex the one whose z is printed.
            std::sort(corners, corners + 4,
                      [](const SVertex& a, const SVertex& b) { return a.number < b.number; });
            Append(text, " quad=%u", sprite);
            AppendSprite(text, corners, 4, texture, layout);
            triangle += 2;
        } else {
            Append(text, " tri=%u", sprite);
            // A lone triangle keeps the order in which the draw read its vertices.
            AppendSprite(text, read, 3, texture, layout);
            ++triangle;
        }
        text += tail;
    }
}

const char* KindName(EDrawKind kind) {
    switch (kind) {
        case EDrawKind::Primitive:
            return "plain";
        case EDrawKind::IndexedPrimitive:
            return "indexed";
        case EDrawKind::PrimitiveUP:
            return "user";
        case EDrawKind::IndexedPrimitiveUP:
            return "indexeduser";
    }
    return "?";
}

}  // namespace

CFrameLogFile::CFrameLogFile(std::string path) : path(std::move(path)) {}

CFrameLogFile::~CFrameLogFile() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

void CFrameLogFile::Write(const CFrameLog& log, std::uint32_t liveTextures, std::uint32_t backBufferWidth,
                          std::uint32_t backBufferHeight) {
    if (failed) {
        return;
    }
    // Opened by the first call and kept open, so mode "w" empties an old file once and later
    // frames follow on.
    if (file == nullptr) {
        file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            std::fprintf(stderr, "VARNHOLT_FRAME_LOG: cannot write '%s': %s\n", path.c_str(),
                         std::strerror(errno));
            failed = true;
            return;
        }
    }
    text.clear();
    const std::vector<SDrawRecord>& draws = log.Draws();
    for (std::size_t index = 0; index < draws.size(); ++index) {
        const SDrawRecord& draw = draws[index];
        head.clear();
        Append(head, "frame=%llu draw=%zu", static_cast<unsigned long long>(log.FrameIndex()), index);
        // Built once per draw, since a batch repeats the same tail on each of its sprite lines.
        tail.clear();
        AppendDrawTail(tail, log, draw);
        // A new layout for each draw, because the search only sets the fields it finds and old
        // offsets would otherwise remain.
        SVertexLayout layout;
        if (draw.type == D3DPT_TRIANGLELIST && FindPreTransformedLayout(log.Bindings(draw), &layout)) {
            AppendSprites(text, head, tail, log, draw, layout);
            continue;
        }
        text += head;
        Append(text, " kind=%s type=%u prims=%u verts=%u", KindName(draw.kind),
               static_cast<unsigned>(draw.type), draw.primitiveCount, draw.vertexCount);
        text += tail;
    }
    // Written for a frame without draws too, so each frame leaves at least this line.
    Append(text, "frame=%llu textures=%u bb=%ux%u\n", static_cast<unsigned long long>(log.FrameIndex()), liveTextures,
           backBufferWidth, backBufferHeight);
    // fwrite may only fill the stream's buffer, so an error such as a full disk can show up first
    // in the flush; both results are tested.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        std::fprintf(stderr, "VARNHOLT_FRAME_LOG: cannot write '%s': %s\n", path.c_str(),
                     std::strerror(errno));
        failed = true;
    }
}

}  // namespace d3d9
