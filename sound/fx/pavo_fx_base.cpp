/*
 * Judges wave formats for the effects, keeps the format of a lock, counts references and moves
 * parameter blocks between callers and audio passes. Both format queries first demand a float
 * input side; CheckSupported then compares the request with the other side and, when a suggestion
 * is wanted, corrects a copy, first towards float and then towards that side. Two of the three
 * blocks change hands through published, with taken kept by the writing side and index by
 * GetParameters; block 2 stays outside that exchange.
 */
#include "sound/fx/pavo_fx_base.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_sync.h"

namespace {

using win32::E_INVALIDARG;
using win32::E_OUTOFMEMORY;
using win32::E_POINTER;
using win32::HRESULT;
using win32::S_OK;
using xaudio2::WAVE_FORMAT_EXTENSIBLE;
using xaudio2::WAVEFORMATEX;
using xaudio2::WAVEFORMATEXTENSIBLE;
using xaudio2::XAPO_E_FORMAT_UNSUPPORTED;

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagAdpcm = 0x0002;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagWma2 = 0x0161;
constexpr std::uint16_t kTagWma3 = 0x0162;
constexpr std::uint16_t kTagWmaLossless = 0x0165;
// Extra bytes of the extensible form.
constexpr std::uint16_t kExtensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

// Speaker masks for 1 to 8 channels when a plain format is turned into the extensible form.
constexpr xaudio2::DWORD kDefaultMasks[9] = {0, 0x4, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0x70F, 0x63F};

// The tag alone is not enough: cbSize must also promise the extra bytes, 40 - 18 = 22, before the
// fields behind the plain head may be read.
bool IsExtensible(const WAVEFORMATEX* format) {
    return format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= kExtensibleExtra;
}

const WAVEFORMATEXTENSIBLE* Extensible(const WAVEFORMATEX* format) {
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
}

bool IsPcmSubFormat(const WAVEFORMATEXTENSIBLE* format) {
    return win32::IsEqualGUID(format->SubFormat, xaudio2::KSDATAFORMAT_SUBTYPE_PCM);
}

// The tag the format stands for; an extensible format names it in its sub-format.
std::uint16_t EffectiveTag(const WAVEFORMATEX* format) {
    if (!IsExtensible(format)) return format->wFormatTag;
    const WAVEFORMATEXTENSIBLE* extensible = Extensible(format);
    return IsPcmSubFormat(extensible) ? kTagPcm : static_cast<std::uint16_t>(extensible->SubFormat.Data1);
}

// Stereo 32-bit float at 48000 Hz must state 32 * 2 / 8 = 8 for the block align and 8 * 48000 =
// 384000 for the byte rate.
bool HasConsistentSizes(const WAVEFORMATEX* format) {
    return format->nBlockAlign * format->nSamplesPerSec == format->nAvgBytesPerSec &&
           format->wBitsPerSample * format->nChannels / 8u == format->nBlockAlign;
}

// The extensible fields are read only once the extra bytes are known to hold them.
bool IsValidFormat(const WAVEFORMATEX* format) {
    if (format->wFormatTag != kTagWmaLossless && (format->nChannels == 0 || format->nSamplesPerSec == 0))
        return false;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (format->cbSize < kExtensibleExtra) return false;
        const xaudio2::DWORD mask = Extensible(format)->dwChannelMask;
        // A mask of 0 assigns no speakers and fits any count; otherwise it needs one bit per
        // channel, as 0x3F with its six bits does for 6 channels.
        if (mask != 0 && std::popcount(mask) != format->nChannels) return false;
    }
    const bool extensible = IsExtensible(format);
    const std::uint16_t validBits = extensible ? Extensible(format)->Samples.wValidBitsPerSample : 0;
    const std::uint16_t bits = format->wBitsPerSample;
    switch (EffectiveTag(format)) {
        case kTagPcm:
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
            // Valid bits may be fewer than the container's: 20 in 24 passes, 24 in 16 fails, and 0
            // leaves them unstated.
            if (extensible && ((validBits != 0 && validBits != 8 && validBits != 16 && validBits != 20 &&
                                validBits != 24 && validBits != 32) ||
                               validBits > bits)) {
                return false;
            }
            return HasConsistentSizes(format);
        case kTagAdpcm:
            return (format->nChannels == 1 || format->nChannels == 2) && bits == 4 && format->cbSize == 32;
        case kTagFloat:
            if (bits != 32 || (extensible && validBits != 0 && validBits != 32)) return false;
            return HasConsistentSizes(format);
        case kTagWma2:
        case kTagWma3:
            return bits == 16 && (!extensible || validBits == 16) && format->nBlockAlign == 0 &&
                   format->nAvgBytesPerSec == 0;
        // Other tags count as valid, so ClassifyFormat answers XAPO_E_FORMAT_UNSUPPORTED for them
        // and not E_INVALIDARG.
        default:
            return true;
    }
}

