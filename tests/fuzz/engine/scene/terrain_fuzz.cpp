// Terrain files ("WJPF"): the input's first part loaded onto the headless device with its height field,
// and what loads takes the terrain shader made from the second part (a shader archive) when there is one,
// lists its patches for views from several sides and at every level of detail, collects its material keys
// and is released.
#include <cfloat>
#include <cstdint>
#include <utility>

#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/scene/blend_map_terrain_shader.h"
#include "engine/scene/height_field.h"
#include "engine/scene/terrain.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tests/fuzz/support/fuzz_engine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/terrain_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::STerrainImage sample = content::SampleTerrainImage();
    content::STerrainImage short0420 = sample;
    short0420.version = 0x30323430;
    short0420.heightField.clear();
    content::STerrainImage wide = sample;
    wide.version = 0x30323630;
    wide.indexSize = 4;
    wide.texturePack4 = wide.texturePack1;
    wide.nodes[0].flags |= 0x04;
    return {content::WriteTerrain(sample), content::WriteTerrain(short0420), content::WriteTerrain(wide),
            fuzz::JoinParts({content::WriteTerrain(sample),
                             content::WriteShaderFile(content::SampleTerrainShaderFile())})};
}

// The terrain shader of the material's kind, made from the archive and bound (or refused) by the terrain.
void BindShader(zuno::CBlendMapTerrain* terrain, fuzz::Input archiveBytes) {
    if (archiveBytes.empty()) return;
    zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
    zuno::CByteArrayInputStream stream;
    stream.SetData(archiveBytes.data(), static_cast<std::uint32_t>(archiveBytes.size()));
    zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
    if (archive == nullptr) return;
    zuno::CBlendMapTerrainShader* shader = nullptr;
    if (terrain->GetMaterial().physicallyBased == 1) {
        shader = zuno::CreatePhysicallyBasedBlendMapTerrainShader(fuzz::EngineDevice(), archive, nullptr);
    } else {
        shader = zuno::CreateBlendMapTerrainShader(fuzz::EngineDevice(), archive, nullptr);
    }
    archive->Release();
    if (shader == nullptr) return;
    terrain->BindShader(shader);
    if (shader->Release() == 0) shader->Destroy();
}

// A view from (x, 100, z) towards the terrain's centre, 90 degrees wide.
zuno::S_CAMERA View(float x, float z) {
    zuno::S_CAMERA camera{};
    camera.eye = {x, 100.0f, z, 1.0f};
    const d3d9::D3DXVECTOR3 eye{x, 100.0f, z};
    const d3d9::D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
    const d3d9::D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
    d3d9::D3DXMatrixLookAtRH(reinterpret_cast<d3d9::D3DXMATRIX*>(&camera.view), &eye, &centre, &up);
    camera.nearClip = 1.0f;
    camera.farClip = 100000.0f;
    camera.fieldOfView = 1.5707964f;
    camera.aspect = 1.0f;
    return camera;
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    HeightFieldLoaderHook = zuno::LoadHeightField;
    zuno::CByteArrayInputStream stream;
    stream.SetData(parts[0].data(), static_cast<std::uint32_t>(parts[0].size()));
    zuno::CBlendMapTerrain* terrain =
        zuno::CBlendMapTerrain::CreateFromStream(&stream, fuzz::EngineDevice(), nullptr);
    if (terrain == nullptr) return;
    BindShader(terrain, parts[1]);
    if (zuno::CTerrainDisplayList* list = zuno::CTerrainDisplayList::Create(64, nullptr)) {
        const zuno::S_MATRIX44 world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        for (const auto& [x, z] :
             {std::pair{0.0f, -1000.0f}, std::pair{900.0f, 300.0f}, std::pair{-50.0f, 2.0f}}) {
            const zuno::S_CAMERA camera = View(x, z);
            for (const float detail : {FLT_MAX, 0.5f, 0.0f})
                terrain->BuildDisplayList(list, &camera, &world, detail);
        }
        list->Release();
    }
    std::uint32_t keys[16];
    terrain->CollectMaterialKeys(keys, sizeof(keys));
    terrain->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(terrain, Seeds, Run)
