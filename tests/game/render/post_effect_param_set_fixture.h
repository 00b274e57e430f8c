// What the game's post effects are made with: the archive fixture with a graphics device on the headless
// device, the test's post-effect file (the sample 2195 unless a suite changes `effectFile`) in the archives,
// the file read manager over them and the scene render settings with a screen-sized main target.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "game/render/post_effect_controller.h"
#include "game/render/post_effect_param_set.h"
#include "game/stage/scene_render_settings.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_shaders.h"

class CPostEffectParamSetFixture : public CArchiveFixture {
protected:
    CPostEffectParamSetFixture() : CArchiveFixture("post_effect_param_set") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
        ASSERT_NE(settings, nullptr);
        for (zuno::CDX9Texture*& surface : settings->sceneSurfaces) {
            surface = device->CreateRenderTarget(640, 480, 1, 1, 0, 0);
            ASSERT_NE(surface, nullptr);
        }
    }

    // Writes the archives (with `effectFile` as 2195 when there is one) and starts the file reads.
    void WriteContent() {
        content::ArchiveContent files;
        if (effectFile.has_value()) files[content::kSamplePostEffectId] = {*effectFile};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    void TearDown() override {
        if (CPostEffectController* controller = GetPostEffectController()) controller->Destroy();
        if (CPostEffectParamSet* params = GetPostEffectParamSet()) params->Destroy();
        if (settings != nullptr) {
            for (zuno::CDX9Texture*& surface : settings->sceneSurfaces) {
                if (surface != nullptr) surface->Release();
                surface = nullptr;
            }
        }
        ReleaseSceneRenderSettings();
        ReleaseFileReadManager();
        while (zuno::CDX9GraphicsDevice* left = zuno::CDX9GraphicsDevice::GetDevice()) left->Release();
        CArchiveFixture::TearDown();
    }

    std::optional<std::vector<std::uint8_t>> effectFile =
        content::WritePostEffectFile(content::SamplePostEffectFile());
    zuno::CDX9GraphicsDevice* device = nullptr;
    CSceneRenderSettings* settings = nullptr;
};
