// The program's own video renderer: the movie graph hands it every decoded RGB24 picture on its streaming
// thread, and it converts the picture into a 32-bit texture that the main thread draws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/dx9_graphics_device.h"
#include "platform/dshow/dshow_base_renderer.h"

namespace zuno {
class CDX9CriticalSection;
class CDX9Texture;
}  // namespace zuno

// The renderer's class id.
inline constexpr win32::GUID CLSID_VideoTextureRenderer = {
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// Converts `height` rows of `width` pixels of blue, green and red bytes into texels of
// blue | green << 8 | red << 16 | 0xFF000000, row by row in source order.
void ConvertRgb24Rows(const std::uint8_t* source, std::int64_t sourceStride, std::uint8_t* destination,
                      std::int64_t destinationPitch, std::int64_t width, std::int64_t height);

class CVideoTextureRenderer final : public dshow::CBaseVideoRenderer {
public:
    // Renderers live in game pool 6; null when it has no room (or does not exist).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory);

    // The lock is made here; without it the renderer refuses every picture type.
    explicit CVideoTextureRenderer(win32::HRESULT* result);

    // Video of major type video and subtype RGB24 only, with a video-info format block.
    win32::HRESULT CheckMediaType(const dshow::CMediaType* type) override;
    // Keeps the picture size and makes the texture that receives the pictures (a power of two per side
    // when the adapter asks for it).
    win32::HRESULT SetMediaType(const dshow::CMediaType* type) override;
    // On the streaming thread: copies the picture into the texture under the lock.
    win32::HRESULT DoRenderSample(dshow::IMediaSample* sample) override;
    // A paused graph shows its first picture.
    void OnReceiveFirstSample(dshow::IMediaSample* sample) override;

    // Held while a picture is copied, and by the main thread while it draws the texture; taken before the
    // device's own lock.
    void Lock();
    void Unlock();

    zuno::CDX9Texture* GetTexture() const { return texture; }
    std::int64_t GetWidth() const { return width; }
    std::int64_t GetHeight() const { return height; }
    std::int64_t GetSourceStride() const { return sourceStride; }

    // The renderer's reset path: while it lives it is the device's second device-lost resolver, and after
    // each reset it lets the UI borrow from the plain target pool again.
    class CResetPath final : public zuno::IDX9DeviceLostResolver {
    public:
        void OnDeviceLost(zuno::CDX9GraphicsDevice* device) override;
        void OnDeviceReset(zuno::CDX9GraphicsDevice* device) override;
    };

private:
    ~CVideoTextureRenderer() override;

    zuno::CDX9Texture* texture = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t sourceStride = 0;
    zuno::CDX9CriticalSection* lock = nullptr;
    CResetPath resetPath;
};
