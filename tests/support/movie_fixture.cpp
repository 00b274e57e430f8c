/*
 * Makes one-colour test movies, tells from a texture which frame is showing, and sets up and takes
 * down what movie playback needs. The frame number travels in the blue channel: MakeMovie paints
 * it, WriteMovieFile encodes the pictures to disk, ReadTexels copies a texture's pixels and
 * FrameOfTexels turns their blue back into the number. A test that needs archives or game tables
 * calls StartFiles after SetUp, because it draws on the pools, and then moves playback on with
 * Step. TearDown also copes with a SetUp that stopped halfway.
 */
#include "tests/support/movie_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_window.h"
#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "spine/movie_full_screen.h"
#include "app/movie_graph.h"
#include "spine/movie_subtitle_track.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/win32_com.h"
#include "tests/support/graphics_device_fixture.h"
#include "ui/caption_banner.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu_window.h"
#include "ui/system_message_window.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "draw2d/text/text_context.h"

namespace movie_test {

content::SMovieDesc MakeMovie(int width, int height, int frames, int rateNumerator, int rateDenominator) {
    content::SMovieDesc desc;
    desc.width = width;
    desc.height = height;
    desc.frameRateNumerator = rateNumerator;
    desc.frameRateDenominator = rateDenominator;
    for (int i = 0; i < frames; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
        for (std::size_t p = 0; p < rgb.size(); p += 3) {
            rgb[p] = 200;
            rgb[p + 1] = 100;
            // Blue fits its byte up to frame 29 (16 + 8 * 29 = 248); frame 30 would wrap to 0, so
            // a test that reads frame numbers back needs a movie of at most 30 frames.
            rgb[p + 2] = static_cast<std::uint8_t>(16 + 8 * i);
        }
        desc.frames.push_back(std::move(rgb));
    }
    return desc;
}

bool WriteMovieFile(const std::string& relativePath, const content::SMovieDesc& desc) {
    const std::vector<std::uint8_t> bytes = content::WriteMovie(desc);
    if (bytes.empty()) return false;
    const std::filesystem::path path = std::filesystem::current_path() / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state and the write then does nothing, so this
    // one test reports both.
    return static_cast<bool>(file);
}

// Gives an empty vector for a null texture or one whose contents cannot be viewed, which
// FrameOfTexels reports as -1. The width and height are not checked against the texture, so they
// must lie within it.
std::vector<std::uint32_t> ReadTexels(zuno::CDX9Texture* texture, int width, int height) {
    d3d9::SContentView view{};
    if (texture == nullptr || !d3d9::ViewTextureContents(texture->GetD3DTexture(), 0, 0, &view)) return {};
    std::vector<std::uint32_t> texels;
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the pitch in bytes, which may be larger than width * 4.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(view.data + static_cast<std::size_t>(y) * view.rowPitch);
        texels.insert(texels.end(), row, row + width);
    }
    return texels;
}

int FrameOfTexels(const std::vector<std::uint32_t>& texels) {
    if (texels.empty()) return -1;
    const auto blue = [](std::uint32_t texel) { return static_cast<int>(texel & 0xFF); };
    for (std::uint32_t texel : texels) {
        // One picture: every texel near the first (the codec blurs a little), alpha opaque.
        if (std::abs(blue(texel) - blue(texels[0])) > 3 || (texel >> 24) != 0xFF) return -1;
    }
    // Frames lie 8 apart, so rounding absorbs a codec error of up to 3: frame 2 is painted 32, and
    // a decoded 35 gives 19 / 8 = 2.375, still 2.
    return static_cast<int>(std::lround((blue(texels[0]) - 16) / 8.0));
}

void CMovieFixture::SetUp() {
    CArchiveFixture::SetUp();
    // A fatal assertion in the base only returns from the base's SetUp, so it has to be looked for
    // here.
    if (HasFatalFailure()) return;
    ResetApplication();
    ResetAppWindow();
    d3d9::ResetAdapterForTest();
    SystemSettings.values[kSettingMovieMode] = 0;
    SystemSettings.values[kSettingResolution] = 3;
    ResetPadStates();
    GetSystemMessageWindow().pendingError = 0;
    ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
    ASSERT_TRUE(win32::SUCCEEDED(win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED)));
    // Set only once COM has started, so that TearDown, which runs even after a failed SetUp, calls
    // CoUninitialize just for a start that succeeded.
    comStarted = true;
    dshow::SetHandSteppedClock(true);
    const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    TakeSeamCalls();
}

void CMovieFixture::TearDown() {
    CFullScreenMovie::Destroy();
    ReleaseBackdropWindow();
    DestroyMovieSubtitleTrack();
    DestroyCaptionBanner();
    if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    ReleaseParamDatabase();
    while (zuno::CDX9GraphicsDevice* left = zuno::CDX9GraphicsDevice::GetDevice()) left->Release();
    dshow::SetHandSteppedClock(false);
    if (comStarted) win32::CoUninitialize();
    ReleaseScreenFxManager();
    ResetApplication();
    ResetAppWindow();
    CArchiveFixture::TearDown();
    // Checked after everything above has been released and before the adapter is reset, so that
    // what is still listed is a leak.
    EXPECT_TRUE(d3d9::GetLiveObjects().empty()) << "a Direct3D object was not released";
    d3d9::ResetAdapterForTest();
}

// Its assertions return only from this function; a caller that must not go on after a failure
// checks HasFatalFailure itself.
void CMovieFixture::StartFiles(const content::ArchiveContent& entries) {
    // Built once: the sample tables take longer to make than a test takes to run.
    static const content::ArchiveContent sample = [] {
        content::ArchiveContent tables;
        content::AddSampleParamFiles(tables);
        content::AddSampleTexts(tables);
        return tables;
    }();
    content::ArchiveContent all = sample;
    // An entry of the test replaces the sample entry with the same id; the shared sample itself
    // stays unchanged, as this works on a copy.
    for (const auto& [id, entry] : entries) all[id] = entry;
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, all));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    TakeSeamCalls();
}

// Units are those of kSecond, 10000000 to the second, so one frame at 30 per second is about
// 333333. A null graph gives false.
bool CMovieFixture::Step(CMovieGraph* graph, std::int64_t units) {
    return graph != nullptr && dshow::StepClock(graph->graph, units);
}

}  // namespace movie_test
