/*
 * Reads the constant table embedded as a comment in compiled shader code and uses it to set shader
 * constants by handle. D3DXGetShaderConstantTable validates the code, finds the comment and has
 * Load copy and check it; a table reaches the caller only if that succeeds. The setters wrap their
 * argument in an SSource and pass it to Write, which picks the bool path or the four-component
 * path. Both paths pull values one by one through Fetch, convert them to the declared type and
 * send them to the device in chunks. Names, creator and default values point into the table's own
 * block, so they last only as long as the table.
 */
#include "platform/d3d9/d3dx9_shader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_shader_code.h"

namespace d3d9 {
namespace {

constexpr DWORD kConstantTableTag = 0x42415443u;  // 'CTAB'
// Sizes of the fixed records in the block. Offsets stored in the table count from the start of the
// block.
constexpr UINT kHeaderBytes = 28;
constexpr UINT kConstantInfoBytes = 20;
constexpr UINT kTypeInfoBytes = 16;
// Registers gathered before each device call; keeps the staging buffers on the stack.
constexpr UINT kChunkRegisters = 32;

// Random access into a table block. A read outside the block yields zeros and sets the sticky error flag.
class CBlockReader {
public:
    // Borrows the data without copying it, so the block must outlive the reader.
    CBlockReader(const BYTE* data, UINT size) : data(data), size(size) {}

    // Lets a caller make several reads in a row and test once afterwards, since a failed read
    // returns zeros meanwhile.
    bool Failed() const { return failed; }

    // Compares by subtraction so that a huge offset plus length cannot wrap around. With size 100,
    // 4 bytes at offset 96 pass and 5 fail. Because the flag is sticky, after one failure even a
    // valid range answers false.
    bool Contains(std::uint64_t offset, std::uint64_t bytes) {
        if (offset > size || bytes > size - offset) failed = true;
        return !failed;
    }

    // Built byte by byte, low byte first, so neither the alignment of the offset nor the host's
    // byte order matters.
    WORD U16(std::uint64_t offset) {
        if (!Contains(offset, 2)) return 0;
        return static_cast<WORD>(data[offset] | data[offset + 1] << 8);
    }

    DWORD U32(std::uint64_t offset) {
        if (!Contains(offset, 4)) return 0;
        // Each byte is widened to DWORD before the shift; as a promoted int, a high byte shifted
        // by 24 would run into the sign bit.
        return static_cast<DWORD>(data[offset]) | static_cast<DWORD>(data[offset + 1]) << 8 |
               static_cast<DWORD>(data[offset + 2]) << 16 | static_cast<DWORD>(data[offset + 3]) << 24;
    }

