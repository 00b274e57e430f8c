// The audio-effect protocol that voices host effects through. The sound library writes its own effects
// against it; the mixer calls them on its audio thread:
//   IsInputFormatSupported / IsOutputFormatSupported while a chain is set (formats are 32-bit float at the
//   voice's rate), LockForProcess once the formats are chosen, Process in place once per pass (with the
//   enabled state of the chain entry), SetParameters between passes, UnlockForProcess and Release when
//   the chain or the voice goes. GetParameters runs on the thread that asks. Samples that an effect
//   leaves NaN or infinite are cleared to 0 before they travel on.
#pragma once

#include "platform/win32/win32_unknown.h"
#include "platform/xaudio2/wave_format.h"

namespace xaudio2 {

inline constexpr HRESULT XAPO_E_FORMAT_UNSUPPORTED = static_cast<HRESULT>(0x88970001u);

inline constexpr UINT32 XAPO_MIN_CHANNELS = 1;
inline constexpr UINT32 XAPO_MAX_CHANNELS = 64;
inline constexpr UINT32 XAPO_MIN_FRAMERATE = 1000;
inline constexpr UINT32 XAPO_MAX_FRAMERATE = 200000;
inline constexpr UINT32 XAPO_REGISTRATION_STRING_LENGTH = 256;

// Registration flags.
inline constexpr UINT32 XAPO_FLAG_CHANNELS_MUST_MATCH = 0x01;
inline constexpr UINT32 XAPO_FLAG_FRAMERATE_MUST_MATCH = 0x02;
inline constexpr UINT32 XAPO_FLAG_BITSPERSAMPLE_MUST_MATCH = 0x04;
inline constexpr UINT32 XAPO_FLAG_BUFFERCOUNT_MUST_MATCH = 0x08;
inline constexpr UINT32 XAPO_FLAG_INPLACE_SUPPORTED = 0x10;
inline constexpr UINT32 XAPO_FLAG_INPLACE_REQUIRED = 0x20;

// {A90BC001-E897-E897-55E4-9E4700000000}
inline constexpr win32::GUID IID_IXAPO = {
    0xA90BC001, 0xE897, 0xE897, {0x55, 0xE4, 0x9E, 0x47, 0x00, 0x00, 0x00, 0x00}};
// {A90BC001-E897-E897-55E4-9E4700000001}
inline constexpr win32::GUID IID_IXAPOParameters = {
    0xA90BC001, 0xE897, 0xE897, {0x55, 0xE4, 0x9E, 0x47, 0x00, 0x00, 0x00, 0x01}};

struct XAPO_REGISTRATION_PROPERTIES {
    win32::CLSID clsid;
    char16_t FriendlyName[XAPO_REGISTRATION_STRING_LENGTH];
    char16_t CopyrightInfo[XAPO_REGISTRATION_STRING_LENGTH];
    UINT32 MajorVersion;
    UINT32 MinorVersion;
    UINT32 Flags;
    UINT32 MinInputBufferCount;
    UINT32 MaxInputBufferCount;
    UINT32 MinOutputBufferCount;
    UINT32 MaxOutputBufferCount;
};
static_assert(sizeof(XAPO_REGISTRATION_PROPERTIES) == 1068);

struct XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS {
    const WAVEFORMATEX* pFormat;
    UINT32 MaxFrameCount;
};

enum XAPO_BUFFER_FLAGS : UINT32 {
    XAPO_BUFFER_SILENT = 0,
    XAPO_BUFFER_VALID = 1,
};

struct XAPO_PROCESS_BUFFER_PARAMETERS {
    void* pBuffer;
    XAPO_BUFFER_FLAGS BufferFlags;
    UINT32 ValidFrameCount;
};

// Memory handed across this interface (registration properties, suggested formats) comes from
// win32::CoTaskMemAlloc; the receiver frees it with win32::CoTaskMemFree.
class IXAPO : public win32::IUnknown {
public:
    virtual HRESULT GetRegistrationProperties(XAPO_REGISTRATION_PROPERTIES** properties) = 0;
    virtual HRESULT IsInputFormatSupported(const WAVEFORMATEX* outputFormat,
                                           const WAVEFORMATEX* requestedInputFormat,
                                           WAVEFORMATEX** supportedInputFormat) = 0;
    virtual HRESULT IsOutputFormatSupported(const WAVEFORMATEX* inputFormat,
                                            const WAVEFORMATEX* requestedOutputFormat,
                                            WAVEFORMATEX** supportedOutputFormat) = 0;
    virtual HRESULT Initialize(const void* data, UINT32 dataByteSize) = 0;
    virtual void Reset() = 0;
    virtual HRESULT LockForProcess(UINT32 inputLockedParameterCount,
                                   const XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* inputLockedParameters,
                                   UINT32 outputLockedParameterCount,
                                   const XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* outputLockedParameters) = 0;
    virtual void UnlockForProcess() = 0;
    virtual void Process(UINT32 inputProcessParameterCount,
                         const XAPO_PROCESS_BUFFER_PARAMETERS* inputProcessParameters,
                         UINT32 outputProcessParameterCount,
                         XAPO_PROCESS_BUFFER_PARAMETERS* outputProcessParameters, BOOL isEnabled) = 0;
    virtual UINT32 CalcInputFrames(UINT32 outputFrameCount) = 0;
    virtual UINT32 CalcOutputFrames(UINT32 inputFrameCount) = 0;

protected:
    ~IXAPO() override = default;
};

class IXAPOParameters : public win32::IUnknown {
public:
    virtual void SetParameters(const void* parameters, UINT32 parameterByteSize) = 0;
    virtual void GetParameters(void* parameters, UINT32 parameterByteSize) = 0;

protected:
    ~IXAPOParameters() override = default;
};

}  // namespace xaudio2
