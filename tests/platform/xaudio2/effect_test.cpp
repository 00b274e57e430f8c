// Effect chains: an effect written like the sound library's hosted through the effect protocol, the
// built-in reverb with its native block and the I3DL2 conversion, and the volume meter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_float.h"
#include "platform/xaudio2/xapo.h"
#include "platform/xaudio2/xaudio2_fx.h"
#include "tests/platform/xaudio2/audio_fixture.h"

namespace xaudio2::test {
namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

// A gain effect that keeps to the protocol: in place, float formats only, a 4-byte parameter block.
// It writes what happens to it into a log that outlives it.
class CGainEffect final : public IXAPO, public IXAPOParameters {
public:
    // The fixture and the effect share this through a shared_ptr, so a test can still read deleted
    // after the effect has freed itself.
    struct SLog {
        std::vector<std::string> calls;
        bool deleted = false;
    };

    // The new object already holds one reference, which belongs to whoever created it and is given
    // back with Release.
    explicit CGainEffect(std::shared_ptr<SLog> log) : log(std::move(log)) {}

    // Switches a test flips to provoke a case: refuseFormats makes Check turn down whatever format
    // it is asked about, poison makes Process spoil its first two samples, and clearing
    // answerParameters hides IXAPOParameters from QueryInterface.
    bool refuseFormats = false;
    bool poison = false;
    bool answerParameters = true;

