#include "platform/d3d9/d3d9_shader_code.h"

namespace d3d9 {
namespace {

constexpr DWORD kCommentOpcode = 0xFFFEu;

bool IsSupportedVersion(DWORD token, bool pixelStage) {
    const DWORD type = pixelStage ? kPixelShaderVersionType : kVertexShaderVersionType;
    if ((token & 0xFFFF0000u) != type) return false;
    const DWORD version = token & 0xFFFFu;
    // Models below 2.0 do not encode instruction lengths, so their code cannot be walked safely.
    return version == 0x0200u || version == 0x0201u || version == 0x0300u;
}

// Walks the tokens after the version token up to the end token, handing every comment block to
// onComment. True when the end token lies within the code.
template <typename OnComment>
bool WalkInstructions(const DWORD* code, UINT wordCount, OnComment&& onComment) {
    UINT at = 1;
    while (at < wordCount) {
        const DWORD token = code[at];
        if (token == kShaderEndToken) return true;
        UINT following;
        if ((token & 0xFFFFu) == kCommentOpcode) {
            following = (token >> 16) & 0x7FFFu;
            if (following > wordCount - at - 1) return false;
            onComment(SShaderComment{code + at + 1, following});
        } else {
            following = (token >> 24) & 0x0Fu;
        }
        at += 1 + following;
    }
    return false;
}

}  // namespace

HRESULT ValidateShaderCode(const DWORD* code, UINT sizeInBytes, bool pixelStage) {
    const UINT wordCount = sizeInBytes / sizeof(DWORD);
    if (code == nullptr || wordCount < 2 || !IsSupportedVersion(code[0], pixelStage))
        return D3DERR_INVALIDCALL;
    return WalkInstructions(code, wordCount, [](const SShaderComment&) {}) ? D3D_OK : D3DERR_INVALIDCALL;
}

bool FindShaderComment(const DWORD* code, UINT sizeInBytes, DWORD tag, SShaderComment* comment) {
    const UINT wordCount = sizeInBytes / sizeof(DWORD);
    if (code == nullptr || wordCount < 2) return false;
    if (!IsSupportedVersion(code[0], false) && !IsSupportedVersion(code[0], true)) return false;
    bool found = false;
    const bool ended = WalkInstructions(code, wordCount, [&](const SShaderComment& block) {
        if (!found && block.wordCount > 0 && block.words[0] == tag) {
            *comment = block;
            found = true;
        }
    });
    return ended && found;
}

}  // namespace d3d9
