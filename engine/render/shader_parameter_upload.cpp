// Moving dirty table entries into the programs of a draw, by constant handle through the bound programs'
// constant tables or by register straight to the device.
#include "engine/render/shader_parameter_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/shader_constant_forwards.h"
#include "engine/render/shader_program_entry.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace zuno {
namespace {

// Arrays are passed on as a pointer and a count, so the engine and D3DX structs must have the same
// size. With a different stride, the second and later elements would be read from the wrong place.
static_assert(sizeof(S_VECTOR4) == sizeof(d3d9::D3DXVECTOR4));
static_assert(sizeof(S_MATRIX44) == sizeof(d3d9::D3DXMATRIX));

const d3d9::D3DXVECTOR4* AsD3D(const S_VECTOR4* vectors) {
    return reinterpret_cast<const d3d9::D3DXVECTOR4*>(vectors);
}

const d3d9::D3DXMATRIX* AsD3D(const S_MATRIX44* matrices) {
    return reinterpret_cast<const d3d9::D3DXMATRIX*>(matrices);
}

// Looks up the program at the moment of the upload, not through the table's vertexProgram or
// pixelProgram. A constant handle has meaning only in the constant table it came from, so the
// programs an entry was bound to must still be the device's current ones.
CDX9ShaderConstTable* BoundProgram(CDX9GraphicsDevice* device, bool vertex) {
    if (vertex) return device->GetVertexShader();
    return device->GetPixelShader();
}

// Calls the setter on the bound vertex or pixel program's constant table; nothing without one.
template <class... TParams, class... TArgs>
void Forward(CDX9GraphicsDevice* device, bool vertex,
             d3d9::HRESULT (d3d9::ID3DXConstantTable::*set)(d3d9::IDirect3DDevice9*, d3d9::D3DXHANDLE,
                                                            TParams...),
             std::uint32_t handle, TArgs... args) {
    // The setter's parameter types and the passed arguments are deduced separately, so an argument
    // that only converts to the parameter type is still accepted.
    CDX9ShaderConstTable* program = BoundProgram(device, vertex);
    if (program == nullptr || program->GetConstantTable() == nullptr) return;
    (program->GetConstantTable()->*set)(program->GetD3DDevice(), handle, args...);
}

// The pixel stage's float arrays go through the device, and its single vectors straight to the program's
// constant table: it has no forwards of its own for them.
void SetPixelShaderFloatArrayOnDevice(CDX9GraphicsDevice* device, std::uint32_t handle, const float* values,
                                      std::uint32_t count) {
    // The device call takes the count before the values, the reverse of the setter signature used
    // here. This wrapper reorders them so that the function fits the floats slot of
    // SHandleSetters.
    device->SetShaderFloatArray(handle, count, values);
}

void SetPixelShaderVectorOnTable(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vector) {
    Forward(device, false, &d3d9::ID3DXConstantTable::SetVector, handle, AsD3D(vector));
}

// One stage's setters by constant handle, each on the program bound to that stage.
struct SHandleSetters {
    // Each count is in elements of the member's own type: floats, four-float vectors, ints, bools
    // or whole matrices. The last member takes one vector and no count.
    void (*floats)(CDX9GraphicsDevice* device, std::uint32_t handle, const float* values,
                   std::uint32_t count);
    void (*vectors)(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vectors,
                    std::uint32_t count);
    void (*ints)(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                 std::uint32_t count);
    void (*bools)(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                  std::uint32_t count);
    void (*matrices)(CDX9GraphicsDevice* device, std::uint32_t handle, const S_MATRIX44* matrices,
                     std::uint32_t count);
    void (*vector)(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vector);
};

// The initialisers are matched by position to floats, vectors, ints, bools, matrices and vector.
// The ints and bools members have the same type, so swapping those two would compile and send
// values through the wrong setter.
constexpr SHandleSetters kVertexHandleSetters = {SetVertexShaderFloatArray,  SetVertexShaderVectorArray,
                                                 SetVertexShaderIntArray,    SetVertexShaderBoolArray,
                                                 SetVertexShaderMatrixArray, SetVertexShaderVector};
constexpr SHandleSetters kPixelHandleSetters = {
    SetPixelShaderFloatArrayOnDevice, SetPixelShaderVectorArray, SetPixelShaderIntArray,
    SetPixelShaderBoolArray,          SetPixelShaderMatrixArray, SetPixelShaderVectorOnTable};

const SHandleSetters& HandleSetters(bool vertex) {
    return vertex ? kVertexHandleSetters : kPixelHandleSetters;
}

// Where an entry's values are read from: the value field when inline, the bound buffer otherwise; null
// for an entry without a value of its own (unset, or filled by a packer).
const std::uint8_t* EntryData(const S_SHADER_PARAMETER_ENTRY& entry) {
    // The result points into the entry itself, so it is good only while the entry stays in place.
    // All union members start at the same address, so the ints pointer serves inline floats as
    // well.
    if (entry.source == kShaderSourceInline) return reinterpret_cast<const std::uint8_t*>(entry.value.ints);
    if (entry.source == kShaderSourceBuffer2 || entry.source == kShaderSourceBuffer4) {
        // The buffer stays the caller's and is read at upload time, so it must still be alive
        // then. The pointer can be null here, which both upload paths test before reading.
        return static_cast<const std::uint8_t*>(entry.value.buffer.data);
    }
    return nullptr;
}

// The single matrix a value field points to, when its buffer holds one.
const S_MATRIX44* EntryMatrix(const S_SHADER_PARAMETER_ENTRY& entry) {
    // A matrix takes 64 bytes and the value field holds 16, so a matrix can only come from a bound
    // buffer. A buffer shorter than 64 bytes yields null and the matrix is not sent.
    if (entry.source != kShaderSourceBuffer2 && entry.source != kShaderSourceBuffer4) return nullptr;
    if (entry.value.buffer.data == nullptr || entry.value.buffer.bytes < sizeof(S_MATRIX44)) return nullptr;
    return static_cast<const S_MATRIX44*>(entry.value.buffer.data);
}

// Needed by the register path only, which writes raw registers. The handle path passes matrices as
// they are, because D3DX arranges them to suit the constant's declared layout.
S_MATRIX44 Transposed(const S_MATRIX44& m) {
    S_MATRIX44 t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
    }
    return t;
}