    // IUnknown is answered through the IXAPO base, so asking for either gives the same pointer.
    // The casts are needed because the two bases sit at different addresses inside the object.
    HRESULT QueryInterface(const win32::IID& iid, void** object) override {
        if (win32::IsEqualGUID(iid, IID_IXAPO) || win32::IsEqualGUID(iid, IID_IUnknown)) {
            *object = static_cast<IXAPO*>(this);
        } else if (answerParameters && win32::IsEqualGUID(iid, IID_IXAPOParameters)) {
            *object = static_cast<IXAPOParameters*>(this);
        } else {
            *object = nullptr;
            // This path leaves before AddRef, so a failed query hands out null and adds no
            // reference.
            return win32::E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    win32::ULONG AddRef() override { return ++references; }
    // The count is copied to a local first, because no member may be read once the object has
    // deleted itself.
    win32::ULONG Release() override {
        const win32::ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

    // The block comes from CoTaskMemAlloc because by COM convention the caller frees it with
    // CoTaskMemFree. The minimum and maximum counts of 1 pin the effect to one input and one
    // output buffer.
    HRESULT GetRegistrationProperties(XAPO_REGISTRATION_PROPERTIES** properties) override {
        *properties = static_cast<XAPO_REGISTRATION_PROPERTIES*>(win32::CoTaskMemAlloc(sizeof(**properties)));
        **properties = {};
        (*properties)->Flags = 0x3F;
        (*properties)->MinInputBufferCount = (*properties)->MaxInputBufferCount = 1;
        (*properties)->MinOutputBufferCount = (*properties)->MaxOutputBufferCount = 1;
        return S_OK;
    }
    HRESULT IsInputFormatSupported(const WAVEFORMATEX* other, const WAVEFORMATEX* requested,
                                   WAVEFORMATEX** suggestion) override {
        // Input and output queries share one check, as the effect keeps the channel count and so
        // has the same demands on both sides.
        return Check(other, requested, suggestion);
    }
    HRESULT IsOutputFormatSupported(const WAVEFORMATEX* other, const WAVEFORMATEX* requested,
                                    WAVEFORMATEX** suggestion) override {
        return Check(other, requested, suggestion);
    }
    HRESULT Initialize(const void*, UINT32) override { return S_OK; }
    void Reset() override {}
    // Keeps the channel count for Process, whose buffers give their length in frames only. The log
    // entry reads channels, rate, bits and largest frame count, so a mono voice at 48000 Hz gives
    // "lock:1:48000:32:480".
    HRESULT LockForProcess(UINT32, const XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* inputs, UINT32,
                           const XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS*) override {
        const WAVEFORMATEX& f = *inputs[0].pFormat;
        channels = f.nChannels;
        Log("lock:" + std::to_string(f.nChannels) + ":" + std::to_string(f.nSamplesPerSec) + ":" +
            std::to_string(f.wBitsPerSample) + ":" + std::to_string(inputs[0].MaxFrameCount));
        return S_OK;
    }
    void UnlockForProcess() override { Log("unlock"); }
    // The call is logged before the early return, so tests also see passes where the effect is
    // disabled or its input is silent. In those cases the samples stay as they came. The effect
    // works in place, so the result is written back into the input buffer.
    void Process(UINT32, const XAPO_PROCESS_BUFFER_PARAMETERS* inputs, UINT32,
                 XAPO_PROCESS_BUFFER_PARAMETERS*, BOOL enabled) override {
        Log("process:" + Number(gain) + (enabled ? "" : ":disabled") +
            (inputs[0].BufferFlags == XAPO_BUFFER_VALID ? "" : ":silent"));
        if (!enabled || inputs[0].BufferFlags != XAPO_BUFFER_VALID) return;
        auto* samples = static_cast<float*>(inputs[0].pBuffer);
        // The length is in frames and the samples are interleaved, so 480 stereo frames would mean
        // 960 multiplications.
        for (UINT32 i = 0; i < inputs[0].ValidFrameCount * channels; ++i) samples[i] *= gain;
        // This comes after the gain so that the two bad values leave the effect exactly as
        // written. It needs a pass of at least two samples.
        if (poison) {
            samples[0] = std::numeric_limits<float>::quiet_NaN();
            samples[1] = std::numeric_limits<float>::infinity();
        }
    }
    UINT32 CalcInputFrames(UINT32 frames) override { return frames; }
    UINT32 CalcOutputFrames(UINT32 frames) override { return frames; }

    // A block of any size but 4 bytes is ignored and not logged, so a "set" entry in the log means
    // the gain did change. The copy goes through memcpy because the pointer carries no promise of
    // type or alignment.
    void SetParameters(const void* parameters, UINT32 size) override {
        if (size != sizeof(float)) return;
        std::memcpy(&gain, parameters, sizeof(float));
        Log("set:" + Number(gain));
    }
    // Reading back is not logged, so a test can query the gain without disturbing the call list it
    // compares later.
    void GetParameters(void* parameters, UINT32 size) override {
        if (size == sizeof(float)) std::memcpy(parameters, &gain, sizeof(float));
    }

private:
    // Private, so that outside code cannot delete the effect or put it on the stack; it ends
    // through Release.
    ~CGainEffect() override { log->deleted = true; }

    // %g drops trailing zeros, which gives the short forms the tests compare with: 1.0f becomes
    // "1" and 0.25f becomes "0.25".
    static std::string Number(float value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    void Log(const std::string& call) { log->calls.push_back(call); }

    // Accepts 32-bit formats tagged as float or extensible whose channel count equals that of the
    // other side. An extensible format is taken on its tag, without a look at its subformat.
    HRESULT Check(const WAVEFORMATEX* other, const WAVEFORMATEX* requested, WAVEFORMATEX** suggestion) {
        const bool isFloat = requested->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                             requested->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
        if (!refuseFormats && isFloat && requested->wBitsPerSample == 32 &&
            requested->nChannels == other->nChannels) {
            return S_OK;
        }
        // The suggestion is optional. When asked for, it is a copy of the other side's format in
        // task memory, which passes to the caller to free.
        if (suggestion != nullptr) {
            *suggestion = static_cast<WAVEFORMATEX*>(win32::CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
            **suggestion = *other;
        }
        return XAPO_E_FORMAT_UNSUPPORTED;
    }

    std::shared_ptr<SLog> log;
    std::atomic<win32::ULONG> references{1};
    // At 1 the samples pass unchanged until a parameter block arrives.
    float gain = 1.0f;
    UINT32 channels = 0;
};

// Holds one reference to the effect for the whole test, so the effect survives failed creations
// and destroyed voices and can be hosted again. Tests set its switches through this pointer before
// building a chain.
class EffectTest : public CAudioTest {
protected:
    void SetUp() override {
        CAudioTest::SetUp();
        effect = new CGainEffect(log);
    }
    void TearDown() override {
        // The pointer is null when a test has already released the effect itself. An engine that
        // still hosts the effect has its own reference, so letting go of this one first does not
        // pull the effect from under it.
        if (effect != nullptr) effect->Release();
        CAudioTest::TearDown();
    }

    // A mono submix carrying the effect, fed by a DC source of 0.5, sending to the master (or nowhere).
    IXAudio2SubmixVoice* EffectSubmix(const XAUDIO2_VOICE_SENDS* sends = nullptr) {
        // One output channel matches the mono submix; the effect would refuse to change the count.
        XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(effect), win32::TRUE, 1};
        const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
        IXAudio2SubmixVoice* submix = nullptr;
        EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, sends, &chain), S_OK);
        XAUDIO2_SEND_DESCRIPTOR send{0, submix};
        const XAUDIO2_VOICE_SENDS toSubmix{1, &send};
        IXAudio2SourceVoice* source = MakeSource(FloatFormat(1), nullptr, &toSubmix);
        // The size is in bytes, four to a float sample. The buffer covers 20 passes, more than
        // these tests run, so the source does not fall silent halfway.
        const XAUDIO2_BUFFER buffer = BufferOver(dc.data(), static_cast<UINT32>(dc.size() * 4));
        EXPECT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
        EXPECT_EQ(source->Start(), S_OK);
        return submix;
    }

    // Takes the entries and leaves the log empty, so an expectation covers just the calls since
    // the last one. A bare call discards what came before, such as the lock entry.
    std::vector<std::string> Calls() { return std::exchange(log->calls, {}); }

    std::shared_ptr<CGainEffect::SLog> log = std::make_shared<CGainEffect::SLog>();
    CGainEffect* effect = nullptr;
    // The engine plays submitted data where it lies, so the samples are a member of the fixture
    // and outlive the engine that TearDown takes down.
    const std::vector<float> dc = std::vector<float>(20 * kPassFrames, 0.5f);
};

TEST_F(EffectTest, TheEffectIsLockedForFloatAtTheVoiceRateAndTornDownWithItsVoice) {
    IXAudio2SubmixVoice* submix = EffectSubmix();
    // The lock happens while the voice is being created, before any pass has run.
    EXPECT_EQ(Calls(), std::vector<std::string>{"lock:1:48000:32:480"});
    Run(1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"process:1"});
    submix->DestroyVoice();
    EXPECT_TRUE(Calls().empty());  // refused: the source still sends to it
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(Calls(), std::vector<std::string>{"unlock"});
    EXPECT_FALSE(log->deleted);
    // A count of zero here shows that the engine gave back the references it took.
    EXPECT_EQ(effect->Release(), 0u);
    // Keeps TearDown from releasing an object that no longer exists.
    effect = nullptr;
    EXPECT_TRUE(log->deleted);
}

TEST_F(EffectTest, ParametersReachTheEffectBeforeItsNextProcess) {
    IXAudio2SubmixVoice* submix = EffectSubmix();
    Calls();
    std::vector<float> out = Run(1);
    EXPECT_FLOAT_EQ(out[0], 0.5f);

    const float quarter = 0.25f;
    ASSERT_EQ(submix->SetEffectParameters(0, &quarter, sizeof(quarter)), S_OK);
    out = Run(1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"process:1", "set:0.25", "process:0.25"}));
    // The new gain holds from the first frame, with no ramp: 0.5 times 0.25 is 0.125. The output
    // is interleaved stereo, hence two samples a frame.
    for (UINT32 i = 0; i < kPassFrames * 2; ++i) ASSERT_FLOAT_EQ(out[i], 0.125f) << i;
    float read = 0.0f;
    ASSERT_EQ(submix->GetEffectParameters(0, &read, sizeof(read)), S_OK);
    EXPECT_EQ(read, 0.25f);