    // A zero-terminated string that ends inside the block, or null.
    const char* String(std::uint64_t offset) {
        // The range test comes first: it guarantees that size - offset is at least 1 before memchr
        // uses it as its limit.
        if (!Contains(offset, 1) || std::memchr(data + offset, 0, size - offset) == nullptr) {
            failed = true;
            return nullptr;
        }
        return reinterpret_cast<const char*>(data + offset);
    }

private:
    const BYTE* data;
    UINT size;
    bool failed = false;
};

// BOOL values come as Ints: both are 32-bit integers.
enum class ESourceKind { Floats, Ints, Raw, Vectors, Matrices };

// What a setter was given: count scalars (raw: 4-byte values), vectors or matrices.
struct SSource {
    ESourceKind kind;
    // Borrowed from the caller, sometimes the address of a setter's own parameter, so it must be
    // read before that setter returns.
    const void* data;
    UINT count;
};

bool IsMatrixClass(const D3DXCONSTANT_DESC& c) {
    return c.Class == D3DXPC_MATRIX_ROWS || c.Class == D3DXPC_MATRIX_COLUMNS;
}

// The source value for element e, row r, column c of the constant; false when the source does not reach
// it. Every value is exact in a double, whichever type it came as.
bool Fetch(const SSource& source, const D3DXCONSTANT_DESC& c, UINT e, UINT r, UINT col, double* value) {
    // Scalars are taken as tightly packed, row by row, element after element. For a 4x3 constant,
    // e = 1, r = 2, col = 1 gives row 6 and scalar 19. The 64-bit arithmetic keeps large element
    // counts from wrapping.
    const std::uint64_t row = std::uint64_t{e} * c.Rows + r;
    const std::uint64_t scalar = row * c.Columns + col;
    switch (source.kind) {
        case ESourceKind::Floats:
            if (scalar >= source.count) return false;
            *value = static_cast<const FLOAT*>(source.data)[scalar];
            return true;
        case ESourceKind::Ints:
            if (scalar >= source.count) return false;
            *value = static_cast<const INT*>(source.data)[scalar];
            return true;
        case ESourceKind::Raw: {
            if (scalar >= source.count) return false;
            const BYTE* at = static_cast<const BYTE*>(source.data) + scalar * 4;
            // Raw bytes carry no type of their own, so the declared type decides whether they are
            // read as integers or floats. memcpy makes no demand on the buffer's alignment.
            if (c.Type == D3DXPT_INT || c.Type == D3DXPT_BOOL) {
                INT v;
                std::memcpy(&v, at, sizeof(v));
                *value = v;
            } else {
                FLOAT v;
                std::memcpy(&v, at, sizeof(v));
                *value = v;
            }
            return true;
        }
        case ESourceKind::Vectors: {
            // One vector supplies one row. Its col index stays within the four components because
            // Load limits the columns of numeric constants to 4.
            if (row >= source.count) return false;
            const D3DXVECTOR4& v = static_cast<const D3DXVECTOR4*>(source.data)[row];
            const FLOAT components[4] = {v.x, v.y, v.z, v.w};
            *value = components[col];
            return true;
        }
        case ESourceKind::Matrices: {
            const auto* matrices = static_cast<const D3DXMATRIX*>(source.data);
            // A matrix constant takes one source matrix per element, and components beyond its
            // declared size are ignored.
            if (IsMatrixClass(c)) {
                if (e >= source.count) return false;
                *value = matrices[e].m[r][col];
            } else {
                // For scalar and vector constants each row of a matrix fills one element: element
                // 6 reads row 2 of matrix 1.
                if (e / 4 >= source.count) return false;
                *value = matrices[e / 4].m[e % 4][col];
            }
            return true;
        }
    }
    return false;
}

// Nearest integer, saturated; NaN gives 0.
INT RoundToInt(double v) {
    // Must come first: NaN fails both range tests below, and converting it to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    // Halves round upwards, so 2.5 gives 3 and -2.5 gives -2.
    const double rounded = std::floor(v + 0.5);
    // The limits are applied before the cast, because converting an out-of-range double to INT is
    // undefined.
    if (rounded <= -2147483648.0) return INT32_MIN;
    if (rounded >= 2147483647.0) return INT32_MAX;
    return static_cast<INT>(rounded);
}

// A value takes the constant's declared type first: bools become 0 or 1, ints round to nearest.
double ToDeclaredType(double v, const D3DXCONSTANT_DESC& c) {
    // Tested before any rounding, so 0.25 counts as true although it would round to the integer 0.
    if (c.Type == D3DXPT_BOOL) return v != 0.0 ? 1.0 : 0.0;
    if (c.Type == D3DXPT_INT) return RoundToInt(v);
    // Narrowing to float is where large integers lose precision: 16777217 becomes 16777216.
    return static_cast<FLOAT>(v);
}

// A reference-counted table that owns a copy of its block and the descriptions parsed from it. The
// descriptions hold pointers into the block, so neither may be replaced alone.
class CConstantTable final : public ID3DXConstantTable {
public:
    explicit CConstantTable(bool pixelStage) : pixelStage(pixelStage) {}

    // Offers no other interface, whatever is asked for, and clears the output so the caller is not
    // left with a stale pointer.
    HRESULT QueryInterface(win32::REFIID, void** object) override {
        if (object != nullptr) *object = nullptr;
        return E_NOINTERFACE;
    }

    win32::ULONG AddRef() override { return ++references; }