std::int32_t ReadWord(const std::uint8_t* data, std::uint32_t element) {
    std::int32_t value;
    // Copying the bytes avoids reading the buffer through a pointer of another type. The offset is
    // widened to size_t before the multiplication, so a large element number doesn't wrap at 32
    // bits.
    std::memcpy(&value, data + std::size_t{element} * 4, sizeof(value));
    return value;
}

float ReadFloat(const std::uint8_t* data, std::uint32_t element) {
    float value;
    std::memcpy(&value, data + std::size_t{element} * 4, sizeof(value));
    return value;
}

// Sends one entry to one stage through the constant table. A register count above 0 selects the
// array form, which honours the dirty span; a count of 0 selects the single-value form, which
// sends the value whatever the span says.
void UploadByHandle(CDX9GraphicsDevice* device, const S_SHADER_PARAMETER_ENTRY& entry, bool vertex) {
    CDX9ShaderConstTable* program = BoundProgram(device, vertex);
    const std::uint8_t* data = EntryData(entry);
    // Returning here sends nothing, yet UploadEntry still empties the span afterwards. Unset and
    // packed entries end here too, since EntryData gives them null.
    if (program == nullptr || program->GetConstantTable() == nullptr || data == nullptr) return;
    d3d9::ID3DXConstantTable* constants = program->GetConstantTable();
    d3d9::IDirect3DDevice9* d3dDevice = program->GetD3DDevice();
    const std::uint32_t handle = vertex ? entry.vertexHandle : entry.pixelHandle;
    const std::uint32_t registers = vertex ? entry.vertexRegisterCount : entry.pixelRegisterCount;
    const SHandleSetters& set = HandleSetters(vertex);

    if (registers > 0) {
        // The whole prefix up to the end of the dirty span, within what the program and the data hold.
        const std::uint32_t n = std::min({std::uint32_t{entry.dirtyFirst} + entry.dirtyLength, registers,
                                          std::uint32_t{entry.elementCount}});
        // The handle names the whole array and the setters write from its element 0, so clean
        // elements before the span are sent again. With dirtyFirst 2, dirtyLength 3, 8 registers
        // and 4 elements, n is min(5, 8, 4) = 4, and elements 0 to 3 go out.
        if (n == 0) return;
        const auto* ints = reinterpret_cast<const std::int32_t*>(data);
        switch (entry.type) {
            case kShaderParamFloat:
                set.floats(device, handle, reinterpret_cast<const float*>(data), n);
                break;
            case kShaderParamFloat2:
                // D3DX has no array setter for two-float or three-float elements, so these go as
                // raw bytes. SetValue takes a size in bytes: three float2 elements make 24.
                constants->SetValue(d3dDevice, handle, data, 8 * n);
                break;
            case kShaderParamFloat3:
                constants->SetValue(d3dDevice, handle, data, 12 * n);
                break;
            case kShaderParamFloat4:
                set.vectors(device, handle, reinterpret_cast<const S_VECTOR4*>(data), n);
                break;
            case kShaderParamInt:
                set.ints(device, handle, ints, n);
                break;
            case kShaderParamBool:
                set.bools(device, handle, ints, n);
                break;
            case kShaderParamMatrix:
                set.matrices(device, handle, reinterpret_cast<const S_MATRIX44*>(data), n);
                break;
            default:
                break;
        }
        return;
    }

    // Single values: the dirty span plays no part, and only the first element behind data is read.
    switch (entry.type) {
        case kShaderParamFloat:
            constants->SetFloat(d3dDevice, handle, ReadFloat(data, 0));
            break;
        case kShaderParamFloat2:
            constants->SetValue(d3dDevice, handle, data, 8);
            break;
        case kShaderParamFloat3:
            constants->SetValue(d3dDevice, handle, data, 12);
            break;
        case kShaderParamFloat4:
            set.vector(device, handle, reinterpret_cast<const S_VECTOR4*>(data));
            break;
        case kShaderParamInt:
            constants->SetInt(d3dDevice, handle, ReadWord(data, 0));
            break;
        case kShaderParamBool:
            constants->SetBool(d3dDevice, handle, ReadWord(data, 0));
            break;
        case kShaderParamMatrix:
            // Goes through EntryMatrix instead of casting data, because data alone doesn't show
            // whether 64 bytes are there.
            if (const S_MATRIX44* matrix = EntryMatrix(entry))
                constants->SetMatrix(d3dDevice, handle, AsD3D(matrix));
            break;
        default:
            break;
    }
}

