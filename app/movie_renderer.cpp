/*
 * Converts decoded RGB24 pictures into a 32-bit texture. A type is first tested by CheckMediaType,
 * then SetMediaType fixes the size, stride and texture, and after that each sample passes through
 * DoRenderSample into ConvertRgb24Rows. Texture, size and stride belong together and are replaced
 * under the renderer's lock. The row converter uses byte shuffles where the processor has them and
 * word arithmetic elsewhere, with the same texels from both.
 */
#include "app/movie_renderer.h"

#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "app/app_window.h"
#include "app/memory_pools.h"
#include "app/screen_target_service.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr std::uint32_t kFormatA8R8G8B8 = 1;
// Textures are at most this wide and high.
constexpr std::int64_t kLargestSide = 8192;

// Gives the smallest power of two, from 2 up, that holds the side: 640 becomes 1024 and 512 stays
// 512. kLargestSide is itself a power of two, so rounding an accepted side cannot pass it.
std::int64_t TextureSide(std::int64_t side, bool powerOfTwo) {
    if (!powerOfTwo) return side;
    std::int64_t size = 2;
    while (size < side) size <<= 1;
    return size;
}

std::uint32_t Texel(const std::uint8_t* bgr) {
    return bgr[0] | static_cast<std::uint32_t>(bgr[1]) << 8 | static_cast<std::uint32_t>(bgr[2]) << 16 |
           0xFF000000u;
}

// Sixteen pixels at a time with byte shuffles: 48 bytes in, four registers of four texels out.
constexpr std::int64_t kBlockPixels = 16;

// Call it only after checking the processor for SSSE3, since it is compiled for those
// instructions. It reads exactly 48 bytes per block, so it does not touch memory past the pixels
// it converts.
__attribute__((target("ssse3"))) void ConvertBlocks(const std::uint8_t* in, std::uint8_t* out,
                                                    std::int64_t blocks) {
    // An index of -1 writes a zero byte, the gap that alpha then fills with 0xFF.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (std::int64_t block = 0; block < blocks; ++block) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        auto* texels = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(texels, _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha));
        // Sixteen is no multiple of three, so pixels straddle the registers. Joining a and b and
        // shifting down by 12 brings bytes 12 to 27 of the block, pixels 4 to 7, to the front. The
        // next two stores do the same with bytes 24 to 39 and 36 to 47.
        _mm_storeu_si128(texels + 1,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), alpha));
        _mm_storeu_si128(texels + 2, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), alpha));
        _mm_storeu_si128(texels + 3, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), alpha));
        in += kBlockPixels * 3;
        out += kBlockPixels * 4;
    }
}

}  // namespace

void ConvertRgb24Rows(const std::uint8_t* source, std::int64_t sourceStride, std::uint8_t* destination,
                      std::int64_t destinationPitch, std::int64_t width, std::int64_t height) {
    const bool shuffles = __builtin_cpu_supports("ssse3");
    for (std::int64_t row = 0; row < height; ++row) {
        const std::uint8_t* in = source + row * sourceStride;
        std::uint8_t* out = destination + row * destinationPitch;
        const std::int64_t blocks = shuffles ? width / kBlockPixels : 0;
        if (blocks > 0) ConvertBlocks(in, out, blocks);
        in += blocks * kBlockPixels * 3;
        out += blocks * kBlockPixels * 4;
        // A width of 854 gives 53 blocks, then one group of four and two single pixels. The
        // singles are needed because a further group would read beyond the row.
        const std::int64_t left = width - blocks * kBlockPixels;
        // Four pixels are twelve bytes: three words in, four texels out.
        for (std::int64_t group = 0; group < left / 4; ++group) {
            std::uint32_t words[3];
            // Copying avoids any alignment demand on the row. In little-endian order the top byte
            // of words[0] is the second pixel's blue, and ORing the alpha covers it in the first
            // texel.
            std::memcpy(words, in, sizeof(words));
            const std::uint32_t texels[4] = {
                words[0] | 0xFF000000u,
                (words[0] >> 24) | (words[1] << 8) | 0xFF000000u,
                (words[1] >> 16) | (words[2] << 16) | 0xFF000000u,
                (words[2] >> 8) | 0xFF000000u,
            };
            std::memcpy(out, texels, sizeof(texels));
            in += 12;
            out += 16;
        }
        for (std::int64_t pixel = 0; pixel < left % 4; ++pixel) {
            const std::uint32_t texel = Texel(in);
            std::memcpy(out, &texel, sizeof(texel));
            in += 3;
            out += 4;
        }
    }
}

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor, so the caller must test the pointer.
void* CVideoTextureRenderer::operator new(std::size_t size) noexcept {
    zuno::IMemoryAllocator* pool = GetPool(6);
    return pool != nullptr ? pool->AllocateZeroed(static_cast<std::int32_t>(size), &kGameAllocInfo) : nullptr;
}

void CVideoTextureRenderer::operator delete(void* memory) {
    if (memory != nullptr) GetPool(6)->Free(memory);
}

CVideoTextureRenderer::CVideoTextureRenderer(win32::HRESULT* result)
    : CBaseVideoRenderer(CLSID_VideoTextureRenderer, nullptr, nullptr, result) {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    lock = system != nullptr ? system->CreateCriticalSection() : nullptr;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // An occupied slot is left alone, so a second renderer does not displace the first one's reset
    // path.
    if (device != nullptr && device->GetSecondDeviceLostResolver() == nullptr)
        device->SetSecondDeviceLostResolver(&resetPath);
}

