// What the device knows of each format: its size, its class and what it may be used as, and how a clear
// colour or depth value is written in it.
#pragma once

#include "platform/d3d9/d3d9_types.h"

namespace d3d9 {

struct SFormatInfo {
    D3DFORMAT format;
    UINT bytes;  // per texel, or per 4x4 block of a block-compressed format
    bool blockCompressed;
    bool depth;
    bool stencil;
    bool renderTarget;
    bool multiSample;
    bool srgbRead;
    bool srgbWrite;
};

// Null for a format the device does not know (index formats included).
const SFormatInfo* FindFormat(D3DFORMAT format);

// Bytes of one packed row and the number of rows of a width x height level.
UINT PackedRowBytes(const SFormatInfo& info, UINT width);
UINT RowCount(const SFormatInfo& info, UINT height);

// Writes one texel of a clear colour (D3DCOLOR, ARGB) in a render-target format.
void PackColor(const SFormatInfo& info, D3DCOLOR color, BYTE* texel);
// Writes depth (0..1) and/or stencil into one texel of a depth format, keeping the other part.
void PackDepthStencil(const SFormatInfo& info, bool writeDepth, float z, bool writeStencil, DWORD stencil,
                      BYTE* texel);

}  // namespace d3d9
