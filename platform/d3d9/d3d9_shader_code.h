// Compiled shader code: a version token, comment blocks and instructions, then the end token. Every walk
// stays inside the size the caller gives; nothing here trusts the code to be well formed.
#pragma once

#include "platform/d3d9/d3d9_types.h"

namespace d3d9 {

inline constexpr DWORD kShaderEndToken = 0x0000FFFFu;
inline constexpr DWORD kVertexShaderVersionType = 0xFFFE0000u;
inline constexpr DWORD kPixelShaderVersionType = 0xFFFF0000u;

constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) {
    return kVertexShaderVersionType | (major << 8) | minor;
}
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) {
    return kPixelShaderVersionType | (major << 8) | minor;
}

// D3D_OK when code starts with a version token of the stage (shader model 2.0, 2.x or 3.0) and its end
// token lies within sizeInBytes, walking comment blocks and instructions by their encoded lengths;
// D3DERR_INVALIDCALL otherwise.
HRESULT ValidateShaderCode(const DWORD* code, UINT sizeInBytes, bool pixelStage);

// One comment block: the words that follow its comment token.
struct SShaderComment {
    const DWORD* words;
    UINT wordCount;
};

// Finds the first comment block before the end token whose first word is tag. False when the code is not
// valid for either stage or holds no such block.
bool FindShaderComment(const DWORD* code, UINT sizeInBytes, DWORD tag, SShaderComment* comment);

}  // namespace d3d9