// The register path's three Direct3D calls of one stage.
struct SRegisterWriter {
    // Borrowed for the length of one upload. The methods call through it without a test, so
    // whoever builds a writer must check for null first.
    d3d9::IDirect3DDevice9* device;
    bool vertex;

    // The count is in registers of four floats, so data must hold 4 * count floats.
    void Float(std::uint32_t reg, const float* data, std::uint32_t count) const {
        if (vertex) {
            device->SetVertexShaderConstantF(reg, data, count);
        } else {
            device->SetPixelShaderConstantF(reg, data, count);
        }
    }
    // The count is in registers of four ints, so data must hold 4 * count ints.
    void Int(std::uint32_t reg, const std::int32_t* data, std::uint32_t count) const {
        if (vertex) {
            device->SetVertexShaderConstantI(reg, data, count);
        } else {
            device->SetPixelShaderConstantI(reg, data, count);
        }
    }
    // A bool register holds a single value, so here count is also the number of ints read from
    // data.
    void Bool(std::uint32_t reg, const std::int32_t* data, std::uint32_t count) const {
        if (vertex) {
            device->SetVertexShaderConstantB(reg, data, count);
        } else {
            device->SetPixelShaderConstantB(reg, data, count);
        }
    }
    // One value as four equal floats.
    void Replicated(std::uint32_t reg, float value) const {
        // The shader reads the same number whichever component of the register it uses.
        const float vector[4] = {value, value, value, value};
        Float(reg, vector, 1);
    }
    // An int as the integer registers take it: (value, 0, 1, 0).
    void IntVector(std::uint32_t reg, std::int32_t value) const {
        // A shader loop takes its iteration count, start and step from the first three components.
        // A value of 5 becomes (5, 0, 1, 0): five passes, counting from 0 in steps of 1.
        const std::int32_t vector[4] = {value, 0, 1, 0};
        Int(reg, vector, 1);
    }
};