    win32::ULONG Release() override {
        // The decrement's own result decides the deletion. Reading the counter again could see
        // another thread's change, or touch an object already deleted.
        const win32::ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

    // Called once, before the table is handed out. A failure can leave fields half filled, so the
    // object must then be discarded.
    HRESULT Load(const DWORD* words, UINT bytes);

    // Handles are one-based indexes, which keeps 0 free to mean none: handle 3 is constants[2].
    const D3DXCONSTANT_DESC* Find(D3DXHANDLE handle) const {
        return handle == 0 || handle > constantCount ? nullptr : &constants[handle - 1];
    }

    HRESULT Write(IDirect3DDevice9* device, D3DXHANDLE handle, const SSource& source);

    const char* creator = nullptr;
    DWORD version = 0;
    // Stays 0 until Load has checked everything, so until then Find resolves no handle.
    UINT constantCount = 0;
    std::unique_ptr<D3DXCONSTANT_DESC[]> constants;

private:
    HRESULT WriteBool(IDirect3DDevice9* device, const D3DXCONSTANT_DESC& c, const SSource& source);
    HRESULT WriteVector4(IDirect3DDevice9* device, const D3DXCONSTANT_DESC& c, const SSource& source);

    // Fixed at construction; selects between the device's pixel and vertex constant calls.
    bool pixelStage;
    // Starts at 1, the reference that passes to whoever receives the table.
    std::atomic<win32::ULONG> references{1};
    // The table block, kept so that names, the creator and default values outlive the code.
    std::unique_ptr<BYTE[]> block;
};

// This downcast is unchecked and holds only if the interface pointer really belongs to a
// CConstantTable. The non-virtual interface methods below reach their data through it.
CConstantTable& Implementation(ID3DXConstantTable* table) {
    return static_cast<CConstantTable&>(*table);
}

HRESULT CConstantTable::Load(const DWORD* words, UINT bytes) {
    block.reset(new (std::nothrow) BYTE[std::max<UINT>(bytes, 1)]);
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block.get(), words, bytes);
    CBlockReader reader(block.get(), bytes);

    const DWORD headerBytes = reader.U32(0);
    // An empty or truncated block is caught here too, since the failed read above returned 0,
    // which is below the minimum.
    if (headerBytes < kHeaderBytes || !reader.Contains(0, headerBytes)) return D3DERR_INVALIDCALL;
    // A bad string offset returns null and only sets the flag; the next Contains call then fails
    // and ends the load.
    creator = reader.String(reader.U32(4));
    version = reader.U32(8);
    const UINT count = reader.U32(12);
    const UINT infoOffset = reader.U32(16);
    // Checking the whole info array first also bounds the allocation below by the block size.
    if (!reader.Contains(infoOffset, std::uint64_t{count} * kConstantInfoBytes)) return D3DERR_INVALIDCALL;
    constants.reset(new (std::nothrow) D3DXCONSTANT_DESC[count]);
    if (!constants) return E_OUTOFMEMORY;