    // Under an operation set: at the commit.
    const float half = 0.5f;
    ASSERT_EQ(submix->SetEffectParameters(0, &half, sizeof(half), 3), S_OK);
    out = Run(1);
    // The block for set 3 is still waiting, so the gain stays at 0.25. After the commit the output
    // is 0.5 times 0.5, or 0.25.
    EXPECT_FLOAT_EQ(out[0], 0.125f);
    ASSERT_EQ(engine->CommitChanges(3), S_OK);
    out = Run(1);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"process:0.25", "set:0.5", "process:0.5"}));

    // Blocks posted while no pass runs take each other's place: the effect gets the newest once, whatever
    // the delay, and one set's blocks never replace another's.
    const float gains[] = {0.75f, 1.0f, 2.0f};
    // These three take effect without a commit, so they compete for one place and 2 is what
    // remains. The blocks for sets 4 and 5 wait apart from them.
    for (const float& gain : gains) ASSERT_EQ(submix->SetEffectParameters(0, &gain, sizeof(gain)), S_OK);
    ASSERT_EQ(submix->SetEffectParameters(0, &quarter, sizeof(quarter), 4), S_OK);
    ASSERT_EQ(submix->SetEffectParameters(0, &half, sizeof(half), 5), S_OK);
    ASSERT_EQ(engine->CommitChanges(4), S_OK);
    out = Run(1);
    // The uncommitted-free block arrives first and the committed one after it, so the pass runs at
    // 0.25. The block of set 5 is still held back and shows up after its own commit.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"set:2", "set:0.25", "process:0.25"}));
    ASSERT_EQ(engine->CommitChanges(5), S_OK);
    out = Run(1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"set:0.5", "process:0.5"}));

    // The chain holds one effect, so index 1 is already out of range.
    EXPECT_EQ(submix->SetEffectParameters(1, &half, sizeof(half)), E_INVALIDARG);
    EXPECT_EQ(submix->SetEffectParameters(0, nullptr, sizeof(half)), E_INVALIDARG);
    EXPECT_EQ(submix->GetEffectParameters(1, &read, sizeof(read)), E_INVALIDARG);
}