// Writes one entry straight to device registers, without needing a bound program or a constant
// table. The conversions D3DX makes on the handle path are done by hand here: padding, int to
// float, and the transposing of matrices.
void UploadByRegister(CDX9GraphicsDevice* device, const S_SHADER_PARAMETER_ENTRY& entry, bool vertex) {
    const std::uint8_t* data = EntryData(entry);
    if (device->GetD3DDevice() == nullptr || data == nullptr) return;
    const SRegisterWriter writer{device->GetD3DDevice(), vertex};
    const std::uint16_t word = vertex ? entry.vertexRegister : entry.pixelRegister;
    const std::uint32_t index = ShaderRegisterIndex(word);
    // Each stage has its own register word, so the same int or bool parameter can need converting
    // for one stage and not for the other.
    const bool floatSet = ShaderRegisterSet(word) == kShaderRegisterSetFloat;
    const bool boolSet = ShaderRegisterSet(word) == kShaderRegisterSetBool;
    const std::uint32_t registers = vertex ? entry.vertexRegisterCount : entry.pixelRegisterCount;

    if (registers > 0) {
        // Only the dirty elements, read from the first of them, within what the program and data hold.
        const std::uint32_t first = entry.dirtyFirst;
        // The subtractions below are unsigned. With first 5 and 3 registers, 3 - 5 would wrap to
        // 4294967294 and the limit would be lost, so a span that starts past either end stops
        // here.
        if (registers < first || entry.elementCount < first) return;
        const std::uint32_t n =
            std::min({registers - first, std::uint32_t{entry.dirtyLength}, entry.elementCount - first});
        // With first 2, dirtyLength 3, 8 registers and 4 elements, n is min(6, 3, 2) = 2. Elements
        // 2 and 3 go to registers index + 2 and index + 3, and the earlier ones are left alone,
        // unlike on the handle path.
        if (n == 0) return;
        // Holds for types that take one register per element; the matrix case works out its own
        // start.
        std::uint32_t reg = index + first;
        switch (entry.type) {
            case kShaderParamFloat:
                // The source floats lie 4 bytes apart but each fills a 16-byte register, so they
                // can't go out in one call.
                for (std::uint32_t i = 0; i < n; ++i) writer.Replicated(reg++, ReadFloat(data, first + i));
                break;
            case kShaderParamFloat2:
            case kShaderParamFloat3: {
                const std::uint32_t components = entry.type == kShaderParamFloat2 ? 2 : 3;
                for (std::uint32_t i = 0; i < n; ++i) {
                    float vector[4] = {0, 0, 0, 0};
                    // Elements are packed without padding in the buffer, 8 or 12 bytes apart. For
                    // float3 with first 1 and i 1, the source offset is 2 * 3 * 4 = 24 bytes. The
                    // components that aren't copied stay 0.
                    std::memcpy(vector, data + std::size_t{first + i} * components * 4, components * 4);
                    writer.Float(reg++, vector, 1);
                }
                break;
            }
            case kShaderParamFloat4:
                writer.Float(reg, reinterpret_cast<const float*>(data + std::size_t{first} * 16), n);
                // The elements already have the shape of a register, so the whole span goes in one
                // call, starting 16 * first bytes in.
                break;
            case kShaderParamInt:
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::int32_t value = ReadWord(data, first + i);
                    // A float register needs the number converted, since the raw bits of an int
                    // would read as a different float. Any other register set takes the integer
                    // form.
                    if (floatSet) {
                        writer.Replicated(reg++, static_cast<float>(value));
                    } else {
                        writer.IntVector(reg++, value);
                    }
                }
                break;
            case kShaderParamBool:
                // Bool registers take the 32-bit words as they lie in the buffer, in one call.
                // Elsewhere each word is converted to a float without being reduced to 0 or 1, so
                // a stored 1 arrives as 1.0.
                if (boolSet) {
                    writer.Bool(reg, reinterpret_cast<const std::int32_t*>(data + std::size_t{first} * 4), n);
                } else {
                    for (std::uint32_t i = 0; i < n; ++i) {
                        writer.Replicated(reg++, static_cast<float>(ReadWord(data, first + i)));
                    }
                }
                break;
            case kShaderParamMatrix: {
                // Each matrix fills four registers, so the start moves by four per clean element:
                // with index 10 and first 2, writing begins at register 18.
                reg = index + 4 * first;
                const auto* matrices = reinterpret_cast<const S_MATRIX44*>(data);
                for (std::uint32_t i = 0; i < n; ++i, reg += 4) {
                    // Row r of the copy is column r of the source, so each register receives one
                    // column of the engine's matrix.
                    const S_MATRIX44 t = Transposed(matrices[first + i]);
                    writer.Float(reg, &t.m[0][0], 4);
                }
                break;
            }
            default:
                break;
        }
        return;
    }

    // Reached when the program's register count is 0. The value goes to the entry's first
    // register, or to four registers for a matrix, without regard to the dirty span.
    switch (entry.type) {
        case kShaderParamFloat:
        case kShaderParamFloat2:
        case kShaderParamFloat3:
        case kShaderParamFloat4:
            writer.Float(index, entry.value.floats, 1);
            break;
        case kShaderParamInt:
            if (floatSet) {
                writer.Replicated(index, static_cast<float>(ReadWord(data, 0)));
            } else {
                writer.IntVector(index, ReadWord(data, 0));
            }
            break;
        case kShaderParamBool:
            if (boolSet) {
                writer.Bool(index, reinterpret_cast<const std::int32_t*>(data), 1);
            } else {
                writer.Replicated(index, static_cast<float>(ReadWord(data, 0)));
            }
            break;
        case kShaderParamMatrix:
            // A buffer too short for a matrix leaves the four registers as they were.
            if (const S_MATRIX44* matrix = EntryMatrix(entry)) {
                const S_MATRIX44 t = Transposed(*matrix);
                writer.Float(index, &t.m[0][0], 4);
            }
            break;
        default:
            break;
    }
}

