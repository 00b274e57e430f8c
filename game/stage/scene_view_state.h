// The camera data a player's view draws with, as the model display scene and the hub's distance scale read it.
#pragma once

#include "engine/core/camera.h"

class CSceneEnvironmentController;

// The camera data of the view's second camera block (its current camera). The view must exist.
const zuno::S_CAMERA& GetSceneViewState(const CSceneEnvironmentController& view);