bool IsFloatFormat(const WAVEFORMATEX* format) {
    if (format->wFormatTag == kTagFloat) return true;
    if (!IsExtensible(format)) return false;
    const WAVEFORMATEXTENSIBLE* extensible = Extensible(format);
    return !IsPcmSubFormat(extensible) && (extensible->SubFormat.Data1 & 0xFFFF) == kTagFloat;
}

// S_OK, E_INVALIDARG or XAPO_E_FORMAT_UNSUPPORTED, changing nothing.
HRESULT ClassifyFormat(const WAVEFORMATEX* format) {
    // Validity comes first because IsFloatFormat looks only at the tag or sub-format: 64-bit float
    // is E_INVALIDARG, while well-formed 16-bit PCM is XAPO_E_FORMAT_UNSUPPORTED.
    if (format == nullptr || !IsValidFormat(format)) return E_INVALIDARG;
    return IsFloatFormat(format) ? S_OK : XAPO_E_FORMAT_UNSUPPORTED;
}

// Block align and byte rate follow the channels, bits and rate, so that a suggestion stays a valid format.
void RecomputeSizes(WAVEFORMATEX* format) {
    format->nBlockAlign = static_cast<std::uint16_t>(format->nChannels * format->wBitsPerSample / 8u);
    format->nAvgBytesPerSec = format->nBlockAlign * format->nSamplesPerSec;
}

std::uint16_t ValidBits(const WAVEFORMATEX* format) {
    return IsExtensible(format) ? Extensible(format)->Samples.wValidBitsPerSample : format->wBitsPerSample;
}

// Where the registration asks the two sides to match: channels (flag 1), rate (2), bits (4, with the valid
// bits of the extensible forms). Differences go into the requested format when overwrite is set.
HRESULT CheckPair(const WAVEFORMATEX* supported, WAVEFORMATEX* requested, bool overwrite) {
    // The three tests are independent, so one call corrects each difference it finds; without
    // overwrite the requested format stays untouched.
    HRESULT result = S_OK;
    if ((kPavoEffectFlags & xaudio2::XAPO_FLAG_CHANNELS_MUST_MATCH) != 0 &&
        supported->nChannels != requested->nChannels) {
        result = XAPO_E_FORMAT_UNSUPPORTED;
        if (overwrite) requested->nChannels = supported->nChannels;
    }
    if ((kPavoEffectFlags & xaudio2::XAPO_FLAG_FRAMERATE_MUST_MATCH) != 0 &&
        supported->nSamplesPerSec != requested->nSamplesPerSec) {
        result = XAPO_E_FORMAT_UNSUPPORTED;
        if (overwrite) requested->nSamplesPerSec = supported->nSamplesPerSec;
    }
    if ((kPavoEffectFlags & xaudio2::XAPO_FLAG_BITSPERSAMPLE_MUST_MATCH) != 0 &&
        (supported->wBitsPerSample != requested->wBitsPerSample ||
         ValidBits(supported) != ValidBits(requested))) {
        result = XAPO_E_FORMAT_UNSUPPORTED;
        if (overwrite) {
            requested->wBitsPerSample = supported->wBitsPerSample;
            if (IsExtensible(requested)) {
                reinterpret_cast<WAVEFORMATEXTENSIBLE*>(requested)->Samples.wValidBitsPerSample =
                    ValidBits(supported);
            }
        }
    }
    if (result != S_OK && overwrite) RecomputeSizes(requested);
    return result;
}

