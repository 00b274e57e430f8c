// Constant tables of compiled shader code: the 'CTAB' comment block the compiler leaves in the code names
// every constant with its register set, first register and register count. The setters turn values into
// the registers of the table's stage on the device they are given, clipped to the registers the constant
// owns.
#pragma once

#include "platform/d3d9/d3d9_types.h"
#include "platform/d3d9/d3dx9_math.h"
#include "platform/win32/win32_unknown.h"

namespace d3d9 {

class IDirect3DDevice9;

// Names one constant of one table; 0 names none. Kept 32-bit: the engine stores handles in 32-bit fields.
using D3DXHANDLE = DWORD;

enum D3DXREGISTER_SET : UINT {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};

enum D3DXPARAMETER_CLASS : UINT {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

// The value types the setters convert to; other types (textures, samplers, ...) keep the number stored.
enum D3DXPARAMETER_TYPE : UINT {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
};

struct D3DXCONSTANTTABLE_DESC {
    const char* Creator;
    DWORD Version;
    UINT Constants;
};

struct D3DXCONSTANT_DESC {
    const char* Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    const void* DefaultValue;  // null when the table gives none
};

// Reference counted; lives on after the code it was read from is freed. Every setter writes through the
// device it is given (the program's own device) and answers D3DERR_INVALIDCALL for an unknown handle, a
// null device or data, or a constant that holds no values (samplers, textures, structures).
//
// Values fill a constant in its declared order (element, row, column). Scalar arrays (SetFloatArray,
// SetIntArray, SetBoolArray) and SetValue (raw 4-byte values of the constant's own type) are packed;
// each vector of SetVectorArray fills one row; each matrix of SetMatrixArray fills one element of a matrix
// constant (its top-left rows x columns) or four rows of any other. Float4 and int4 registers hold a row
// each (a column each for column-major matrices), with unused components 0; bool registers hold one value
// each. Values are converted to the constant's type, then to its register set.
class ID3DXConstantTable : public win32::IUnknown {
public:
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc);
    // Fills one description; count, when given, receives 1.
    HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count);
    // The sampler register of a sampler constant, (UINT)-1 for anything else.
    UINT GetSamplerIndex(D3DXHANDLE sampler);
    // Top-level constants only: a parent other than 0 or an unknown name gives 0. Names are case-sensitive.
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name);

    HRESULT SetValue(IDirect3DDevice9* device, D3DXHANDLE constant, const void* data, UINT bytes);
    HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE constant, BOOL value);
    HRESULT SetBoolArray(IDirect3DDevice9* device, D3DXHANDLE constant, const BOOL* values, UINT count);
    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, INT value);
    HRESULT SetIntArray(IDirect3DDevice9* device, D3DXHANDLE constant, const INT* values, UINT count);
    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, FLOAT value);
    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE constant, const FLOAT* values, UINT count);
    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* vector);
    HRESULT SetVectorArray(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* vectors,
                           UINT count);
    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXMATRIX* matrix);
    HRESULT SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXMATRIX* matrices,
                           UINT count);

protected:
    ID3DXConstantTable() = default;
    ~ID3DXConstantTable() override = default;
};

// Reads the constant table of compiled code (either stage). Fails with D3DERR_INVALIDCALL for code that
// ValidateShaderCode refuses, code without a 'CTAB' comment block, or a table whose offsets, counts or
// strings leave its block; E_OUTOFMEMORY when memory runs out. *table is null on failure.
HRESULT D3DXGetShaderConstantTable(const DWORD* code, UINT sizeInBytes, ID3DXConstantTable** table);

}  // namespace d3d9
