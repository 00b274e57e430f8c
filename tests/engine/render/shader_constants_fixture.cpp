/*
 * Supplies shader constant tests with programs, archives and binding lists, and reads back the
 * registers they upload to. Constant descriptions become token code through the content writer,
 * the device makes programs from that code, and Bind looks slot names up in a program's constant
 * table to fill the records of a list. The slot names are gathered from the state manager's and
 * shader's tables in one fixed order, so a record's position stands for its slot. Archives go from
 * a written image through the reader and can then be set up as a shader. The test class keeps the
 * programs it makes and releases them in TearDown.
 */
#include "tests/engine/render/shader_constants_fixture.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_state_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

using content::EShaderConstantClass;
using content::EShaderConstantType;
using content::EShaderRegisterSet;
using content::EShaderStage;

}  // namespace

std::vector<std::uint32_t> ProgramCode(EShaderStage stage,
                                       const std::vector<content::SShaderConstant>& constants) {
    content::CShaderCodeWriter writer(stage, 3, 0);
    for (const content::SShaderConstant& constant : constants) writer.AddConstant(constant);
    // EXPECT and not ASSERT, because gtest's fatal assertions need a void function; a refused
    // instruction fails the test but code is still returned.
    EXPECT_TRUE(writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u}));
    return writer.Write();
}

zuno::CShaderFile* ReadShaderArchive(const std::vector<std::uint8_t>& image) {
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    // The system's allocator keeps archive memory out of the block counts a test takes on its own
    // heap.
    zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
    return zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
}

zuno::CShaderFile* MaskArchive(std::uint64_t mask) {
    content::SShaderFile file;
    file.constantMask = mask;
    zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
    EXPECT_NE(archive, nullptr);
    return archive;
}

// The body runs before the members are destroyed, so the shader goes while the program tables and
// block buffer given to its Setup still exist. Left to member order, those vectors would go first,
// since they are declared after it.
SBuiltShader::~SBuiltShader() {
    shader.reset();
    if (archive != nullptr) archive->Release();
}

std::unique_ptr<SBuiltShader> BuildShader(zuno::CDX9GraphicsDevice* device, const std::vector<std::uint8_t>& image,
                                          std::unique_ptr<zuno::CShader> shader, std::int32_t extraCount,
                                          zuno::CShaderParameterTable* const* extraTables) {
    auto built = std::make_unique<SBuiltShader>();
    built->archive = ReadShaderArchive(image);
    EXPECT_NE(built->archive, nullptr);
    if (built->archive == nullptr) return built;
    const zuno::S_SHADER_FILE_HEADER& h = built->archive->Header();
    // The spare entry keeps data() a real pointer when the header counts no programs. The resized
    // entries start out null.
    built->vertexPrograms.resize(h.vertexProgramCount + 1);
    built->pixelPrograms.resize(h.pixelProgramCount + 1);
    // Room for two blocks and a spare byte: a block size of 8 gives 17. Widening to size_t first
    // keeps the doubling out of narrower arithmetic.
    built->blocks.resize(2 * std::size_t{h.blockSize} + 1);
    built->shader = shader != nullptr ? std::move(shader) : std::make_unique<zuno::CShader>();
    // The result is stored and not expected, so a test can also check a Setup that refuses.
    built->setUp = built->shader->Setup(device, zuno::CDX9System::GetSystem()->GetAllocator(), built->archive,
                                        nullptr, nullptr, extraCount, extraTables, built->vertexPrograms.data(),
                                        built->pixelPrograms.data(), built->blocks.data());
    return built;
}

// The new reference is taken before the old one is dropped. If the shader is given the archive it
// already holds as sole owner, the count goes 1, 2, 1 and does not touch 0.
void GiveArchive(zuno::CShader* shader, zuno::CShaderFile* archive) {
    if (archive != nullptr) archive->AddRef();
    if (shader->archive != nullptr) shader->archive->Release();
    shader->archive = archive;
}

