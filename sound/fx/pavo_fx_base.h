// The frame of the library's own audio effects: the effect protocol (registration, format negotiation,
// locking, reference counting) and the parameter blocks through which settings reach an effect and
// results leave it. Effects are constructed in place in memory their owner keeps; the last Release only
// destroys them, it never frees the memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/xaudio2/xapo.h"

// The processor feature word every effect takes from the device core.
inline constexpr std::uint32_t kPavoFeatureMmx = 0x01;
inline constexpr std::uint32_t kPavoFeature3DNow = 0x02;
inline constexpr std::uint32_t kPavoFeatureSse = 0x04;
inline constexpr std::uint32_t kPavoFeatureSse2 = 0x08;  // effects scan four samples at a time
inline constexpr std::uint32_t kPavoFeatureSse3 = 0x10;

// The effects' registration: channels, frame rate and bits per sample (and buffer counts) match on both
// sides, processing in place is supported and required.
inline constexpr xaudio2::UINT32 kPavoEffectFlags = 0x3F;

class CPavoFXBase : public xaudio2::IXAPO {
public:
    CPavoFXBase(const CPavoFXBase&) = delete;
    CPavoFXBase& operator=(const CPavoFXBase&) = delete;
    ~CPavoFXBase() override = default;

    // IXAPO and IUnknown answer the object.
    win32::HRESULT QueryInterface(const win32::IID& iid, void** object) override;
    win32::ULONG AddRef() override;
    // At 0 the effect is destroyed in place.
    win32::ULONG Release() override;

    // A copy of the effect's record from CoTaskMemAlloc, which the caller frees.
    win32::HRESULT GetRegistrationProperties(xaudio2::XAPO_REGISTRATION_PROPERTIES** properties) override;
    // Only 32-bit float is processed. A requested format that is not (or is not valid) answers E_INVALIDARG;
    // one that differs from the other side where the registration says they must match answers
    // XAPO_E_FORMAT_UNSUPPORTED, with the nearest acceptable format as a suggestion when one is asked for.
    win32::HRESULT IsInputFormatSupported(const xaudio2::WAVEFORMATEX* outputFormat,
                                          const xaudio2::WAVEFORMATEX* requestedInputFormat,
                                          xaudio2::WAVEFORMATEX** supportedInputFormat) override;
    win32::HRESULT IsOutputFormatSupported(const xaudio2::WAVEFORMATEX* inputFormat,
                                           const xaudio2::WAVEFORMATEX* requestedOutputFormat,
                                           xaudio2::WAVEFORMATEX** supportedOutputFormat) override;
    win32::HRESULT Initialize(const void* data, xaudio2::UINT32 dataByteSize) override;
    void Reset() override;
    // Keeps the first input's format (its 18-byte head) and lets the effect pick its routine for it.
    win32::HRESULT LockForProcess(
        xaudio2::UINT32 inputLockedParameterCount,
        const xaudio2::XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* inputLockedParameters,
        xaudio2::UINT32 outputLockedParameterCount,
        const xaudio2::XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* outputLockedParameters) override;
    void UnlockForProcess() override;
    xaudio2::UINT32 CalcInputFrames(xaudio2::UINT32 outputFrameCount) override;
    xaudio2::UINT32 CalcOutputFrames(xaudio2::UINT32 inputFrameCount) override;

    // S_OK for a float format, E_INVALIDARG for an invalid one, else XAPO_E_FORMAT_UNSUPPORTED, after
    // turning the format into the nearest float one when overwrite is set.
    win32::HRESULT CheckDefaultFormat(xaudio2::WAVEFORMATEX* format, bool overwrite);

    bool IsLocked() const { return locked; }

protected:
    CPavoFXBase(const xaudio2::XAPO_REGISTRATION_PROPERTIES* registration, std::uint32_t features);

    // Called by LockForProcess once the format is kept.
    virtual void OnLock() {}

    const xaudio2::WAVEFORMATEX& LockedFormat() const { return format; }
    std::uint32_t Features() const { return features; }

private:
    win32::HRESULT CheckSupported(const xaudio2::WAVEFORMATEX* otherSide,
                                  const xaudio2::WAVEFORMATEX* requested, xaudio2::WAVEFORMATEX** suggestion);

    const xaudio2::XAPO_REGISTRATION_PROPERTIES* registration;
    std::atomic<win32::ULONG> references{1};
    std::uint32_t features;
    bool locked = false;
    xaudio2::WAVEFORMATEX format{};
};

// Parameter blocks: three blocks of the effect's size back to back. In settings mode SetParameters (run
// on the audio thread between passes) writes a block and block 2, and Process reads block 2; in results
// mode Process fills a block and GetParameters (any thread) takes the newest one.
class CPavoFXParametersBase : public CPavoFXBase, public xaudio2::IXAPOParameters {
public:
    // IXAPOParameters gives the second interface; IXAPO and IUnknown the object.
    win32::HRESULT QueryInterface(const win32::IID& iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;

    // A block of another size than the effect's is ignored.
    void SetParameters(const void* parameters, xaudio2::UINT32 parameterByteSize) override;
    void GetParameters(void* parameters, xaudio2::UINT32 parameterByteSize) override;

protected:
    enum class EMode : std::uint8_t { Settings, Results };

    CPavoFXParametersBase(const xaudio2::XAPO_REGISTRATION_PROPERTIES* registration, std::uint32_t features,
                          std::uint8_t* blocks, std::uint32_t blockSize, EMode mode);

    // Settings mode, at the start of every Process: hands back a block SetParameters took and answers the
    // settings in force (block 2).
    const std::uint8_t* BeginSettingsPass();
    // Results mode: the block this pass writes; EndResultsPass publishes it.
    std::uint8_t* BeginResultsPass();
    void EndResultsPass();

private:
    static constexpr std::int32_t kHeld = -1;  // the pass holds the published block

    std::uint8_t* Block(std::int32_t index) const { return blocks + index * blockSize; }

    std::uint8_t* blocks;
    std::atomic<std::int32_t> published{0};
    std::int32_t taken = kHeld;  // the block SetParameters took, or none
    std::int32_t index = 0;
    std::uint32_t blockSize;
    std::atomic<bool> resultsReady{false};
    EMode mode;
};

// The registration record of one of the library's effects: its class id and name, version 1.0, the
// effect flags and one buffer each way. Built at compile time.
constexpr xaudio2::XAPO_REGISTRATION_PROPERTIES MakePavoRegistration(const win32::CLSID& classId,
                                                                     const char16_t* friendlyName) {
    xaudio2::XAPO_REGISTRATION_PROPERTIES record{};
    record.clsid = classId;
    for (std::uint32_t i = 0; friendlyName[i] != u'\0' && i + 1 < xaudio2::XAPO_REGISTRATION_STRING_LENGTH;
         ++i)
        record.FriendlyName[i] = friendlyName[i];
    const char16_t* copyright = u"Varnholt sound library";
    for (std::uint32_t i = 0; copyright[i] != u'\0'; ++i) record.CopyrightInfo[i] = copyright[i];
    record.MajorVersion = 1;
    record.MinorVersion = 0;
    record.Flags = kPavoEffectFlags;
    record.MinInputBufferCount = 1;
    record.MaxInputBufferCount = 1;
    record.MinOutputBufferCount = 1;
    record.MaxOutputBufferCount = 1;
    return record;
}
