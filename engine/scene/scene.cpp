#include "engine/scene/scene.h"

#include <cstring>

#include "engine/render/shader_state_manager.h"

namespace zuno {

CScene::~CScene() {
    ReleaseStateManager();
}

void CScene::BindStateManager(CShaderStateManager* manager) {
    if (manager != nullptr) {
        manager->AddRef();
        manager->forceVertexRebind = 1;
        manager->forcePixelRebind = 1;
    }
    ReleaseStateManager();
    stateManager = manager;
}

void CScene::ReleaseStateManager() {
    if (stateManager == nullptr) return;
    if (stateManager->viewBlock == &view) stateManager->viewBlock = &stateManager->defaultView;
    stateManager->Release();
    stateManager = nullptr;
}

void CScene::SetLights(const S_SHADER_VIEW& lights) {
    std::memcpy(view.lightCounts, lights.lightCounts, sizeof(view.lightCounts));
    view.directionalLights = lights.directionalLights;
    view.pointLights = lights.pointLights;
    view.spotLights = lights.spotLights;
    view.hemisphereLights = lights.hemisphereLights;
    view.ambient = lights.ambient;
}

bool CScene::BeginView(const S_CAMERA* viewCamera, const S_FOG* fog) {
    if (stateManager == nullptr || viewCamera == nullptr) return false;
    if (fog != nullptr) {
        view.fog = *fog;
    } else {
        view.fog = {};
    }
    if (stateManager->viewBlock != &view) {
        camera = *viewCamera;
        view.camera = &camera;
        stateManager->viewBlock = &view;
        stateManager->ApplyViewConstants();
    }
    return true;
}

}  // namespace zuno
