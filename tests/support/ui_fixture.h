// What the UI tests share: the game's pools and a working folder, a graphics device with a 1920 x 1080 back
// buffer inside a frame in 2D mode, the 2D renderer ready and the drawing text context on the test's thread.
// The UI's files load from archives the test writes; Finish flushes the 2D commands and hands back the
// frame's log, read as quads.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"

namespace zuno {
class CDX9GraphicsDevice;
class CDX9TexContext;
}  // namespace zuno

class CUiFixture : public CArchiveFixture {
public:
    struct SVertex {
        float x, y, z, w;
        std::uint32_t color;  // Direct3D ARGB
        float u, v;
    };
    struct SQuad {
        // Top-left, top-right, bottom-left, bottom-right.
        SVertex corners[4];
        d3d9::IDirect3DBaseTexture9* texture;
        std::size_t draw;
    };

    // Every quad of the frame in drawing order, with the texture bound to stage 0 and the draw it belongs to.
    static std::vector<SQuad> Quads(const d3d9::CFrameLog& frame);
    // The Direct3D texture of texture 0 of a texture file.
    static d3d9::IDirect3DBaseTexture9* D3DTextureOf(const zuno::CDX9TexContext* file);
    // A texture-set layout of four 2 x 2 cells: the whole of a 4 x 4 texture.
    static std::vector<std::uint8_t> QuarterCellLayout();

protected:
    static constexpr std::int32_t kWidth = 1920;
    static constexpr std::int32_t kHeight = 1080;

    CUiFixture() : CArchiveFixture("ui_") {}

    void SetUp() override;
    void TearDown() override;

    // Writes the archives (the sample UI files, then the entries given over them) and starts the file read
    // manager.
    void StartFiles(const content::ArchiveContent& entries = {});
    // StartFiles with the files UI start-up reads besides those: the UI resources' boot set and the
    // character icon files.
    void StartFilesWithUiResources(const content::ArchiveContent& entries = {});
    // StartFiles with the sample sound banks in the archives, then the game's sound system on an engine stepped
    // by hand, so that TakeSounds can read what the widgets played.
    void StartFilesAndSound(const content::ArchiveContent& entries = {});
    // The sample parameter files and texts, with the entries given over them.
    static content::ArchiveContent WithSampleTables(const content::ArchiveContent& entries = {});
    // StartFiles with the sample parameter files and texts, then the font, the UI atlas and the parameter
    // database.
    void StartOverSampleTables();
    // StartFilesAndSound over the sample tables, then the parameter database, the text tables and, when asked,
    // a fresh progress record.
    void StartSoundAndTables(bool withProgressRecord);
    // Releases what StartSoundAndTables made: the progress record when there is one, the text tables and the
    // parameter database.
    static void ReleaseTables();
    // The sounds played since the last call, as codes bank x 128 + id in the order they were asked for; their
    // requests are stopped.
    static std::vector<std::int32_t> TakeSounds();
    // The font and the UI atlas from the archives.
    void LoadFontAndAtlas();
    // A texture file made from an image that the content writer wrote (released by the fixture).
    zuno::CDX9TexContext* MakeTexture(std::uint32_t log2Width, std::uint32_t log2Height, int images = 1);

    // Flushes the 2D commands, ends the frame and presents; the log of that frame (valid until the next
    // Finish). A new frame starts in 2D mode.
    const d3d9::CFrameLog& Finish();

    zuno::CDX9GraphicsDevice* device = nullptr;

private:
    void BeginFrame();

    std::vector<zuno::CDX9TexContext*> textures;
    bool soundStarted = false;
};