TEST_F(EffectTest, DisabledEffectsProcessWithTheEnabledFlagCleared) {
    IXAudio2SubmixVoice* submix = EffectSubmix();
    const float quarter = 0.25f;
    ASSERT_EQ(submix->SetEffectParameters(0, &quarter, sizeof(quarter)), S_OK);
    Run(1);
    ASSERT_EQ(submix->DisableEffect(0), S_OK);
    Calls();
    std::vector<float> out = Run(1);
    // A disabled effect is still called, and it is the effect that must leave the samples alone.
    // The output is therefore 0.5 although the gain is 0.25.
    EXPECT_EQ(Calls(), std::vector<std::string>{"process:0.25:disabled"});
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    ASSERT_EQ(submix->EnableEffect(0, 6), S_OK);
    out = Run(1);
    // Enabling under set 6 waits for the commit, so this pass is still untouched; the next one
    // gives 0.125.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    ASSERT_EQ(engine->CommitChanges(6), S_OK);
    out = Run(1);
    EXPECT_FLOAT_EQ(out[0], 0.125f);
    EXPECT_EQ(submix->EnableEffect(4), E_INVALIDARG);
}

TEST_F(EffectTest, NonFiniteSamplesFromAnEffectAreClearedToZero) {
    effect->poison = true;
    EffectSubmix();
    const std::vector<float> out = Run(1);
    EXPECT_EQ(out[0], 0.0f);  // mono sample 0 (NaN) on both master channels
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);  // sample 1 (infinity)
    EXPECT_EQ(out[3], 0.0f);
    // Just the bad samples are cleared. The rest of the same pass comes through at its normal
    // level.
    for (UINT32 i = 4; i < kPassFrames * 2; ++i) ASSERT_FLOAT_EQ(out[i], 0.5f) << i;
}

TEST_F(EffectTest, AVoiceWithAnEmptySendListIsProcessedAndDropped) {
    // An empty list is not the same as a null one: null sends the voice to the master, while a
    // count of zero sends it nowhere.
    const XAUDIO2_VOICE_SENDS none{0, nullptr};
    EffectSubmix(&none);
    Calls();
    const std::vector<float> out = Run(2);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"process:1", "process:1"}));
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
}

TEST_F(EffectTest, AVoiceMadeAgainTakesNothingMoreFromTheSystemThroughTheMixer) {
    // A stream's restart: its source voice with a hosted effect made, fed to the end and destroyed, twice.
    // The second round reuses what the first freed.
    UINT64 taken[2] = {};
    // The loop variable is a reference, so the count at the end of a round lands in taken. The
    // fixture's reference keeps the effect alive between rounds, which lets both host the same
    // object.
    for (UINT64& count : taken) {
        const UINT64 before = CountMixerAllocations();
        XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(effect), win32::TRUE, 1};
        const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
        const WAVEFORMATEX format = FloatFormat(1);
        IXAudio2SourceVoice* source = nullptr;
        ASSERT_EQ(engine->CreateSourceVoice(&source, &format, 0, 2.0f, nullptr, nullptr, &chain), S_OK);
        // Three buffers of one pass each, the last marked as the end of the stream. The four
        // passes that follow carry the voice past its end before it is destroyed.
        for (int i = 0; i < 3; ++i) {
            const XAUDIO2_BUFFER buffer = BufferOver(dc.data(), static_cast<UINT32>(kPassFrames * 4), nullptr,
                                                     i == 2 ? XAUDIO2_END_OF_STREAM : 0);
            ASSERT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
        }
        ASSERT_EQ(source->Start(), S_OK);
        Run(4);
        source->DestroyVoice();
        // This pass runs before the count is taken, so anything allocated just after the
        // destruction is included.
        Run(1);
        count = CountMixerAllocations() - before;
    }
    EXPECT_EQ(taken[1], 0u) << "the first round took " << taken[0];
}