// Both also permits the register path for a stage without a handle. The single-stage values
// confine the upload to handles.
enum class EStages { Both, VertexOnly, PixelOnly };

// Takes the entry to each requested stage, preferring a handle over a register so that no stage is
// written twice.
void UploadEntry(CDX9GraphicsDevice* device, S_SHADER_PARAMETER_ENTRY& entry, EStages stages) {
    if (stages != EStages::PixelOnly) {
        if (entry.vertexHandle != 0) {
            UploadByHandle(device, entry, true);
        } else if (stages == EStages::Both && entry.vertexRegister != kNoShaderRegister) {
            UploadByRegister(device, entry, true);
        }
    }
    if (stages != EStages::VertexOnly) {
        if (entry.pixelHandle != 0) {
            UploadByHandle(device, entry, false);
        } else if (stages == EStages::Both && entry.pixelRegister != kNoShaderRegister) {
            UploadByRegister(device, entry, false);
        }
    }
    // Cleared only after both stages have read the span; clearing it between them would leave the
    // second with no array elements to send. It is cleared even when nothing was sent. After a
    // vertex-only pass, a pixel-only pass over the same array entry therefore finds n == 0 unless
    // the entry has been marked again.
    entry.dirtyFirst = 0;
    entry.dirtyLength = 0;
}