CVideoTextureRenderer::~CVideoTextureRenderer() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // The slot must not outlive resetPath, which is part of this object, but another renderer's
    // entry has to stay.
    if (device != nullptr && device->GetSecondDeviceLostResolver() == &resetPath)
        device->SetSecondDeviceLostResolver(nullptr);
    if (texture != nullptr) texture->Release();
    if (lock != nullptr) lock->Release();
}

void CVideoTextureRenderer::CResetPath::OnDeviceLost(zuno::CDX9GraphicsDevice*) {}

void CVideoTextureRenderer::CResetPath::OnDeviceReset(zuno::CDX9GraphicsDevice*) {
    if (IScreenTargetService* targets = GetScreenTargetService()) targets->ReleaseMovieHold();
}

void CVideoTextureRenderer::Lock() {
    lock->Enter();
}

void CVideoTextureRenderer::Unlock() {
    lock->Leave();
}

win32::HRESULT CVideoTextureRenderer::CheckMediaType(const dshow::CMediaType* type) {
    if (type == nullptr) return win32::E_POINTER;
    if (!win32::IsEqualGUID(*type->FormatType(), dshow::FORMAT_VideoInfo)) return win32::E_INVALIDARG;
    if (lock != nullptr && win32::IsEqualGUID(*type->Type(), dshow::MEDIATYPE_Video) &&
        win32::IsEqualGUID(*type->Subtype(), dshow::MEDIASUBTYPE_RGB24)) {
        return win32::S_OK;
    }
    return win32::E_FAIL;
}

win32::HRESULT CVideoTextureRenderer::SetMediaType(const dshow::CMediaType* type) {
    if (type == nullptr) return win32::E_POINTER;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || lock == nullptr) return win32::E_FAIL;
    // The block must hold a whole header, or the copy below would read past its end.
    if (type->Format() == nullptr || type->cbFormat < sizeof(dshow::VIDEOINFOHEADER))
        return win32::E_INVALIDARG;
    dshow::VIDEOINFOHEADER format;
    std::memcpy(&format, type->Format(), sizeof(format));
    const std::int64_t videoWidth = format.bmiHeader.biWidth;
    // A negative height marks a top-down picture. The sign is dropped and rows keep their source
    // order, so a bottom-up picture lies upside down in the texture.
    const std::int64_t videoHeight = std::llabs(format.bmiHeader.biHeight);
    if (videoWidth <= 0 || videoHeight == 0 || videoWidth > kLargestSide || videoHeight > kLargestSide) {
        return win32::E_INVALIDARG;
    }
    const bool powerOfTwo = (GetAppWindow().deviceCaps.TextureCaps & d3d9::D3DPTEXTURECAPS_POW2) != 0;
    // Made before the lock is taken, so a failure leaves the earlier texture and sizes untouched.
    // The texture may exceed the picture, 1024 by 512 for 640 by 480, and the picture then fills
    // only its first rows and columns.
    zuno::CDX9Texture* created = device->CreateTexture(
        static_cast<std::int32_t>(TextureSide(videoWidth, powerOfTwo)),
        static_cast<std::int32_t>(TextureSide(videoHeight, powerOfTwo)), 0, kFormatA8R8G8B8, 0);
    if (created == nullptr) return win32::E_FAIL;
    Lock();
    // A second connection replaces the first texture.
    if (texture != nullptr) texture->Release();
    texture = created;
    width = videoWidth;
    height = videoHeight;
    // RGB24 rows are padded to a multiple of four bytes: 854 pixels take 2562 bytes and a stride
    // of 2564.
    sourceStride = (videoWidth * 3 + 3) & ~std::int64_t{3};
    Unlock();
    return win32::S_OK;
}

win32::HRESULT CVideoTextureRenderer::DoRenderSample(dshow::IMediaSample* sample) {
    if (sample == nullptr) return win32::E_POINTER;
    Lock();
    if (texture == nullptr) {
        Unlock();
        return win32::E_UNEXPECTED;
    }
    win32::BYTE* pixels = nullptr;
    win32::HRESULT result = sample->GetPointer(&pixels);
    // A picture shorter than its rows is dropped.
    if (win32::SUCCEEDED(result) &&
        (pixels == nullptr || sample->GetActualDataLength() < sourceStride * height)) {
        result = win32::E_FAIL;
    }
    if (win32::SUCCEEDED(result)) {
        void* bits = nullptr;
        const std::int64_t pitch = texture->Lock(&bits, 0, 0);
        // Each row writes width * 4 bytes, so with a smaller pitch the rows would overwrite one
        // another.
        if (bits != nullptr && pitch >= width * 4) {
            ConvertRgb24Rows(pixels, sourceStride, static_cast<std::uint8_t*>(bits), pitch, width, height);
            result = win32::S_OK;
        } else {
            result = win32::E_FAIL;
        }
        // Also needed when the pitch was refused, since the texture would otherwise stay locked.
        if (bits != nullptr) texture->GetD3DTexture()->UnlockRect(0);
    }
    Unlock();
    return result;
}

void CVideoTextureRenderer::OnReceiveFirstSample(dshow::IMediaSample* sample) {
    DoRenderSample(sample);
}