TEST_F(EffectTest, ChainsThatCannotBeHostedFail) {
    effect->refuseFormats = true;
    XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(effect), win32::TRUE, 1};
    const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
    IXAudio2SubmixVoice* submix = nullptr;
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, nullptr, &chain),
              XAUDIO2_E_XAPO_CREATION_FAILED);
    EXPECT_EQ(submix, nullptr);
    // AddRef returns the new count, so 2 means the fixture's reference plus this one: the failed
    // creation left none behind. The Release below undoes the probe.
    EXPECT_EQ(effect->AddRef(), 2u);
    effect->Release();

    // Not an effect, no effect, no channels.
    XAUDIO2_EFFECT_DESCRIPTOR notAnEffect{engine, win32::TRUE, 1};
    const XAUDIO2_EFFECT_CHAIN notAnEffectChain{1, &notAnEffect};
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, nullptr, &notAnEffectChain), E_INVALIDARG);
    XAUDIO2_EFFECT_DESCRIPTOR empty{nullptr, win32::TRUE, 1};
    const XAUDIO2_EFFECT_CHAIN emptyChain{1, &empty};
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, nullptr, &emptyChain), E_INVALIDARG);
    // Formats are accepted again, so the refusal below can come only from the channel count of
    // zero.
    effect->refuseFormats = false;
    XAUDIO2_EFFECT_DESCRIPTOR noChannels{static_cast<IXAPO*>(effect), win32::TRUE, 0};
    const XAUDIO2_EFFECT_CHAIN noChannelsChain{1, &noChannels};
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, nullptr, &noChannelsChain), E_INVALIDARG);

    // A chain may not change a voice's output channels after creation.
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000), S_OK);
    XAUDIO2_EFFECT_DESCRIPTOR widening{static_cast<IXAPO*>(effect), win32::TRUE, 2};
    const XAUDIO2_EFFECT_CHAIN wideningChain{1, &widening};
    EXPECT_EQ(submix->SetEffectChain(&wideningChain), XAUDIO2_E_INVALID_CALL);
    // The chain refused at the top is now accepted, as the effect no longer turns formats down.
    EXPECT_EQ(submix->SetEffectChain(&chain), S_OK);
    EXPECT_EQ(submix->SetEffectChain(nullptr), S_OK);
    // One lock and one unlock in all: the widening chain was turned down before the effect was
    // locked.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"lock:1:48000:32:480", "unlock"}));

    // Without the parameters interface there is nothing to set.
    effect->answerParameters = false;
    // A chain is accepted without the parameters interface; it is the attempt to set parameters
    // that fails.
    ASSERT_EQ(submix->SetEffectChain(&chain), S_OK);
    const float gain = 0.5f;
    EXPECT_EQ(submix->SetEffectParameters(0, &gain, sizeof(gain)), E_INVALIDARG);
}

TEST_F(EffectTest, AnInjectedFailureOfTheEffectsClassFailsTheNextChainOnce) {
    const win32::CLSID gainClass{};  // the class the test effect registers under
    FailNextCreation(ECreation::Effect, win32::E_OUTOFMEMORY, gainClass);
    XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(effect), win32::TRUE, 1};
    const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
    IXAudio2SubmixVoice* submix = nullptr;
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, nullptr, &chain), win32::E_OUTOFMEMORY);
    EXPECT_EQ(submix, nullptr);
    EXPECT_EQ(effect->AddRef(), 2u);
    effect->Release();
    // The same call with the same chain now succeeds, so the injected failure was used up by the
    // first.
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 1, 48000, 0, 0, nullptr, &chain), S_OK);
}

// ---- the reverb ----

XAUDIO2FX_REVERB_I3DL2_PARAMETERS Hall() {
    // The values follow the field order of the structure. Levels are in hundredths of a decibel
    // and times in seconds, so -1000 is -10 dB and 0.03 is 30 ms.
    return {100.0f, -1000, -600, 0.0f, 1.8f, 0.7f, -2000, 0.03f, -1400, 0.06f, 100.0f, 100.0f, 5000.0f};
}

class ReverbTest : public CAudioTest {
protected:
    // Each voice gets a reverb of its own, as an effect serves one chain.
    HRESULT MakeReverbVoice(UINT32 inputChannels, UINT32 outputChannels, IXAudio2SubmixVoice** voice) {
        win32::IUnknown* reverb = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&reverb)),
                  S_OK);
        XAUDIO2_EFFECT_DESCRIPTOR descriptor{reverb, win32::TRUE, outputChannels};
        const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
        const HRESULT hr = engine->CreateSubmixVoice(voice, inputChannels, 48000, 0, 0, nullptr, &chain);
        // Gives back the creation reference whatever the result: a voice that was made keeps the
        // reverb through its chain, and after a failure this frees it.
        reverb->Release();
        return hr;
    }
};