// The requested format as a full extensible record from CoTaskMemAlloc, or null when out of memory.
WAVEFORMATEXTENSIBLE* ExtensibleCopy(const WAVEFORMATEX* format) {
    // The full record is allocated even for a plain format, so that later corrections can write
    // the extensible fields. The caller owns it.
    auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(win32::CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (copy == nullptr) return nullptr;
    if (IsExtensible(format)) {
        std::memcpy(copy, format, sizeof(*copy));
        copy->Format.cbSize = kExtensibleExtra;
        return copy;
    }
    copy->Format = *format;
    copy->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    copy->Format.cbSize = kExtensibleExtra;
    copy->Samples.wValidBitsPerSample = format->wBitsPerSample;
    // The table ends at 8 channels; above that the mask is 0, which IsValidFormat accepts for any
    // count.
    copy->dwChannelMask = format->nChannels < 9 ? kDefaultMasks[format->nChannels] : 0;
    copy->SubFormat = xaudio2::KSDATAFORMAT_SUBTYPE_PCM;
    // Sub-formats of registered tags differ only in Data1, so the PCM id with the tag put there
    // names the same kind: tag 3 gives the float id.
    copy->SubFormat.Data1 = format->wFormatTag;
    return copy;
}

}  // namespace

// ---- CPavoFXBase ----

CPavoFXBase::CPavoFXBase(const xaudio2::XAPO_REGISTRATION_PROPERTIES* registration, std::uint32_t features)
    : registration(registration), features(features) {}

HRESULT CPavoFXBase::QueryInterface(const win32::IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (win32::IsEqualGUID(iid, xaudio2::IID_IXAPO) || win32::IsEqualGUID(iid, win32::IID_IUnknown)) {
        AddRef();
        *object = static_cast<xaudio2::IXAPO*>(this);
        return S_OK;
    }
    *object = nullptr;
    return win32::E_NOINTERFACE;
}

win32::ULONG CPavoFXBase::AddRef() {
    return ++references;
}

win32::ULONG CPavoFXBase::Release() {
    const win32::ULONG left = --references;
    // The decrement is atomic, so a single caller sees 0. The destructor is virtual and ends the
    // derived effect too; left is a local because the object is gone by the return.
    if (left == 0) this->~CPavoFXBase();
    return left;
}

HRESULT CPavoFXBase::GetRegistrationProperties(xaudio2::XAPO_REGISTRATION_PROPERTIES** properties) {
    if (properties == nullptr) return E_POINTER;
    auto* copy = static_cast<xaudio2::XAPO_REGISTRATION_PROPERTIES*>(
        win32::CoTaskMemAlloc(sizeof(xaudio2::XAPO_REGISTRATION_PROPERTIES)));
    *properties = copy;
    if (copy == nullptr) return E_OUTOFMEMORY;
    *copy = *registration;
    return S_OK;
}

HRESULT CPavoFXBase::CheckDefaultFormat(WAVEFORMATEX* format, bool overwrite) {
    const HRESULT result = ClassifyFormat(format);
    // The answer stays XAPO_E_FORMAT_UNSUPPORTED after the correction, which tells the caller that
    // the format was changed. Stereo 16-bit PCM at 44100 Hz becomes 32-bit float with block align
    // 8 and 352800 bytes a second; an invalid format is left alone.
    if (result == XAPO_E_FORMAT_UNSUPPORTED && overwrite) {
        format->nChannels = std::clamp<std::uint16_t>(format->nChannels, xaudio2::XAPO_MIN_CHANNELS,
                                                      xaudio2::XAPO_MAX_CHANNELS);
        format->nSamplesPerSec = std::clamp<xaudio2::DWORD>(
            format->nSamplesPerSec, xaudio2::XAPO_MIN_FRAMERATE, xaudio2::XAPO_MAX_FRAMERATE);
        format->wBitsPerSample = 32;
        if (IsExtensible(format)) {
            auto* extensible = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format);
            extensible->SubFormat = xaudio2::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
            extensible->Samples.wValidBitsPerSample = 32;
        } else {
            format->wFormatTag = kTagFloat;
        }
        RecomputeSizes(format);
    }
    return result;
}