// An element takes one whole register whatever its column count, so elements serves as both
// register count and element count: a float2 array of 3 takes 3 registers.
content::SShaderConstant VectorConstant(const char* name, std::uint16_t reg, std::uint16_t elements,
                                        std::uint16_t columns) {
    return {name,
            EShaderRegisterSet::Float4,
            reg,
            elements,
            columns == 1 ? EShaderConstantClass::Scalar : EShaderConstantClass::Vector,
            EShaderConstantType::Float,
            1,
            columns,
            elements};
}

content::SShaderConstant MatrixConstant(const char* name, std::uint16_t reg, std::uint16_t elements,
                                        bool columnMajor) {
    // Four registers per element in either orientation, so 3 matrices take 12. The product is an
    // int, and the cast is needed because braces refuse narrowing.
    return {name,
            EShaderRegisterSet::Float4,
            reg,
            static_cast<std::uint16_t>(4 * elements),
            columnMajor ? EShaderConstantClass::MatrixColumns : EShaderConstantClass::MatrixRows,
            EShaderConstantType::Float,
            4,
            4,
            elements};
}

content::SShaderConstant IntConstant(const char* name, std::uint16_t reg, std::uint16_t elements,
                                     EShaderRegisterSet set) {
    return {name, set, reg, elements, EShaderConstantClass::Scalar, EShaderConstantType::Int, 1, 1, elements};
}

content::SShaderConstant BoolConstant(const char* name, std::uint16_t reg, std::uint16_t elements,
                                      EShaderRegisterSet set) {
    return {name, set, reg,     elements, EShaderConstantClass::Scalar, EShaderConstantType::Bool,
            1,    1,   elements};
}

// Appends one position per slot of the stage, then fills each by slot number and not by entry
// order. With 5 names present and 3 slots in the table, the list grows to 8 and slot 1 lands at
// index 6. The pointers are borrowed from the table's descriptions.
void AppendSlotNames(std::vector<const char*>* names, const zuno::CShaderParameterTable* table, bool vertex,
                     bool active) {
    std::vector<std::int32_t> indexes;
    if (active) {
        for (std::uint32_t k = 0; k < table->activity->activeCount; ++k)
            indexes.push_back(table->activity->indexes[k]);
    } else {
        for (std::uint32_t i = 0; i < table->entryCount; ++i) indexes.push_back(static_cast<std::int32_t>(i));
    }
    const std::size_t first = names->size();
    names->resize(first + (vertex ? table->vertexSlots : table->pixelSlots), nullptr);
    for (const std::int32_t index : indexes) {
        const std::int16_t slot = vertex ? table->Entry(index).vertexSlot : table->Entry(index).pixelSlot;
        // A negative slot means the entry has no place in this stage; it is tested before the
        // cast, which would turn it into a huge index.
        if (slot >= 0 && first + static_cast<std::size_t>(slot) < names->size()) {
            (*names)[first + static_cast<std::size_t>(slot)] = table->FindDescription(index)->name;
        }
    }
}

std::vector<const char*> ManagerSlotNames(const zuno::CShaderStateManager* manager,
                                          zuno::CShaderParameterTable* const* shaderTables, bool vertex) {
    std::vector<const char*> names;
    for (const zuno::CShaderParameterTable* table :
         {manager->objectTable, manager->materialTable, manager->lightTable, manager->cameraTable}) {
        AppendSlotNames(&names, table, vertex, false);
    }
    AppendSlotNames(&names, manager->drawTable, vertex, true);
    // Index 0 is the shader's own table and 1 to 4 are the extra ones; a null table adds no
    // positions.
    for (int i = 0; i < 5; ++i) {
        if (shaderTables != nullptr && shaderTables[i] != nullptr)
            AppendSlotNames(&names, shaderTables[i], vertex, false);
    }
    return names;
}

void ShaderConstantsTest::SetUp() {
    GraphicsDeviceTest::SetUp();
    device = MakeDevice();
    ASSERT_NE(device, nullptr);
}

void ShaderConstantsTest::TearDown() {
    if (manager != nullptr) {
        // A count other than 0 means the test left a reference to the manager behind.
        EXPECT_EQ(manager->Release(), 0);
    }
    for (zuno::CDX9ShaderConstTable* program : programs) program->Release();
    GraphicsDeviceTest::TearDown();
}