    for (UINT i = 0; i < count; ++i) {
        const std::uint64_t info = infoOffset + std::uint64_t{i} * kConstantInfoBytes;
        D3DXCONSTANT_DESC& c = constants[i];
        c.Name = reader.String(reader.U32(info));
        // The set and class are cast unverified here and checked below, once the whole record has
        // been read.
        c.RegisterSet = static_cast<D3DXREGISTER_SET>(reader.U16(info + 4));
        c.RegisterIndex = reader.U16(info + 6);
        c.RegisterCount = reader.U16(info + 8);
        const DWORD typeOffset = reader.U32(info + 12);
        const DWORD defaultOffset = reader.U32(info + 16);
        if (!reader.Contains(typeOffset, kTypeInfoBytes)) return D3DERR_INVALIDCALL;
        c.Class = static_cast<D3DXPARAMETER_CLASS>(reader.U16(typeOffset));
        c.Type = static_cast<D3DXPARAMETER_TYPE>(reader.U16(typeOffset + 2));
        c.Rows = reader.U16(typeOffset + 4);
        c.Columns = reader.U16(typeOffset + 6);
        c.Elements = reader.U16(typeOffset + 8);
        c.StructMembers = reader.U16(typeOffset + 10);
        // An unknown Type is not rejected; the conversions treat whatever is not bool or int as
        // float.
        if (c.RegisterSet > D3DXRS_SAMPLER || c.Class > D3DXPC_STRUCT) return D3DERR_INVALIDCALL;
        // Later code relies on these limits: the write loops divide by rows and columns, and a
        // register or source vector has just four components.
        if (c.Class <= D3DXPC_MATRIX_COLUMNS &&
            (c.Rows < 1 || c.Rows > 4 || c.Columns < 1 || c.Columns > 4 || c.Elements < 1)) {
            return D3DERR_INVALIDCALL;
        }
        // Computed in 64 bits because the fields are 16-bit values from the block and their
        // product can exceed a UINT. Two 4x4 matrices give 4 * 4 * 4 * 2 = 128 bytes.
        const std::uint64_t valueBytes = std::uint64_t{4} * c.Rows * c.Columns * c.Elements;
        if (valueBytes > UINT32_MAX) return D3DERR_INVALIDCALL;
        c.Bytes = static_cast<UINT>(valueBytes);
        c.DefaultValue = nullptr;
        // Offset 0 is where the header lies, so it serves to mean that there is no default value.
        if (defaultOffset != 0) {
            if (!reader.Contains(defaultOffset, c.Bytes)) return D3DERR_INVALIDCALL;
            c.DefaultValue = block.get() + defaultOffset;
        }
    }
    // Catches a failed read that no later Contains call reported. Past this point every Name is a
    // valid string, which the lookup by name depends on.
    if (reader.Failed()) return D3DERR_INVALIDCALL;
    constantCount = count;
    return D3D_OK;
}

// Common end of the setters. Null data is accepted only with a count of 0, which writes nothing
// and succeeds. Samplers, objects and structs are refused, as they have no plain values to upload.
HRESULT CConstantTable::Write(IDirect3DDevice9* device, D3DXHANDLE handle, const SSource& source) {
    const D3DXCONSTANT_DESC* c = Find(handle);
    if (c == nullptr || device == nullptr || (source.data == nullptr && source.count > 0)) {
        return D3DERR_INVALIDCALL;
    }
    if (c->Class > D3DXPC_MATRIX_COLUMNS || c->RegisterSet == D3DXRS_SAMPLER) return D3DERR_INVALIDCALL;
    return c->RegisterSet == D3DXRS_BOOL ? WriteBool(device, *c, source) : WriteVector4(device, *c, source);
}

// One value per register, in declared order (column-major inside a column-major matrix).
HRESULT CConstantTable::WriteBool(IDirect3DDevice9* device, const D3DXCONSTANT_DESC& c,
                                  const SSource& source) {
    const UINT perElement = c.Rows * c.Columns;
    const bool columnMajor = c.Class == D3DXPC_MATRIX_COLUMNS;
    // The table can grant fewer registers than the full value needs, and writing past them would
    // overwrite neighbouring constants.
    const UINT registers =
        static_cast<UINT>(std::min<std::uint64_t>(c.RegisterCount, std::uint64_t{c.Elements} * perElement));
    BOOL staged[kChunkRegisters];
    UINT first = 0;
    UINT staging = 0;
    // Sends the staged registers and moves on. For 40 registers starting at index 4, the first
    // call writes 32 at 4 and the second 8 at 36.
    auto flush = [&]() {
        const UINT start = c.RegisterIndex + first;
        const HRESULT hr = pixelStage ? device->SetPixelShaderConstantB(start, staged, staging)
                                      : device->SetVertexShaderConstantB(start, staged, staging);
        first += staging;
        staging = 0;
        return hr;
    };
    for (UINT g = 0; g < registers; ++g) {
        const UINT e = g / perElement;
        const UINT within = g % perElement;
        // For 2 rows by 3 columns, value 3 is row 1, column 1 in column-major order, but row 1,
        // column 0 in row-major order.
        const UINT r = columnMajor ? within % c.Rows : within / c.Columns;
        const UINT col = columnMajor ? within / c.Rows : within % c.Columns;
        double value;
        // A source that runs out ends the write without an error; the registers beyond it keep
        // what they held.
        if (!Fetch(source, c, e, r, col, &value)) break;
        staged[staging++] = ToDeclaredType(value, c) != 0.0 ? win32::TRUE : win32::FALSE;
        if (staging == kChunkRegisters) {
            // Stops at the first device error; chunks sent before it stay in effect.
            if (const HRESULT hr = flush(); hr != D3D_OK) return hr;
        }
    }
    return staging > 0 ? flush() : D3D_OK;
}

// One row per register (one column for column-major matrices); components the constant does not use are 0.
HRESULT CConstantTable::WriteVector4(IDirect3DDevice9* device, const D3DXCONSTANT_DESC& c,
                                     const SSource& source) {
    const bool intSet = c.RegisterSet == D3DXRS_INT4;
    // Registers per element: a 4x3 matrix takes four when stored by rows and three when stored by
    // columns.
    const UINT perElement = c.Class == D3DXPC_MATRIX_ROWS      ? c.Rows
                            : c.Class == D3DXPC_MATRIX_COLUMNS ? c.Columns
                                                               : 1;
    const UINT registers =
        static_cast<UINT>(std::min<std::uint64_t>(c.RegisterCount, std::uint64_t{c.Elements} * perElement));
    // Both buffers are filled for each component, and flush sends the one that matches the
    // register set.
    FLOAT stagedFloats[kChunkRegisters * 4];
    INT stagedInts[kChunkRegisters * 4];
    UINT first = 0;
    UINT staging = 0;
    auto flush = [&]() {
        const UINT start = c.RegisterIndex + first;
        HRESULT hr;
        if (intSet) {
            hr = pixelStage ? device->SetPixelShaderConstantI(start, stagedInts, staging)
                            : device->SetVertexShaderConstantI(start, stagedInts, staging);
        } else {
            hr = pixelStage ? device->SetPixelShaderConstantF(start, stagedFloats, staging)
                            : device->SetVertexShaderConstantF(start, stagedFloats, staging);
        }
        first += staging;
        staging = 0;
        return hr;
    };
    for (UINT g = 0; g < registers; ++g) {
        const UINT e = g / perElement;
        const UINT slot = g % perElement;
        bool reached = false;
        for (UINT j = 0; j < 4; ++j) {
            UINT r = slot;
            UINT col = j;
            // In a column-major matrix the register selects the column and j walks down the rows,
            // so register 1 holds m[0][1], m[1][1], m[2][1] and m[3][1].
            if (c.Class == D3DXPC_MATRIX_COLUMNS) std::swap(r, col);
            double value = 0.0;
            // The size tests must precede Fetch, which would otherwise return a neighbouring
            // scalar. When Fetch fails it leaves value alone, so the component stays 0.
            if (r < c.Rows && col < c.Columns && Fetch(source, c, e, r, col, &value)) {
                reached = true;
                value = ToDeclaredType(value, c);
            }
            stagedFloats[staging * 4 + j] = static_cast<FLOAT>(value);
            // Rounds again because a constant declared as float may still live in an integer
            // register.
            stagedInts[staging * 4 + j] = RoundToInt(value);
        }
        // A register that received at least one value is sent, padded with zeros; one that
        // received none ends the write. Six floats for two 4-component vectors give a second
        // register of (v4, v5, 0, 0).
        if (!reached) break;
        if (++staging == kChunkRegisters) {
            if (const HRESULT hr = flush(); hr != D3D_OK) return hr;
        }
    }
    return staging > 0 ? flush() : D3D_OK;
}

}  // namespace

// The creator string is not copied out; it stays valid only while the table lives.
HRESULT ID3DXConstantTable::GetDesc(D3DXCONSTANTTABLE_DESC* desc) {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    const CConstantTable& self = Implementation(this);
    *desc = {self.creator, self.version, self.constantCount};
    return D3D_OK;
}

// Copies the description, but its Name and DefaultValue still point into the table. On success
// count is always set to 1, whatever it held before.
HRESULT ID3DXConstantTable::GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) {
    const D3DXCONSTANT_DESC* found = Implementation(this).Find(constant);
    if (found == nullptr || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = *found;
    if (count != nullptr) *count = 1;
    return D3D_OK;
}

UINT ID3DXConstantTable::GetSamplerIndex(D3DXHANDLE sampler) {
    const D3DXCONSTANT_DESC* found = Implementation(this).Find(sampler);
    // An unknown handle and a constant that is not a sampler both give the largest UINT, so
    // callers must test for it before using the index.
    return found != nullptr && found->RegisterSet == D3DXRS_SAMPLER ? found->RegisterIndex
                                                                    : static_cast<UINT>(-1);
}

// A linear, case-sensitive search that returns the first match. A non-zero parent finds nothing,
// so struct members cannot be looked up this way.
D3DXHANDLE ID3DXConstantTable::GetConstantByName(D3DXHANDLE parent, const char* name) {
    const CConstantTable& self = Implementation(this);
    if (parent != 0 || name == nullptr) return 0;
    for (UINT i = 0; i < self.constantCount; ++i) {
        if (std::strcmp(self.constants[i].Name, name) == 0) return i + 1;
    }
    return 0;
}

HRESULT ID3DXConstantTable::SetValue(IDirect3DDevice9* device, D3DXHANDLE constant, const void* data,
                                     UINT bytes) {
    // Bytes beyond a multiple of four are dropped: 10 bytes count as two values.
    return Implementation(this).Write(device, constant, {ESourceKind::Raw, data, bytes / 4});
}

HRESULT ID3DXConstantTable::SetBool(IDirect3DDevice9* device, D3DXHANDLE constant, BOOL value) {
    // Passing the parameter's address works because Write consumes the source before it returns.
    return Implementation(this).Write(device, constant, {ESourceKind::Ints, &value, 1});
}

HRESULT ID3DXConstantTable::SetBoolArray(IDirect3DDevice9* device, D3DXHANDLE constant, const BOOL* values,
                                         UINT count) {
    return Implementation(this).Write(device, constant, {ESourceKind::Ints, values, count});
}

HRESULT ID3DXConstantTable::SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, INT value) {
    return Implementation(this).Write(device, constant, {ESourceKind::Ints, &value, 1});
}

