#include "game/render/character_material_setup.h"

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

namespace {
CCharacterMaterialSetup* g_setup = nullptr;
}

static_assert(sizeof(CCharacterMaterialSetup) <= CCharacterMaterialSetup::kBytes);

int CCharacterMaterialSetup::Bind(void* context) {
    RecordSeamCall("CCharacterMaterialSetup::Bind");
    if (context == nullptr) return 0;
    materialContext = context;
    shaderSet.allocator = owner;
    if (shaderSet.LoadSharedTextures() == 0 || shaderSet.CreateAll() == 0) {
        shaderSet.ReleaseShaders();
        shaderSet.ReleaseSharedTextures();
        return 0;
    }
    bound = 1;
    return 1;
}

void CCharacterMaterialSetup::SelectMap(std::int32_t /*map*/) {
    RecordSeamCall("CCharacterMaterialSetup::SelectMap");
}

void CCharacterMaterialSetup::AssignStageTextures(std::int32_t /*kind*/) {
    RecordSeamCall("CCharacterMaterialSetup::AssignStageTextures");
}

void CCharacterMaterialSetup::ReleaseSessionTextures() {
    RecordSeamCall("CCharacterMaterialSetup::ReleaseSessionTextures");
}

void CCharacterMaterialSetup::ReleaseSharedTextures() {
    RecordSeamCall("CCharacterMaterialSetup::ReleaseSharedTextures");
    shaderSet.ReleaseSharedTextures();
}

void CCharacterMaterialSetup::ReleaseShaderObject() {
    RecordSeamCall("CCharacterMaterialSetup::ReleaseShaderObject");
    shaderSet.ReleaseShaders();
}

CCharacterMaterialSetup* CreateCharacterMaterialSetup(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateCharacterMaterialSetup");
    return CreateGameSingleton<CCharacterMaterialSetup>(g_setup, allocator);
}

void ReleaseCharacterMaterialSetup() {
    ReleaseGameSingleton<CCharacterMaterialSetup>(
        g_setup, [](CCharacterMaterialSetup*) { RecordSeamCall("ReleaseCharacterMaterialSetup"); });
}

CCharacterMaterialSetup* GetCharacterMaterialSetup() {
    return g_setup;
}

void CCharacterMaterialSetup::SelectTextureVariant(std::int32_t variant) {
    RecordSeamCall("CCharacterMaterialSetup::SelectTextureVariant");
    textureVariant = variant;
}

void CCharacterMaterialSetup::SetDrawMode(std::int32_t mode) {
    RecordSeamCall("CCharacterMaterialSetup::SetDrawMode");
    drawMode = mode;
}

void CCharacterMaterialSetup::RunPendingVariantWork() {
    RecordSeamCall("CCharacterMaterialSetup::RunPendingVariantWork");
}