void UploadMask(CShaderParameterTable* table, CDX9GraphicsDevice* device, std::uint64_t mask,
                EStages stages) {
    while (mask != 0) {
        // Picks the lowest set bit; the loop condition keeps out 0, for which the builtin is
        // undefined. Mask 20 (binary 10100) gives entry 2, then 20 & 19 = 16 leaves entry 4.
        const int index = __builtin_ctzll(mask);
        mask &= mask - 1;
        // Bits come in ascending order, so once one lies past the last entry, the rest do too.
        if (static_cast<std::uint32_t>(index) >= table->entryCount) break;
        UploadEntry(device, table->Entry(index), stages);
    }
}

// Walks the activity's index list instead of the mask's bits, so entries go out in list order.
// Mask bits whose entry isn't in the list are passed over, and those entries keep their dirty
// spans.
void UploadActiveMask(CShaderParameterTable* table, CDX9GraphicsDevice* device, std::uint64_t mask,
                      EStages stages) {
    if (table->activity == nullptr) return;
    // Stops as soon as each requested bit has been met. With mask 9 (entries 0 and 3) and a list
    // of 3, 0, 5, entry 5 is never looked at.
    for (std::uint32_t k = 0; k < table->activity->activeCount && mask != 0; ++k) {
        const std::uint8_t index = table->activity->indexes[k];
        const std::uint64_t bit = ShaderParamBit(index);
        // An index of 64 or more has bit 0 and is skipped here. Smaller ones aren't compared with
        // entryCount, so the list must name only entries this table has.
        if ((mask & bit) == 0) continue;
        // Dropping the bit also means that an index listed twice is uploaded once.
        mask &= ~bit;
        UploadEntry(device, table->Entry(index), stages);
    }
}

}  // namespace

// Entries from 64 up have no mask bit, so no mask can reach them through this or the other mask
// uploads.
void CShaderParameterTable::Upload(CDX9GraphicsDevice* device, std::uint64_t mask) {
    UploadMask(this, device, mask, EStages::Both);
}

// Does nothing for a table without an activity record.
void CShaderParameterTable::UploadActive(CDX9GraphicsDevice* device, std::uint64_t mask) {
    UploadActiveMask(this, device, mask, EStages::Both);
}

// A visited entry that has only a vertex register sends nothing here, but its dirty span is
// emptied all the same.
void CShaderParameterTable::UploadVertexOnly(CDX9GraphicsDevice* device, std::uint64_t mask) {
    UploadMask(this, device, mask, EStages::VertexOnly);
}

void CShaderParameterTable::UploadPixelOnly(CDX9GraphicsDevice* device, std::uint64_t mask) {
    UploadMask(this, device, mask, EStages::PixelOnly);
}

void CShaderParameterTable::UploadVertexOnlyActive(CDX9GraphicsDevice* device, std::uint64_t mask) {
    UploadActiveMask(this, device, mask, EStages::VertexOnly);
}

void CShaderParameterTable::UploadPixelOnlyActive(CDX9GraphicsDevice* device, std::uint64_t mask) {
    UploadActiveMask(this, device, mask, EStages::PixelOnly);
}