HRESULT ID3DXConstantTable::SetIntArray(IDirect3DDevice9* device, D3DXHANDLE constant, const INT* values,
                                        UINT count) {
    return Implementation(this).Write(device, constant, {ESourceKind::Ints, values, count});
}

HRESULT ID3DXConstantTable::SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, FLOAT value) {
    return Implementation(this).Write(device, constant, {ESourceKind::Floats, &value, 1});
}

HRESULT ID3DXConstantTable::SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE constant, const FLOAT* values,
                                          UINT count) {
    return Implementation(this).Write(device, constant, {ESourceKind::Floats, values, count});
}

HRESULT ID3DXConstantTable::SetVector(IDirect3DDevice9* device, D3DXHANDLE constant,
                                      const D3DXVECTOR4* vector) {
    return Implementation(this).Write(device, constant, {ESourceKind::Vectors, vector, 1});
}

HRESULT ID3DXConstantTable::SetVectorArray(IDirect3DDevice9* device, D3DXHANDLE constant,
                                           const D3DXVECTOR4* vectors, UINT count) {
    return Implementation(this).Write(device, constant, {ESourceKind::Vectors, vectors, count});
}

// On a constant that is not a matrix, the single matrix supplies up to four elements, one from
// each row.
HRESULT ID3DXConstantTable::SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant,
                                      const D3DXMATRIX* matrix) {
    return Implementation(this).Write(device, constant, {ESourceKind::Matrices, matrix, 1});
}

