/*
 * Holds one comic's picture files and size tables and answers lookups by picture number. Init
 * fetches the allocator and must run before Load, which refuses without one. Load is all or
 * nothing: a missing file releases the others, so lookups then fail and sizes read as zero.
 */
#include "ui/comic/comic_textures.h"

#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "draw2d/canvas_2d.h"
#include "engine/core/dx9_tex_context.h"
#include "ui/comic/comic_format.h"

namespace {

void ReleaseTexture(zuno::CDX9TexContext*& texture) {
    if (texture != nullptr) texture->Release();
    texture = nullptr;
}

// Checks the file, the image count and the record itself. The outputs are written on success
// alone, so a caller must test the result before using them.
bool ImageOf(const zuno::CDX9TexContext* texture, std::int32_t n, const zuno::CDX9TexContext** file,
             std::uint32_t* image) {
    if (texture == nullptr || n < 0 || static_cast<std::uint32_t>(n) >= texture->GetRecordCount() ||
        texture->GetRecord(static_cast<std::uint32_t>(n)) == nullptr) {
        return false;
    }
    *file = texture;
    *image = static_cast<std::uint32_t>(n);
    return true;
}

}  // namespace

CComicTextures::~CComicTextures() {
    Release();
}

void CComicTextures::Init() {
    // Comes before the allocator is replaced, so tables still held go back to the one that
    // supplied them.
    Release();
    CFileReadManager* reads = GetFileReadManager();
    allocator = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
}

std::int32_t CComicTextures::Load(std::int32_t comic) {
    Release();
    if (allocator == nullptr || comic < 0 || comic >= kComicCount) return 0;
    // Each comic has three consecutive texture files from here and two consecutive size tables
    // from the base below.
    const std::uint32_t pictures = kComicPictureFileBase + kComicPictureFileStep * static_cast<std::uint32_t>(comic);
    const std::uint32_t sizes = kComicSizeTableFileBase + kComicSizeTableFileStep * static_cast<std::uint32_t>(comic);
    panelsA = LoadTextureFile(pictures);
    panelsB = LoadTextureFile(pictures + 1);
    insets = LoadTextureFile(pictures + 2);
    panelSizes = static_cast<std::uint8_t*>(LoadFileById(sizes, allocator, &panelSizesBytes));
    insetSizes = static_cast<std::uint8_t*>(LoadFileById(sizes + 1, allocator, &insetSizesBytes));
    if (panelsA == nullptr || panelsB == nullptr || insets == nullptr || panelSizes == nullptr ||
        insetSizes == nullptr) {
        Release();
        return 0;
    }
    return 1;
}

bool CComicTextures::GetTexture(std::int32_t n, const zuno::CDX9TexContext** file, std::uint32_t* image) const {
    if (n < 0 || n >= 2 * kPicturesPerFile) return false;
    if (n < kPicturesPerFile) return ImageOf(panelsA, n, file, image);
    // The second file counts its images from 0 again: picture 20 is image 4 of panelsB.
    return ImageOf(panelsB, n - kPicturesPerFile, file, image);
}

bool CComicTextures::GetInsetTexture(std::int32_t n, const zuno::CDX9TexContext** file,
                                     std::uint32_t* image) const {
    return ImageOf(insets, n, file, image);
}

void CComicTextures::GetPictureSize(std::int32_t n, bool inset, std::uint32_t* width, std::uint32_t* height) const {
    // Stays zero when the table is not loaded.
    SSizeEntry entry{0, 0};
    const std::uint8_t* table = inset ? insetSizes : panelSizes;
    if (table != nullptr) ReadSizeEntry(table, inset ? insetSizesBytes : panelSizesBytes, n, &entry);
    *width = entry.width;
    *height = entry.height;
}

void CComicTextures::Release() {
    // Each pointer is cleared after its release, so the destructor may follow an earlier Release
    // or a failed Load.
    if (panelSizes != nullptr) allocator->Free(panelSizes);
    if (insetSizes != nullptr) allocator->Free(insetSizes);
    panelSizes = nullptr;
    insetSizes = nullptr;
    panelSizesBytes = 0;
    insetSizesBytes = 0;
    ReleaseTexture(panelsA);
    ReleaseTexture(panelsB);
    ReleaseTexture(insets);
}