HRESULT CPavoFXBase::CheckSupported(const WAVEFORMATEX* otherSide, const WAVEFORMATEX* requested,
                                    WAVEFORMATEX** suggestion) {
    if (otherSide == nullptr || requested == nullptr || !IsValidFormat(requested)) return E_INVALIDARG;
    WAVEFORMATEXTENSIBLE* copy = nullptr;
    if (suggestion != nullptr) {
        *suggestion = nullptr;
        copy = ExtensibleCopy(requested);
        if (copy == nullptr) return E_OUTOFMEMORY;
    }
    HRESULT result;
    if (copy != nullptr) {
        result = CheckDefaultFormat(&copy->Format, true);
        if (result == S_OK || result == XAPO_E_FORMAT_UNSUPPORTED) {
            // Comes after the float correction so that the other side's values win: a rate or
            // channel count clamped there is still replaced by otherSide's where they differ.
            if (CheckPair(otherSide, &copy->Format, true) != S_OK) result = XAPO_E_FORMAT_UNSUPPORTED;
        }
    } else {
        result = ClassifyFormat(requested);
        if (result == S_OK || result == XAPO_E_FORMAT_UNSUPPORTED) {
            // CheckPair takes a writable format, hence the scratch copy; a plain request is read
            // for its 18 bytes only, as nothing need follow them.
            WAVEFORMATEXTENSIBLE scratch{};
            std::memcpy(&scratch, requested,
                        IsExtensible(requested) ? sizeof(scratch) : sizeof(WAVEFORMATEX));
            if (CheckPair(otherSide, &scratch.Format, false) != S_OK) result = XAPO_E_FORMAT_UNSUPPORTED;
        }
    }
    // Only XAPO_E_FORMAT_UNSUPPORTED hands the copy to the caller, who then frees it with
    // CoTaskMemFree. Otherwise a requested suggestion stays null and the copy is freed here;
    // CoTaskMemFree accepts null.
    if (result == XAPO_E_FORMAT_UNSUPPORTED && copy != nullptr) {
        *suggestion = &copy->Format;
    } else {
        win32::CoTaskMemFree(copy);
    }
    return result;
}

HRESULT CPavoFXBase::IsInputFormatSupported(const WAVEFORMATEX* outputFormat,
                                            const WAVEFORMATEX* requestedInputFormat,
                                            WAVEFORMATEX** supportedInputFormat) {
    if (ClassifyFormat(requestedInputFormat) != S_OK) return E_INVALIDARG;
    return CheckSupported(outputFormat, requestedInputFormat, supportedInputFormat);
}

HRESULT CPavoFXBase::IsOutputFormatSupported(const WAVEFORMATEX* inputFormat,
                                             const WAVEFORMATEX* requestedOutputFormat,
                                             WAVEFORMATEX** supportedOutputFormat) {
    // Here the given input side must be float, not the request: a 16-bit PCM output request
    // reaches CheckSupported and answers XAPO_E_FORMAT_UNSUPPORTED, with a float suggestion if one
    // is wanted.
    if (ClassifyFormat(inputFormat) != S_OK) return E_INVALIDARG;
    return CheckSupported(inputFormat, requestedOutputFormat, supportedOutputFormat);
}

HRESULT CPavoFXBase::Initialize(const void* /*data*/, xaudio2::UINT32 /*dataByteSize*/) {
    return S_OK;
}

void CPavoFXBase::Reset() {}

HRESULT CPavoFXBase::LockForProcess(
    xaudio2::UINT32 inputLockedParameterCount,
    const xaudio2::XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* inputLockedParameters,
    xaudio2::UINT32 /*outputLockedParameterCount*/,
    const xaudio2::XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* /*outputLocked*/) {
    if (inputLockedParameterCount == 0 || inputLockedParameters == nullptr ||
        inputLockedParameters[0].pFormat == nullptr) {
        return E_INVALIDARG;
    }
    locked = true;
    format = *inputLockedParameters[0].pFormat;
    // Must follow the copy above, as an effect reads LockedFormat() here to pick its routine.
    OnLock();
    return S_OK;
}