HRESULT ID3DXConstantTable::SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE constant,
                                           const D3DXMATRIX* matrices, UINT count) {
    return Implementation(this).Write(device, constant, {ESourceKind::Matrices, matrices, count});
}

// On success the caller owns one reference and must Release it; on failure the output, if given,
// is null.
HRESULT D3DXGetShaderConstantTable(const DWORD* code, UINT sizeInBytes, ID3DXConstantTable** table) {
    if (table == nullptr) return D3DERR_INVALIDCALL;
    *table = nullptr;
    if (code == nullptr || sizeInBytes < sizeof(DWORD)) return D3DERR_INVALIDCALL;
    // The upper half of the first word tells the shader type. It can be read only because the size
    // check above ensured one whole word.
    const bool pixelStage = (code[0] & 0xFFFF0000u) == kPixelShaderVersionType;
    SShaderComment comment;
    // Validation runs before the search, so the comment is looked for only in code that passed it.
    if (ValidateShaderCode(code, sizeInBytes, pixelStage) != D3D_OK ||
        !FindShaderComment(code, sizeInBytes, kConstantTableTag, &comment)) {
        return D3DERR_INVALIDCALL;
    }
    // Held by unique_ptr so that a failed Load destroys the table directly, without going through
    // Release.
    std::unique_ptr<CConstantTable> result(new (std::nothrow) CConstantTable(pixelStage));
    if (!result) return E_OUTOFMEMORY;
    // Skips the comment's first word, so a comment of 20 words hands 76 bytes to Load.
    if (const HRESULT hr = result->Load(comment.words + 1, (comment.wordCount - 1) * sizeof(DWORD));
        hr != D3D_OK) {
        return hr;
    }
    *table = result.release();
    return D3D_OK;
}

}  // namespace d3d9