TEST_F(ReverbTest, TakesTheChannelLayoutsItSupports) {
    // Mono may stay mono or go to six channels, and stereo may stay stereo or go to six. The other
    // pairs stand for the layouts that are refused.
    struct SCase {
        UINT32 in;
        UINT32 out;
        HRESULT expected;
    };
    constexpr HRESULT kFails = XAUDIO2_E_XAPO_CREATION_FAILED;
    for (const SCase c :
         {SCase{1, 1, S_OK}, SCase{1, 6, S_OK}, SCase{2, 2, S_OK}, SCase{2, 6, S_OK}, SCase{1, 2, kFails},
          SCase{2, 1, kFails}, SCase{3, 3, kFails}, SCase{2, 4, kFails}}) {
        IXAudio2SubmixVoice* voice = nullptr;
        EXPECT_EQ(MakeReverbVoice(c.in, c.out, &voice), c.expected) << c.in << " -> " << c.out;
        // The pointer starts out null for each case, so a refused layout leaves nothing to
        // destroy.
        if (voice != nullptr) voice->DestroyVoice();
    }
}

TEST_F(ReverbTest, AcceptsAConvertedI3DL2PresetAndRingsOn) {
    IXAudio2SubmixVoice* room = nullptr;
    ASSERT_EQ(MakeReverbVoice(2, 2, &room), S_OK);
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS hall = Hall();
    XAUDIO2FX_REVERB_PARAMETERS native{};
    ReverbConvertI3DL2ToNative(&hall, &native);
    EXPECT_EQ(native.WetDryMix, 100.0f);
    EXPECT_EQ(native.DecayTime, 1.8f);
    EXPECT_EQ(native.Density, 100.0f);
    // The conversion changes units: 0.03 s becomes 30 ms here, and the room level of -1000 becomes
    // -10 dB below.
    EXPECT_EQ(native.ReflectionsDelay, 30u);
    EXPECT_EQ(native.ReverbDelay, 60u);
    EXPECT_EQ(native.RoomFilterMain, -10.0f);
    EXPECT_EQ(native.RoomFilterHF, -6.0f);
    ASSERT_EQ(room->SetEffectParameters(0, &native, sizeof(native)), S_OK);
    // Parameters reach an effect with a pass, so one runs before the block is read back.
    Run(1);
    XAUDIO2FX_REVERB_PARAMETERS read{};
    ASSERT_EQ(room->GetEffectParameters(0, &read, sizeof(read)), S_OK);
    EXPECT_EQ(std::memcmp(&read, &native, sizeof(native)), 0);

    XAUDIO2_SEND_DESCRIPTOR send{0, room};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    IXAudio2SourceVoice* source = MakeSource(Pcm16Format(1), nullptr, &sends);
    const std::vector<std::int16_t> burst = Tone(kPassFrames, 0.8f, 500.0f);
    const XAUDIO2_BUFFER buffer = BufferOver(burst.data(), kPassFrames * 2);
    ASSERT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(source->Start(), S_OK);
    const std::vector<float> out = Run(20);
    double tail = 0.0;
    // The burst lasts one pass, and the sum skips the first four, with two samples a frame. What
    // it measures is therefore the reverb ringing on and not the burst itself.
    for (std::size_t i = 4 * kPassFrames * 2; i < out.size(); ++i) tail += out[i] * out[i];
    EXPECT_GT(tail, 1e-4);
}

