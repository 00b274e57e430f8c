// A scene's hand-over of its view to the shader state manager: the scene owns a view block filled from
// its scene context, its fog record and its own copy of the camera.
#pragma once

#include "engine/render/shader_view.h"
#include "engine/core/camera.h"

namespace zuno {

class CShaderStateManager;

class CScene {
public:
    CScene() = default;
    ~CScene();
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    // Takes a reference on the manager and sets both force-rebind flags, so that the next program binds
    // re-mark every constant that has a value. A manager bound before is released.
    void BindStateManager(CShaderStateManager* manager);
    void ReleaseStateManager();
    // The light counts and arrays and the ambient colour of the view block, as the scene context has them.
    void SetLights(const S_SHADER_VIEW& lights);
    // Keeps the fog record (type 0 without one). When the manager's view block is not this scene's, copies
    // the camera, makes the block current and applies the view constants. False without a manager.
    bool BeginView(const S_CAMERA* camera, const S_FOG* fog);

    const S_SHADER_VIEW& GetView() const { return view; }

private:
    CShaderStateManager* stateManager = nullptr;  // one reference
    S_SHADER_VIEW view{};
    S_CAMERA camera{};
};

}  // namespace zuno
