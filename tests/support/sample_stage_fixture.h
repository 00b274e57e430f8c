// The archive fixture with a graphics device on the headless Direct3D device, the sample stage's files (base,
// main data, stage texture, terrain, parameter tables, shaders) in the test's archives and the file read manager
// running over them: what a stage needs to be created as a battle creates it.
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_param_writer.h"

class CSampleStageFixture : public CArchiveFixture {
protected:
    explicit CSampleStageFixture(std::string folderPrefix) : CArchiveFixture(std::move(folderPrefix)) {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        content::ArchiveContent files;
        content::AddSampleStage(files);
        content::AddSampleTerrain(files);
        content::AddSampleStageParams(files);
        content::AddSampleShaders(files);
        AddContent(files);
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        // The stage's materials are made for the render settings, on the shader state.
        ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
        shaders = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
        ASSERT_NE(shaders, nullptr);
    }

    // Further files a suite wants in the same archives.
    virtual void AddContent(content::ArchiveContent&) {}

    // Releases a stage the test left, the shader state, the render settings, the file read manager and every device; suites release their own
    // objects first.
    void TearDown() override {
        if (CStageManager* stage = GetStageManager()) stage->Release();
        if (shaders != nullptr) shaders->Release();
        ReleaseSceneRenderSettings();
        ReleaseFileReadManager();
        while (zuno::CDX9GraphicsDevice* left = zuno::CDX9GraphicsDevice::GetDevice()) left->Release();
        CArchiveFixture::TearDown();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* shaders = nullptr;
};