TEST_F(ReverbTest, RefusesABlockOutsideItsRangesAndKeepsTheLastOne) {
    IXAudio2SubmixVoice* room = nullptr;
    ASSERT_EQ(MakeReverbVoice(1, 1, &room), S_OK);
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS hall = Hall();
    XAUDIO2FX_REVERB_PARAMETERS good{};
    ReverbConvertI3DL2ToNative(&hall, &good);
    ASSERT_EQ(room->SetEffectParameters(0, &good, sizeof(good)), S_OK);

    using P = XAUDIO2FX_REVERB_PARAMETERS;
    // Each entry spoils a single field, mostly by a small step past its limit, such as 301 where
    // 300 is the largest delay. The last two cover NaN, which compares false with any bound, and
    // infinity. None captures anything, so they convert to plain function pointers.
    const std::vector<void (*)(P&)> breaks = {
        [](P& p) { p.WetDryMix = 100.5f; },
        [](P& p) { p.WetDryMix = -1.0f; },
        [](P& p) { p.ReflectionsDelay = 301; },
        [](P& p) { p.ReverbDelay = 86; },
        [](P& p) { p.RearDelay = 6; },
        [](P& p) { p.PositionLeft = 31; },
        [](P& p) { p.PositionMatrixRight = 31; },
        [](P& p) { p.EarlyDiffusion = 16; },
        [](P& p) { p.LateDiffusion = 16; },
        [](P& p) { p.LowEQGain = 13; },
        [](P& p) { p.LowEQCutoff = 10; },
        [](P& p) { p.HighEQGain = 9; },
        [](P& p) { p.HighEQCutoff = 15; },
        [](P& p) { p.RoomFilterFreq = 19.0f; },
        [](P& p) { p.RoomFilterFreq = 20001.0f; },
        [](P& p) { p.RoomFilterMain = 0.5f; },
        [](P& p) { p.RoomFilterHF = -101.0f; },
        [](P& p) { p.ReflectionsGain = 21.0f; },
        [](P& p) { p.ReverbGain = -101.0f; },
        [](P& p) { p.DecayTime = 0.09f; },
        [](P& p) { p.Density = 101.0f; },
        [](P& p) { p.RoomSize = 101.0f; },
        [](P& p) { p.WetDryMix = std::numeric_limits<float>::quiet_NaN(); },
        [](P& p) { p.DecayTime = std::numeric_limits<float>::infinity(); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        // Starting from the good block each time leaves one field wrong, so a failure, reported by
        // index, points to one range.
        P bad = good;
        breaks[i](bad);
        EXPECT_EQ(room->SetEffectParameters(0, &bad, sizeof(bad)), E_INVALIDARG) << i;
    }
    // A block one byte short is refused although its fields are good.
    EXPECT_EQ(room->SetEffectParameters(0, &good, sizeof(good) - 1), E_INVALIDARG);
    Run(1);
    P read{};
    ASSERT_EQ(room->GetEffectParameters(0, &read, sizeof(read)), S_OK);
    // After all the refusals the effect still holds the first block, byte for byte.
    EXPECT_EQ(std::memcmp(&read, &good, sizeof(good)), 0);
}

// A mono reverb on the shortest decay, struck by one loud pass and left to ring out, on an engine of its own
// stepped on the calling thread: the mastering output of every pass.
std::vector<float> RingOutReverb(UINT32 passes) {
    // COM is initialised per thread, and this function also runs on a thread of its own, so it
    // does its own set-up and matches it with CoUninitialize at the end.
    win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
    IXAudio2* engine = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    // An engine made through CoCreateInstance has to be initialised before voices can be created
    // on it.
    EXPECT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    // A mono master gives one output sample a frame, which the size check in the test relies on.
    EXPECT_EQ(engine->CreateMasteringVoice(&master, 1, 48000), S_OK);
    win32::IUnknown* reverb = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&reverb)),
              S_OK);
    XAUDIO2_EFFECT_DESCRIPTOR descriptor{reverb, win32::TRUE, 1};
    const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
    IXAudio2SubmixVoice* room = nullptr;
    EXPECT_EQ(engine->CreateSubmixVoice(&room, 1, 48000, 0, 0, nullptr, &chain), S_OK);
    reverb->Release();
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS hall = Hall();
    XAUDIO2FX_REVERB_PARAMETERS native{};
    ReverbConvertI3DL2ToNative(&hall, &native);
    // The shortest time the reverb takes; 0.09 is refused. A nominal fall of 60 dB every 0.1 s
    // brings the tail below the normal float range, near -758 dB, in roughly 1.3 s.
    native.DecayTime = 0.1f;
    EXPECT_EQ(room->SetEffectParameters(0, &native, sizeof(native)), S_OK);

    XAUDIO2_SEND_DESCRIPTOR send{0, room};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    IXAudio2SourceVoice* source = nullptr;
    const WAVEFORMATEX format = Pcm16Format(1);
    EXPECT_EQ(engine->CreateSourceVoice(&source, &format, 0, 2.0f, nullptr, &sends), S_OK);
    const std::vector<std::int16_t> burst = Tone(kPassFrames, 0.8f, 500.0f);
    const XAUDIO2_BUFFER buffer = BufferOver(burst.data(), kPassFrames * 2);
    EXPECT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
    EXPECT_EQ(source->Start(), S_OK);
    EXPECT_EQ(RunPasses(engine, passes), S_OK);
    // The output is taken out while the engine still exists. The burst is a local of this
    // function, so the engine must also be released before it returns.
    std::vector<float> out = TakeOutput(engine);
    engine->Release();
    win32::CoUninitialize();
    return out;
}

// Zero is not subnormal, so samples flushed to zero do not count.
bool IsDenormal(float value) {
    return std::fpclassify(value) == FP_SUBNORMAL;
}

