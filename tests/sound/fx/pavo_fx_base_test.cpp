/*
 * Checks what the effects share through the XAPO interfaces: interface queries and reference
 * counts, registration records, format negotiation and the hand-over of parameters. The format
 * tests question one unlocked limiter and free what it suggests when the test ends. The hand-over
 * test puts a limiter into a real XAudio2 submix voice and steps the engine by hand, so it can
 * look at the settings before and after a pass. The allocation test calls five effects directly,
 * each locked first, then given settings, run and read in turn.
 */
#include "sound/fx/pavo_fx_base.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/fx/pavo_fx_biquad_filter.h"
#include "sound/fx/pavo_fx_level_detector.h"
#include "sound/fx/pavo_fx_level_meter.h"
#include "sound/fx/pavo_fx_param_eq.h"
#include "sound/fx/pavo_fx_simple_limiter.h"
#include "tests/sound/fx/effect_rig.h"
#include "tests/support/allocation_counter.h"

namespace {

using namespace xaudio2;
using pavo_test::FloatFormat;
using win32::E_INVALIDARG;
using win32::S_OK;

// IUnknown and IXAPO must answer with the same pointer, while IXAPOParameters is another base of
// the same object, so the expected addresses are built with casts. The count ends at 3, not 0: the
// limiter is a local variable that its scope destroys, and a last Release would destroy it a
// second time.
TEST(EffectFrameTest, QueryInterfaceAnswersOnlyTheEffectItsParametersAndIUnknown) {
    std::atomic<float> output{0.0f};
    CPavoFXSimpleLimiter limiter(kPavoFeatureSse2, &output);
    void* object = nullptr;
    ASSERT_EQ(limiter.QueryInterface(IID_IXAPO, &object), S_OK);
    EXPECT_EQ(object, static_cast<IXAPO*>(&limiter));
    ASSERT_EQ(limiter.QueryInterface(win32::IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IXAPO*>(&limiter));
    ASSERT_EQ(limiter.QueryInterface(IID_IXAPOParameters, &object), S_OK);
    EXPECT_EQ(object, static_cast<IXAPOParameters*>(&limiter));
    // Each answer took a reference: 1 + 3.
    EXPECT_EQ(limiter.AddRef(), 5u);
    // A class id is no interface id, so even the limiter's own is refused. The pointer is set to a
    // non-null value before each query to show that a refusal clears it.
    for (const win32::IID& other : {IID_IXAudio2, kPavoSimpleLimiterClassId}) {
        object = &limiter;
        EXPECT_EQ(limiter.QueryInterface(other, &object), win32::E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    // Both interfaces share one count: the release through the parameters interface takes 5 to 4,
    // the one through the class 4 to 3.
    EXPECT_EQ(static_cast<IXAPOParameters*>(&limiter)->Release(), 4u);
    EXPECT_EQ(limiter.Release(), 3u);
}

// The last reference destroys the effect where it lies: the memory stays its owner's.
TEST(EffectFrameTest, TheLastReleaseDestroysInPlace) {
    // Placement new takes the memory as it is, so the buffer itself has to bring the size and the
    // alignment of the effect.
    alignas(16) std::uint8_t memory[kPavoSimpleLimiterSize];
    std::atomic<float> output{0.0f};
    auto* limiter = new (memory) CPavoFXSimpleLimiter(kPavoFeatureSse2, &output);
    limiter->AddRef();
    // The count runs 1, 2, 1, 0. After the 0 the object is gone, so no delete and no explicit
    // destructor call may follow.
    EXPECT_EQ(limiter->Release(), 1u);
    EXPECT_EQ(limiter->Release(), 0u);
}

// One effect's registration record beside the class id and name expected in it. The name is held
// as a string so that the comparison goes by characters, not by pointer.
struct SRegistration {
    const XAPO_REGISTRATION_PROPERTIES* record;
    win32::CLSID classId;
    std::u16string name;
};

TEST(EffectFrameTest, RegistrationRecordsCarryTheClassNameAndFlags) {
    const SRegistration registrations[] = {
        {&kPavoParamEqRegistration, kPavoParamEqClassId, u"PavoParametricEqualizerAPO"},
        {&kPavoLevelDetectorRegistration, kPavoLevelDetectorClassId, u"PavoLevelDetectorAPO"},
        {&kPavoLevelMeterRegistration, kPavoLevelMeterClassId, u"PavoLevelMeterAPO"},
        {&kPavoSimpleLimiterRegistration, kPavoSimpleLimiterClassId, u"PavoSimpleLimiterAPO"},
        {&kPavoBiquadFilterRegistration, kPavoBiquadFilterClassId, u"PavoBiquadFilterAPO"},
    };
    for (const SRegistration& r : registrations) {
        EXPECT_TRUE(win32::IsEqualGUID(r.record->clsid, r.classId));
        EXPECT_EQ(std::u16string(r.record->FriendlyName), r.name);
        EXPECT_EQ(r.record->MajorVersion, 1u);
        EXPECT_EQ(r.record->MinorVersion, 0u);
        EXPECT_EQ(r.record->Flags, 0x3Fu);
        EXPECT_EQ(r.record->MinInputBufferCount, 1u);
        EXPECT_EQ(r.record->MaxOutputBufferCount, 1u);
    }
    // The effect hands out its record as a copy in COM task memory, which the caller has to free.
    // The copy must equal the static record byte for byte.
    CPavoFXBiquadFilter filter(kPavoFeatureSse2);
    XAPO_REGISTRATION_PROPERTIES* copy = nullptr;
    ASSERT_EQ(filter.GetRegistrationProperties(&copy), S_OK);
    EXPECT_EQ(std::memcmp(copy, &kPavoBiquadFilterRegistration, sizeof(*copy)), 0);
    win32::CoTaskMemFree(copy);
}

// The output is declared before the effect that writes to it, so it is constructed first and
// destroyed last. TearDown frees a single suggestion and CoTaskMemFree accepts null, so a test may
// receive one suggestion or none; a second would overwrite the pointer to the first.
class EffectFormatTest : public ::testing::Test {
protected:
    std::atomic<float> output{0.0f};
    CPavoFXSimpleLimiter effect{kPavoFeatureSse2, &output};
    WAVEFORMATEX* suggestion = nullptr;

    void TearDown() override { win32::CoTaskMemFree(suggestion); }
    // Valid only after a call has filled in a suggestion tagged WAVE_FORMAT_EXTENSIBLE: the cast
    // reads beyond the plain format, and a null suggestion would be dereferenced.
    const WAVEFORMATEXTENSIBLE& Suggested() const {
        return *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(suggestion);
    }
};

// The format already fixed on the other side comes first, the requested one second. A match writes
// no suggestion, and the pointer for it may be null.
TEST_F(EffectFormatTest, MatchingFloatFormatsAreSupported) {
    const WAVEFORMATEX format = FloatFormat(8);
    EXPECT_EQ(effect.IsInputFormatSupported(&format, &format, &suggestion), S_OK);
    EXPECT_EQ(suggestion, nullptr);
    EXPECT_EQ(effect.IsOutputFormatSupported(&format, &format, nullptr), S_OK);
}

// The PCM record is consistent in itself (2 channels x 2 bytes = 4, x 48,000 = 192,000), so the
// sample type alone causes the refusal. The same request on the output side gets a suggestion
// instead.
TEST_F(EffectFormatTest, ASixteenBitInputRequestIsInvalidNotASuggestion) {
    const WAVEFORMATEX output = FloatFormat(2);
    const WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    EXPECT_EQ(effect.IsInputFormatSupported(&output, &pcm, &suggestion), E_INVALIDARG);
    EXPECT_EQ(suggestion, nullptr);
}

TEST_F(EffectFormatTest, AFloatRequestWithOtherChannelsGetsTheOtherSidesCount) {
    const WAVEFORMATEX output = FloatFormat(2);
    const WAVEFORMATEX requested = FloatFormat(6);
    // Without a place for the suggestion the result code is the same.
    EXPECT_EQ(effect.IsInputFormatSupported(&output, &requested, nullptr), XAPO_E_FORMAT_UNSUPPORTED);
    ASSERT_EQ(effect.IsInputFormatSupported(&output, &requested, &suggestion), XAPO_E_FORMAT_UNSUPPORTED);
    ASSERT_NE(suggestion, nullptr);
    EXPECT_EQ(suggestion->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // The suggestion follows the output side: 2 channels x 4 bytes = 8 per frame, and 8 x 48,000 =
    // 384,000 bytes per second.
    EXPECT_EQ(suggestion->nChannels, 2);
    EXPECT_EQ(suggestion->nBlockAlign, 8);
    EXPECT_EQ(suggestion->nAvgBytesPerSec, 384000u);
}

TEST_F(EffectFormatTest, APlainSixChannelFormatIsSuggestedWithItsSpeakerMask) {
    const WAVEFORMATEX output = FloatFormat(6, 44100);
    const WAVEFORMATEX requested = FloatFormat(6);
    ASSERT_EQ(effect.IsInputFormatSupported(&output, &requested, &suggestion), XAPO_E_FORMAT_UNSUPPORTED);
    // The plain format carries no speaker mask, so the effect supplies one: 0x3F has six bits set,
    // one for each channel. The channel counts agree here and only the rates differ, so the
    // suggestion takes 44,100 from the output side.
    EXPECT_EQ(Suggested().dwChannelMask, 0x3Fu);
    EXPECT_EQ(Suggested().Samples.wValidBitsPerSample, 32);
    EXPECT_TRUE(win32::IsEqualGUID(Suggested().SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
    EXPECT_EQ(suggestion->nSamplesPerSec, 44100u);
}

TEST_F(EffectFormatTest, AnIntegerOutputRequestIsTurnedIntoFloat) {
    const WAVEFORMATEX input = FloatFormat(2);
    const WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    // The two channels and the rate could stay, but each sample grows from 16 to 32 bits, which
    // takes the frame from 4 to 8 bytes.
    ASSERT_EQ(effect.IsOutputFormatSupported(&input, &pcm, &suggestion), XAPO_E_FORMAT_UNSUPPORTED);
    EXPECT_TRUE(win32::IsEqualGUID(Suggested().SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
    EXPECT_EQ(suggestion->wBitsPerSample, 32);
    EXPECT_EQ(suggestion->nBlockAlign, 8);
    // The input side must itself be float.
    EXPECT_EQ(effect.IsOutputFormatSupported(&pcm, &input, nullptr), E_INVALIDARG);
}

TEST_F(EffectFormatTest, InvalidFormatsAreRefused) {
    const WAVEFORMATEX output = FloatFormat(2);
    WAVEFORMATEX noChannels = FloatFormat(2);
    noChannels.nChannels = 0;
    WAVEFORMATEX badAlign = FloatFormat(2);
    // Two float channels need 2 x 4 = 8 bytes per frame, so 6 contradicts the other fields.
    badAlign.nBlockAlign = 6;
    // Tagged extensible but too short to hold the extensible fields.
    WAVEFORMATEX shortExtensible = FloatFormat(2);
    // FloatFormat leaves cbSize at 0, while the extensible fields take 22 bytes.
    shortExtensible.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    for (const WAVEFORMATEX* format : {&noChannels, &badAlign, &shortExtensible}) {
        EXPECT_EQ(effect.IsInputFormatSupported(&output, format, &suggestion), E_INVALIDARG);
        EXPECT_EQ(suggestion, nullptr);
    }
    // The mask 0x7 names three speakers for two channels. With 0x3 the same record is accepted, so
    // the mask was the only reason for the refusal.
    WAVEFORMATEXTENSIBLE wrongMask{FloatFormat(2), {32}, 0x7, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT};
    wrongMask.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wrongMask.Format.cbSize = 22;
    EXPECT_EQ(effect.IsInputFormatSupported(&output, &wrongMask.Format, nullptr), E_INVALIDARG);
    wrongMask.dwChannelMask = 0x3;
    EXPECT_EQ(effect.IsInputFormatSupported(&output, &wrongMask.Format, nullptr), S_OK);
}

// XAudio2 hands settings over on the audio thread between passes: the effect sees them from its next pass.
TEST(EffectParametersTest, SettingsLandBetweenPasses) {
    win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
    // With manual passes the engine advances only when RunPasses is called, which leaves time to
    // read the parameters before the pass that applies them.
    SetManualPasses(true);
    IXAudio2* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 2, 48000), S_OK);
    alignas(16) std::uint8_t memory[kPavoSimpleLimiterSize];
    std::atomic<float> output{0.0f};
    auto* limiter = new (memory) CPavoFXSimpleLimiter(kPavoFeatureSse2, &output);
    XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(limiter), win32::TRUE, 2};
    const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
    IXAudio2SubmixVoice* submix = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 2, 48000, 0, 0, nullptr, &chain), S_OK);
    // The voice's effect chain holds a reference of its own, so the creator gives up its one here.
    // The effect then lives as long as the voice, and the buffer beneath it has to outlast
    // DestroyVoice.
    limiter->Release();

    const PavoLimiterParams compress = {0.5f, -12.0f, 0.05f, 0.5f, 0.5f};
    ASSERT_EQ(submix->SetEffectParameters(0, &compress, sizeof(compress)), S_OK);
    PavoLimiterParams seen{};
    ASSERT_EQ(submix->GetEffectParameters(0, &seen, sizeof(seen)), S_OK);
    // Success from SetEffectParameters means the block was accepted, not applied: before a pass
    // the effect still answers with its idle settings.
    EXPECT_EQ(std::memcmp(&seen, &kPavoLimiterIdle, sizeof(seen)), 0);
    ASSERT_EQ(RunPasses(engine, 1), S_OK);
    ASSERT_EQ(submix->GetEffectParameters(0, &seen, sizeof(seen)), S_OK);
    EXPECT_EQ(std::memcmp(&seen, &compress, sizeof(seen)), 0);
    // Make-up gain 0.5 on silence: the pass applied the new settings.
    EXPECT_EQ(output.load(), 0.5f);

    // The teardown runs inwards out: the voice before its engine, the engine before COM.
    submix->DestroyVoice();
    engine->Release();
    SetManualPasses(false);
    win32::CoUninitialize();
}

TEST(EffectParametersTest, ProcessingAndParameterTrafficAllocateNothing) {
    std::atomic<float> output{0.0f};
    CPavoFXBiquadFilter filter(kPavoFeatureSse2);
    CPavoFXParamEQ equalizer(kPavoFeatureSse2);
    CPavoFXLevelDetector detector(kPavoFeatureSse2, &output);
    CPavoFXLevelMeter meter(kPavoFeatureSse2);
    CPavoFXSimpleLimiter limiter(kPavoFeatureSse2, &output);
    std::vector<float> samples(480 * 8, 0.25f);
    // One zero-padded block serves all the effects, so it has to be as large as the largest
    // parameter struct; the same holds for the results, which GetParameters fills.
    std::uint8_t block[96] = {};
    std::uint8_t results[96] = {};
    BiquadCoefficients lowPass{};
    ASSERT_TRUE(DesignBiquad(&lowPass, kBiquadLowPass, 0.05f, 0.7f, 1.0f));
    std::memcpy(block, &lowPass, sizeof(lowPass));

    // Two views of one object: parameters go through the common base, processing through IXAPO.
    // The settings flag is false for the meter, whose block is only read.
    struct SEffect {
        CPavoFXParametersBase* effect;
        IXAPO* xapo;
        std::uint32_t blockSize;
        bool settings;
    };
    const SEffect effects[] = {
        {&filter, &filter, sizeof(BiquadCoefficients), true},
        {&equalizer, &equalizer, sizeof(PavoEqParams), true},
        {&detector, &detector, sizeof(PavoDetectorParams), true},
        {&meter, &meter, sizeof(PavoMeterLevels), false},
        {&limiter, &limiter, sizeof(PavoLimiterParams), true},
    };
    // Locking and filling the sample buffer come before the counter starts, so that set-up
    // allocations are not counted.
    for (const SEffect& e : effects) ASSERT_EQ(pavo_test::Lock(e.xapo, 8), S_OK);
    CAllocationCounter counter;
    for (int pass = 0; pass < 3; ++pass) {
        for (const SEffect& e : effects) {
            if (e.settings) e.effect->SetParameters(block, e.blockSize);
            pavo_test::Process(e.xapo, samples.data(), 480);
            e.effect->GetParameters(results, e.blockSize);
        }
    }
    EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