void CShaderParameterTable::UploadEntryData(CDX9GraphicsDevice* device, std::int32_t index,
                                            std::uint32_t count, const S_VECTOR4* data) {
    if (data == nullptr) return;
    // The index isn't checked, so it must name an existing entry. The entry supplies only its
    // handles, registers and register counts; its type, source and stored value are ignored.
    const S_SHADER_PARAMETER_ENTRY& entry = Entry(index);
    for (const bool vertex : {true, false}) {
        const std::uint32_t handle = vertex ? entry.vertexHandle : entry.pixelHandle;
        const std::uint16_t word = vertex ? entry.vertexRegister : entry.pixelRegister;
        // Each stage is clipped by its own count: for 10 vectors, with 8 vertex registers and 4
        // pixel registers, the stages get 8 and 4. The template argument is spelled out because
        // the two operands have different integer types.
        const std::uint32_t n =
            std::min<std::uint32_t>(count, vertex ? entry.vertexRegisterCount : entry.pixelRegisterCount);
        // The handle takes precedence over the register, as in UploadEntry.
        if (handle != 0) {
            HandleSetters(vertex).vectors(device, handle, data, n);
        } else if (word != kNoShaderRegister && device->GetD3DDevice() != nullptr) {
            // One vector fills one register, so n serves as the register count, and the vectors
            // are read as a run of floats starting at the first x.
            SRegisterWriter{device->GetD3DDevice(), vertex}.Float(ShaderRegisterIndex(word), &data->x, n);
        }
    }
}

// ---- forwards to the bound programs' constant tables ----

void SetVertexShaderVectorArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vectors,
                                std::uint32_t count) {
    // The handle must come from the vertex program bound now, as for the other forwards below,
    // each for its own stage.
    Forward(device, true, &d3d9::ID3DXConstantTable::SetVectorArray, handle, AsD3D(vectors), count);
}

void SetVertexShaderFloatArray(CDX9GraphicsDevice* device, std::uint32_t handle, const float* values,
                               std::uint32_t count) {
    Forward(device, true, &d3d9::ID3DXConstantTable::SetFloatArray, handle, values, count);
}

void SetVertexShaderIntArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                             std::uint32_t count) {
    Forward(device, true, &d3d9::ID3DXConstantTable::SetIntArray, handle, values, count);
}

void SetVertexShaderBoolArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                              std::uint32_t count) {
    // D3DX takes bools as 32-bit integers, so the int array passes through without conversion.
    Forward(device, true, &d3d9::ID3DXConstantTable::SetBoolArray, handle, values, count);
}

void SetVertexShaderMatrixArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_MATRIX44* matrices,
                                std::uint32_t count) {
    // The matrices go in untransposed, in contrast to the register path, because D3DX does the
    // arranging.
    Forward(device, true, &d3d9::ID3DXConstantTable::SetMatrixArray, handle, AsD3D(matrices), count);
}

void SetVertexShaderVector(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vector) {
    // Reads exactly one vector, so the pointer must refer to four floats.
    Forward(device, true, &d3d9::ID3DXConstantTable::SetVector, handle, AsD3D(vector));
}

void SetPixelShaderVectorArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vectors,
                               std::uint32_t count) {
    // The false selects the pixel program; apart from that, the pixel forwards work like their
    // vertex counterparts.
    Forward(device, false, &d3d9::ID3DXConstantTable::SetVectorArray, handle, AsD3D(vectors), count);
}

void SetPixelShaderIntArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                            std::uint32_t count) {
    Forward(device, false, &d3d9::ID3DXConstantTable::SetIntArray, handle, values, count);
}

void SetPixelShaderBoolArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                             std::uint32_t count) {
    Forward(device, false, &d3d9::ID3DXConstantTable::SetBoolArray, handle, values, count);
}

void SetPixelShaderMatrixArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_MATRIX44* matrices,
                               std::uint32_t count) {
    Forward(device, false, &d3d9::ID3DXConstantTable::SetMatrixArray, handle, AsD3D(matrices), count);
}

}  // namespace zuno