TEST(ReverbTailTest, FlushingDenormalsChangesADecayedTailOnlyBelowTheNormalRange) {
    // 300 passes of 480 frames at 48000 Hz make 3 s, well past the point where the tail reaches
    // the denormals.
    constexpr UINT32 kPasses = 300;
    // Set before either engine exists, so the passes run on the thread that calls for them and the
    // float mode of that thread governs the reverb's arithmetic.
    SetManualPasses(true);
    const std::vector<float> kept = RingOutReverb(kPasses);
    std::vector<float> flushed;
    // The float mode belongs to a thread, so a separate one keeps the change away from the first
    // run and from later tests. The join comes before flushed is read.
    std::thread([&flushed] {
        win32::FlushDenormalsOnCurrentThread();
        flushed = RingOutReverb(kPasses);
    }).join();
    SetManualPasses(false);

    ASSERT_EQ(kept.size(), std::size_t{kPasses} * kPassFrames);
    // The loop below indexes both runs by the length of the first, so unequal lengths must stop
    // the test here.
    ASSERT_EQ(flushed.size(), kept.size());
    // The tail did reach the denormals, which the flushed run never holds.
    EXPECT_TRUE(std::any_of(kept.end() - kPassFrames, kept.end(), IsDenormal));
    EXPECT_TRUE(std::none_of(flushed.begin(), flushed.end(), IsDenormal));
    // Where the two differ at all, the signal is some 700 dB below full scale: where inner values of the
    // reverb went below the normal range in one run and to zero in the other.
    constexpr float kBound = 16 * std::numeric_limits<float>::min();
    // The bound is 16 times the smallest normal float, about 1.9e-37. It leaves room for small
    // inner differences to add up, while a change at any audible level would fail.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_LE(std::fabs(kept[i] - flushed[i]), kBound) << "sample " << i;
    }
}

using MeterTest = CAudioTest;

TEST_F(MeterTest, ReportsPeakAndRmsPerChannel) {
    win32::IUnknown* meter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioVolumeMeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&meter)),
              S_OK);
    XAUDIO2_EFFECT_DESCRIPTOR descriptor{meter, win32::TRUE, 2};
    const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
    IXAudio2SourceVoice* voice = nullptr;
    const WAVEFORMATEX format = FloatFormat(2);
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, nullptr, &chain), S_OK);
    meter->Release();
    std::vector<float> samples(4 * kPassFrames * 2);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        samples[i] = 0.5f;
        // The right channel changes sign from frame to frame, i / 2 being the frame number. Its
        // peak and its RMS are both 0.25 only if the meter takes magnitudes and squares; a plain
        // maximum or mean would not show that.
        samples[i + 1] = (i / 2) % 2 == 0 ? 0.25f : -0.25f;
    }
    const XAUDIO2_BUFFER buffer = BufferOver(samples.data(), static_cast<UINT32>(samples.size() * 4));
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    // Two of the four passes submitted, so the signal is still playing when the levels are read.
    Run(2);
    float peaks[2] = {};
    float rms[2] = {};
    // The block holds pointers and a channel count, and the levels are written through it into the
    // two arrays.
    XAUDIO2FX_VOLUMEMETER_LEVELS levels{peaks, rms, 2};
    ASSERT_EQ(voice->GetEffectParameters(0, &levels, sizeof(levels)), S_OK);
    EXPECT_NEAR(peaks[0], 0.5f, 1e-5f);
    EXPECT_NEAR(peaks[1], 0.25f, 1e-5f);
    EXPECT_NEAR(rms[0], 0.5f, 1e-4f);
    EXPECT_NEAR(rms[1], 0.25f, 1e-4f);
    float onlyRms[2] = {};
    // A null array means those levels are not wanted; the other is still filled.
    XAUDIO2FX_VOLUMEMETER_LEVELS rmsOnly{nullptr, onlyRms, 2};
    ASSERT_EQ(voice->GetEffectParameters(0, &rmsOnly, sizeof(rmsOnly)), S_OK);
    EXPECT_NEAR(onlyRms[0], 0.5f, 1e-4f);

    // The count must match the two channels being metered.
    XAUDIO2FX_VOLUMEMETER_LEVELS wrong{peaks, rms, 1};
    EXPECT_EQ(voice->GetEffectParameters(0, &wrong, sizeof(wrong)), E_INVALIDARG);
    // The meter gives out levels but takes no parameters, so even a well-formed block is refused.
    EXPECT_EQ(voice->SetEffectParameters(0, &levels, sizeof(levels)), E_INVALIDARG);
}

}  // namespace
}  // namespace xaudio2::test
