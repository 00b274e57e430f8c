/*
 * Gives a UI test an open 2D frame on a graphics device and turns what the test draws back into
 * vertices it can check. SetUp leaves a frame open, the test's widgets queue 2D commands, and
 * Finish flushes and presents them and opens the next frame, so the test can draw on while Quads
 * reads the log. The Start helpers build on one another: they merge sample entries with the test's
 * own, write the archives and only then load from them. Much of the state touched here outlives a
 * single test, so TearDown has to put it back.
 */
#include "tests/support/ui_fixture.h"

#include <cstring>
#include <memory>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "platform/win32/win32_thread.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "tools/content/texture_set_layout_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/font.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/ui_color_table.h"

void CUiFixture::SetUp() {
    CArchiveFixture::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failure in the base set-up has
    // to be asked for here.
    if (HasFatalFailure()) return;
    ResetApplication();
    d3d9::ResetAdapterForTest();
    GetApplication().mainThreadId = win32::GetCurrentThreadId();
    const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = {kWidth, kHeight, 1, 1, 5, 1, 9, 0, kWidth, kHeight, 0, 1};
    ASSERT_TRUE(device->ResetDevice(&display, true));
    Init2DRenderer();
    // The text context outlives the test, so it is destroyed and rebuilt at the same address;
    // nothing an earlier test set in it reaches this one.
    std::destroy_at(GetDrawingTextContext());
    std::construct_at(GetDrawingTextContext());
    GetDrawingTextContext()->ResetStyle();
    BeginFrame();
}

// Sound stops first, then the queued commands and the textures go while the device still exists,
// and the device follows. The live object check has to come last, when nothing should hold a
// Direct3D object any more.
void CUiFixture::TearDown() {
    if (soundStarted) {
        GetSeManager().GetRequestPool().StopAll();
        CSoundSystem::Shutdown();
        xaudio2::SetManualPasses(false);
        soundStarted = false;
    }
    Clear2DCommandArena();
    GetUiSetC().Unload();
    GetUiSetB().Unload();
    GetUiAtlas().Unload();
    GetFont().Release();
    for (zuno::CDX9TexContext* texture : textures) texture->Release();
    textures.clear();
    std::memset(UiColorTable, 0, sizeof(UiColorTable));
    // The device is null when SetUp stopped early. Otherwise SetUp or Finish left a frame open in
    // 2D mode, and both are closed before the release.
    if (device != nullptr) {
        device->End2D();
        device->EndFrame();
        device->Release();
    }
    ResetApplication();
    CArchiveFixture::TearDown();
    EXPECT_TRUE(d3d9::GetLiveObjects().empty()) << "a Direct3D object was not released";
}

void CUiFixture::StartFiles(const content::ArchiveContent& entries) {
    // Built once: making the sample textures takes longer than most tests.
    static const content::ArchiveContent sample = [] {
        content::ArchiveContent ui;
        content::AddSampleUi(ui);
        return ui;
    }();
    // The shared sample is copied, so one test's entries do not reach the next. An entry with an
    // id the sample has replaces the sample's; other ids are added.
    content::ArchiveContent all = sample;
    for (const auto& [id, entry] : entries) all[id] = entry;
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, all));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
}

// StartFiles lays this merged set over the sample UI, so for one id the caller's entry wins over
// the resources, and the resources win over the sample UI.
void CUiFixture::StartFilesWithUiResources(const content::ArchiveContent& entries) {
    static const content::ArchiveContent resources = [] {
        content::ArchiveContent files;
        content::AddSampleUiBootSet(files);
        content::AddSampleCharacterIcons(files);
        return files;
    }();
    content::ArchiveContent all = resources;
    for (const auto& [id, entry] : entries) all[id] = entry;
    StartFiles(all);
}

void CUiFixture::StartFilesAndSound(const content::ArchiveContent& entries) {
    static const content::ArchiveContent banks = [] {
        content::ArchiveContent sound;
        content::AddSampleSoundBanks(sound);
        return sound;
    }();
    content::ArchiveContent all = banks;
    for (const auto& [id, entry] : entries) all[id] = entry;
    StartFiles(all);
    if (::testing::Test::HasFatalFailure()) return;
    // The sound system does not start without the music link file.
    ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    // Manual passes are switched on before the sound system is created. The flag is set ahead of
    // the assertion, so TearDown shuts sound down and resets the passes even when Create fails.
    xaudio2::SetManualPasses(true);
    soundStarted = true;
    ASSERT_EQ(CSoundSystem::Create(), 1);
}

// Bank 2 with cue 5 gives code 2 * 128 + 5 = 261. Requests made as A, B, C are listed as C, B, A,
// and inserting each at the front restores A, B, C.
std::vector<std::int32_t> CUiFixture::TakeSounds() {
    CSeRequestPool& pool = GetSeManager().GetRequestPool();
    std::vector<std::int32_t> codes;
    // The pool puts each new request at the head of its active list.
    for (const CSeRequest* request = pool.GetActiveHead(); request != nullptr; request = request->next)
        codes.insert(codes.begin(), request->play.bank * 128 + request->play.cue);
    pool.StopAll();
    return codes;
}