// The program stays owned by the fixture, so tests must not release the reference they are handed.
// The device takes the code size in bytes, hence 4 per word.
zuno::CDX9HLVertexShader* ShaderConstantsTest::MakeVertexProgram(
    const std::vector<content::SShaderConstant>& constants) {
    const std::vector<std::uint32_t> code = ProgramCode(EShaderStage::Vertex, constants);
    zuno::CDX9HLVertexShader* program =
        device->CreateVertexShader(code.data(), static_cast<std::uint32_t>(code.size() * 4));
    EXPECT_NE(program, nullptr);
    if (program != nullptr) programs.push_back(program);
    return program;
}

zuno::CDX9HLPixelShader* ShaderConstantsTest::MakePixelProgram(
    const std::vector<content::SShaderConstant>& constants) {
    const std::vector<std::uint32_t> code = ProgramCode(EShaderStage::Pixel, constants);
    zuno::CDX9HLPixelShader* program =
        device->CreatePixelShader(code.data(), static_cast<std::uint32_t>(code.size() * 4));
    EXPECT_NE(program, nullptr);
    if (program != nullptr) programs.push_back(program);
    return program;
}

std::unique_ptr<SProgramBinding> ShaderConstantsTest::Bind(zuno::CDX9ShaderConstTable* program,
                                                           const std::vector<const char*>& slots) {
    auto binding = std::make_unique<SProgramBinding>();
    d3d9::ID3DXConstantTable* table = program->GetConstantTable();
    for (const char* name : slots) {
        const d3d9::D3DXHANDLE handle = name != nullptr ? table->GetConstantByName(0, name) : 0;
        d3d9::D3DXCONSTANT_DESC desc{};
        if (handle == 0 || table->GetConstantDesc(handle, &desc, nullptr) != d3d9::D3D_OK) {
            // A missing name still gets a record, otherwise all later records would shift to the
            // wrong slots.
            binding->records.push_back({0, zuno::kNoShaderRegister, 0});
            continue;
        }
        // Turns registers back into elements: a column-major float4x4 array with 12 registers and
        // 4 columns counts as 3.
        const std::uint32_t perElement = desc.Class == d3d9::D3DXPC_MATRIX_ROWS      ? desc.Rows
                                         : desc.Class == d3d9::D3DXPC_MATRIX_COLUMNS ? desc.Columns
                                                                                     : 1;
        // The register set sits above the low 12 bits that hold the index: set 2 at register 5
        // gives 0x2005.
        binding->records.push_back({handle,
                                    static_cast<std::uint16_t>(desc.RegisterSet << 12 | desc.RegisterIndex),
                                    static_cast<std::uint16_t>(desc.RegisterCount / perElement)});
    }
    // Set once the records are complete, because a later push_back could move them and leave the
    // list pointing at freed memory.
    binding->list = {program, static_cast<std::uint32_t>(binding->records.size()), binding->records.data()};
    return binding;
}

zuno::S_VECTOR4 ShaderConstantsTest::VertexFloat(std::uint32_t reg) const {
    zuno::S_VECTOR4 value{};
    device->GetD3DDevice()->GetVertexShaderConstantF(reg, &value.x, 1);
    return value;
}

zuno::S_VECTOR4 ShaderConstantsTest::PixelFloat(std::uint32_t reg) const {
    zuno::S_VECTOR4 value{};
    device->GetD3DDevice()->GetPixelShaderConstantF(reg, &value.x, 1);
    return value;
}

void ShaderConstantsTest::PoisonFloatRegisters() const {
    // One buffer serves both stages, which relies on the pixel stage having no more float
    // registers than the vertex stage.
    std::vector<float> poison(4 * d3d9::kVertexShaderFloatRegisters, kPoison);
    device->GetD3DDevice()->SetVertexShaderConstantF(0, poison.data(), d3d9::kVertexShaderFloatRegisters);
    device->GetD3DDevice()->SetPixelShaderConstantF(0, poison.data(), d3d9::kPixelShaderFloatRegisters);
}

}  // namespace zuno_test