void CPavoFXBase::UnlockForProcess() {
    locked = false;
}

xaudio2::UINT32 CPavoFXBase::CalcInputFrames(xaudio2::UINT32 outputFrameCount) {
    return outputFrameCount;
}

xaudio2::UINT32 CPavoFXBase::CalcOutputFrames(xaudio2::UINT32 inputFrameCount) {
    return inputFrameCount;
}

// ---- CPavoFXParametersBase ----

CPavoFXParametersBase::CPavoFXParametersBase(const xaudio2::XAPO_REGISTRATION_PROPERTIES* registration,
                                             std::uint32_t features, std::uint8_t* blocks,
                                             std::uint32_t blockSize, EMode mode)
    : CPavoFXBase(registration, features), blocks(blocks), blockSize(blockSize), mode(mode) {}

// The second interface lives in another base subobject, so the cast yields a different address
// from the IXAPO one. A null object falls through to the base, which answers E_POINTER.
HRESULT CPavoFXParametersBase::QueryInterface(const win32::IID& iid, void** object) {
    if (object != nullptr && win32::IsEqualGUID(iid, xaudio2::IID_IXAPOParameters)) {
        AddRef();
        *object = static_cast<xaudio2::IXAPOParameters*>(this);
        return S_OK;
    }
    return CPavoFXBase::QueryInterface(iid, object);
}

win32::ULONG CPavoFXParametersBase::AddRef() {
    return CPavoFXBase::AddRef();
}

win32::ULONG CPavoFXParametersBase::Release() {
    return CPavoFXBase::Release();
}

void CPavoFXParametersBase::SetParameters(const void* parameters, xaudio2::UINT32 parameterByteSize) {
    if (parameters == nullptr || parameterByteSize != blockSize) return;
    // Takes the published block on the first call after a pass; further calls before the next pass
    // overwrite the same one, so the latest values win.
    if (taken == kHeld) taken = published.exchange(kHeld);
    std::memcpy(Block(taken), parameters, blockSize);
    // BeginSettingsPass answers this copy. It takes no part in the exchange, so GetParameters
    // cannot disturb a pass that reads it.
    std::memcpy(Block(2), parameters, blockSize);
}

void CPavoFXParametersBase::GetParameters(void* parameters, xaudio2::UINT32 parameterByteSize) {
    if (parameters == nullptr || parameterByteSize != blockSize) return;
    if (resultsReady.load()) {
        // A pass holds the published block only while it writes it.
        std::int32_t expected = index;
        // The reader trades its own block for the published one. With index 0 and block 0
        // published, 1 goes in, index becomes 1 and the copy below comes from block 0; the
        // writer's next block is then 1.
        for (std::uint32_t spins = 1; !published.compare_exchange_weak(expected, index ^ 1); ++spins) {
            // A failed exchange overwrites expected with the value it found, which is kHeld while
            // a pass holds the block.
            expected = index;
            _mm_pause();
            // Every 64th failure gives up the time slice, so that a pass waiting for this
            // processor can finish.
            if (spins % 64 == 0) win32::Sleep(0);
        }
        index ^= 1;
        resultsReady.store(false);
    }
    std::memcpy(parameters, Block(index ^ 1), blockSize);
}

const std::uint8_t* CPavoFXParametersBase::BeginSettingsPass() {
    if (taken != kHeld) {
        published.store(taken);
        // Raised only after the block is back in published, so that the flag does not announce a
        // block still held.
        resultsReady.store(true);
        taken = kHeld;
    }
    return Block(2);
}

std::uint8_t* CPavoFXParametersBase::BeginResultsPass() {
    // Leaves kHeld behind, so a GetParameters call that sees the ready flag spins until
    // EndResultsPass puts the block back. Each call needs its EndResultsPass before the next one;
    // a second exchange would fetch kHeld as a block number.
    taken = published.exchange(kHeld);
    return Block(taken);
}

void CPavoFXParametersBase::EndResultsPass() {
    // The results must be complete by now: once published holds the number again, GetParameters
    // may claim the block at once.
    published.store(taken);
    taken = kHeld;
    resultsReady.store(true);
}