content::ArchiveContent CUiFixture::WithSampleTables(const content::ArchiveContent& entries) {
    content::ArchiveContent all;
    content::AddSampleParamFiles(all);
    content::AddSampleTexts(all);
    for (const auto& [id, entry] : entries) all[id] = entry;
    return all;
}

void CUiFixture::StartOverSampleTables() {
    StartFiles(WithSampleTables());
    if (::testing::Test::HasFatalFailure()) return;
    // The font and the atlas are read from the archives, so StartFiles has to succeed first.
    LoadFontAndAtlas();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
}

// Does not load the font or the atlas; a test that needs them calls LoadFontAndAtlas afterwards.
void CUiFixture::StartSoundAndTables(bool withProgressRecord) {
    StartFilesAndSound(WithSampleTables());
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
    ASSERT_EQ(LoadAllTextTables(), 1);
    if (withProgressRecord) {
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    }
}

// Undoes StartSoundAndTables in reverse order. The null test lets it serve tests that asked for no
// progress record.
void CUiFixture::ReleaseTables() {
    if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    ReleaseAllTextTables();
    ReleaseParamDatabase();
}

void CUiFixture::LoadFontAndAtlas() {
    ASSERT_TRUE(GetFont().Load());
    ASSERT_TRUE(GetUiAtlas().Load());
}

// Sizes are powers of two: log2Width 3 makes a texture 8 texels wide. All images are copies of one
// image filled with 0x7F. A failed creation returns null and is not kept for release.
zuno::CDX9TexContext* CUiFixture::MakeTexture(std::uint32_t log2Width, std::uint32_t log2Height, int images) {
    content::STextureImage image;
    image.log2Width = log2Width;
    image.log2Height = log2Height;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x7F);
    const std::vector<std::uint8_t> file = content::WriteTextureFile(
        "0600", std::vector<content::STextureImage>(static_cast<std::size_t>(images), image));
    zuno::CDX9TexContext* texture =
        CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0);
    if (texture != nullptr) textures.push_back(texture);
    return texture;
}

// Cells run left to right, then top to bottom, so the third starts at (0, 2).
std::vector<std::uint8_t> CUiFixture::QuarterCellLayout() {
    return content::BuildTextureSetLayout(
        {{0, 0, 2, 2, 0}, {2, 0, 2, 2, 0}, {0, 2, 2, 2, 0}, {2, 2, 2, 2, 0}}, false);
}

void CUiFixture::BeginFrame() {
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    ASSERT_TRUE(device->Begin2D());
}

// The flush comes first, while 2D mode is still on. The returned log belongs to the frame just
// presented, not to the one BeginFrame has opened.
const d3d9::CFrameLog& CUiFixture::Finish() {
    Flush2DCommands(device);
    device->End2D();
    device->EndFrame();
    device->Present();
    BeginFrame();
    return d3d9::GetLastFrameLog(device->GetD3DDevice());
}

// Takes the vertices of each draw in groups of four; a remainder is dropped. A draw of 10 vertices
// from vertex 8 gives quads at 8 and 12 and leaves out the last two. SVertex must match the 28
// bytes of a vertex in the stream, because the corners are copied as raw bytes.
std::vector<CUiFixture::SQuad> CUiFixture::Quads(const d3d9::CFrameLog& frame) {
    static_assert(sizeof(SVertex) == 28);
    std::vector<SQuad> quads;
    for (std::size_t d = 0; d < frame.Draws().size(); ++d) {
        const d3d9::SDrawRecord& draw = frame.Draws()[d];
        const auto bytes = frame.StreamBytes(draw, 0);
        for (d3d9::UINT first = draw.firstVertex; first + 4 <= draw.firstVertex + draw.vertexCount;
             first += 4) {
            SQuad quad{};
            // Stream bytes count from vertex 0, so a quad at vertex 8 needs 12 * 28 = 336 bytes.
            // Too short a stream ends this draw only; later draws are still read.
            if (bytes.size() < (first + 4) * sizeof(SVertex)) break;
            std::memcpy(quad.corners, bytes.data() + first * sizeof(SVertex), sizeof(quad.corners));
            quad.texture = frame.Textures(draw).textures[0];
            quad.draw = d;
            quads.push_back(quad);
        }
    }
    return quads;
}

// Gives null for a null file or one without a record 0.
d3d9::IDirect3DBaseTexture9* CUiFixture::D3DTextureOf(const zuno::CDX9TexContext* file) {
    return file != nullptr && file->GetRecord(0) != nullptr ? file->GetRecord(0)->texture : nullptr;
}
