// Plain value types shared by the device and the D3DX helpers.
#pragma once

#include "platform/win32/win32_types.h"

namespace d3d9 {

using win32::BOOL;
using win32::DWORD;
using win32::HRESULT;
using win32::INT;
using win32::UINT;

using D3DCOLOR = DWORD;

struct D3DVECTOR {
    float x;
    float y;
    float z;
};

// Row-major; row vectors are multiplied from the left, translation sits in the fourth row.
struct D3DMATRIX {
    float m[4][4];
};

}  // namespace d3d9
