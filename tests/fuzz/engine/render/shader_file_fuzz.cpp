// Compiled shader archives ("QMWD"): the input read as an archive, then, when it is accepted, set up as a
// shader on the headless device with every program made, every variant combination's passes begun and
// committed, and released; then loaded again through the shader creation routine as a plain and as a
// physically based shader, which read the accessory list and its options, and committed once.
#include <cstdlib>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/standard_shader.h"
#include "tests/fuzz/support/fuzz_engine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/sample_shaders.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::SShaderFile physicallyBased = content::SampleCharacterShaderFile(0);
    physicallyBased.accessories.push_back({"MultiAmbientSpecularMap", 0, {{"Count", 12}, {"Branch", 1}}});
    return {content::WriteShaderFile(content::SampleShaderFile(content::kSampleShadowMapShaderId)),
            content::WriteShaderFile(content::SampleShaderFile(content::kSampleSkyShaderId)),
            content::WriteShaderFile(content::SampleShaderFile(content::kSampleStageShaderId)),
            content::WriteShaderFile(content::SampleCharacterShaderFile(5)),
            content::WriteShaderFile(physicallyBased)};
}

template <class T>
void LoadAndCommit(fuzz::Input input, zuno::CDX9GraphicsDevice* device, zuno::IMemoryAllocator* allocator) {
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    T* shader = zuno::LoadShader<T>(device, &stream, allocator);
    if (shader == nullptr) return;
    shader->CommitChanges();
    shader->stateManager->BindVertexProgram(nullptr);
    shader->stateManager->BindPixelProgram(nullptr);
    shader->Destroy();
}

void Run(fuzz::Input input) {
    zuno::CDX9GraphicsDevice* device = fuzz::EngineDevice();
    zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
    if (archive == nullptr) return;
    const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
    // Shaders this large are not made here; the archive itself was read in full.
    if (h.vertexProgramCount + std::uint64_t{h.pixelProgramCount} > 4096 || h.blockSize > (1u << 20)) {
        archive->Release();
        return;
    }
    std::vector<zuno::CShaderProgramEntry*> vertex(h.vertexProgramCount);
    std::vector<zuno::CShaderProgramEntry*> pixel(h.pixelProgramCount);
    std::vector<std::uint8_t> blocks(2 * std::size_t{h.blockSize});
    {
        zuno::CShader shader;
        if (shader.Setup(device, allocator, archive, nullptr, nullptr, 0, nullptr, vertex.data(),
                         pixel.data(), blocks.data())) {
            shader.CreateAllPrograms();
            for (std::uint32_t a = 0; a < archive->AxisCount(0) && a < 4; ++a) {
                shader.SetLightVariant(static_cast<std::int32_t>(a));
                if (shader.Begin()) {
                    for (std::int32_t pass = 0; pass < shader.GetPassCount() && pass < 4; ++pass) {
                        if (shader.BeginPass(pass)) shader.CommitChanges();
                        shader.EndPass();
                    }
                    shader.End();
                }
            }
            // The device holds the programs it was last given.
            shader.stateManager->BindVertexProgram(nullptr);
            shader.stateManager->BindPixelProgram(nullptr);
        }
    }
    archive->Release();
    LoadAndCommit<zuno::CStandardShader>(input, device, allocator);
    LoadAndCommit<zuno::CPhysicallyBasedStandardShader>(input, device, allocator);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(shader_file, Seeds, Run)
