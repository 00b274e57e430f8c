// The engine object: creation by class id, devices, outputs, the audio thread and engine callbacks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <xmmintrin.h>

#include "platform/xaudio2/xaudio2_fx.h"
#include "tests/platform/xaudio2/audio_fixture.h"

namespace xaudio2::test {
namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

// Sets VARNHOLT_AUDIO for one test and restores the test main's value.
class CAudioSetting {
public:
    // The last argument lets setenv replace a value already set. setenv copies the text, so the
    // argument may be a temporary such as "wav:" + path.
    explicit CAudioSetting(const std::string& value) { ::setenv("VARNHOLT_AUDIO", value.c_str(), 1); }
    // Writes the fixed value null, not what was set before, so these objects must not be nested:
    // the end of the inner one would leave null for the rest of the outer one's scope.
    ~CAudioSetting() { ::setenv("VARNHOLT_AUDIO", "null", 1); }
};

// Holds COM initialised on the current thread for one scope. COM counts this per thread, so a test
// that makes its engine on a second thread needs one there. Declare it first: it is then destroyed
// last, after the engine was released.
class CComThread {
public:
    CComThread() { win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED); }
    ~CComThread() { win32::CoUninitialize(); }
};

// Gives the caller the one reference the creation made, to be given back with Release. The check
// is an EXPECT because an ASSERT cannot be used in a function that returns a value.
IXAudio2* NewEngine() {
    IXAudio2* engine = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    return engine;
}

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control and status register.
constexpr unsigned kDenormalsFlushed = 0x8040;

// Counts passes and remembers the threads that ran them, and whether any of them ran without denormals
// flushed to zero.
class CPassCounter : public IXAudio2EngineCallback {
public:
    void OnProcessingPassStart() override { Add("start"); }
    void OnProcessingPassEnd() override {
        // Add takes the mutex and gives it back before the lock below takes it again: it is not
        // recursive, so calling Add under that lock would deadlock. The event goes in before the
        // count rises, so whoever sees n passes also finds n "end" events.
        Add("end");
        std::lock_guard lock(mutex);
        ++passes;
        threads.insert(std::this_thread::get_id());
        // The register belongs to the thread that reads it, so it has to be read here in the
        // callback and not by the test. Both bits are needed: a value with just 0x8000 of the two
        // masks to 0x8000, which differs from 0x8040 and sets the flag. The flag stays set for
        // later passes.
        if ((_mm_getcsr() & kDenormalsFlushed) != kDenormalsFlushed) denormalsKept = true;
        wake.notify_all();
    }
    void OnCriticalError(HRESULT error) override {
        // The cast keeps the number unsigned: 0x88960004 is written as 2291531780, where the
        // HRESULT itself is negative.
        Add("error:" + std::to_string(static_cast<std::uint32_t>(error)));
    }

    // The count is the total since the counter was made, not the passes from now on; a caller who
    // wants three more passes adds three to the present count. Returns false after ten seconds, so
    // a stalled engine fails the test instead of hanging it.
    bool WaitForPasses(int count) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return passes >= count; });
    }

    // Guards the fields below, which the thread running the passes writes. A test may read them
    // without it when the passes ran on its own thread.
    std::mutex mutex;
    std::condition_variable wake;
    int passes = 0;
    std::set<std::thread::id> threads;
    bool denormalsKept = false;
    std::vector<std::string> events;

private:
    // Locks by itself, so a caller must not hold the mutex.
    void Add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
};

TEST(EngineCreationTest, FailsOnAThreadThatNeverInitialisedCom) {
    HRESULT result = S_OK;
    // Starts as a non-null pointer, so the null found afterwards proves that the failed creation
    // cleared it.
    void* object = &result;
    // A new thread has made no COM call yet, whatever the test's own thread did before. The join
    // comes ahead of the checks, so both variables are read after the thread has finished writing
    // them.
    std::thread([&] {
        result = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &object);
    }).join();
    EXPECT_EQ(result, win32::CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
}

TEST(EngineCreationTest, ClassIdsInterfacesAndReferenceCounts) {
    CComThread com;
    void* object = nullptr;
    // An interface id in place of the class id: a well-formed GUID that no class is registered
    // under.
    EXPECT_EQ(CoCreateInstance(IID_IXAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    IXAudio2* engine = NewEngine();
    // Any non-null outer object asks for aggregation, so the engine just made serves as one.
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, engine, CLSCTX_INPROC_SERVER, IID_IXAudio2, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, nullptr),
              win32::E_POINTER);

    void* unknown = nullptr;
    ASSERT_EQ(engine->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // COM identity: the pointer to IUnknown asked for must be the engine's own base, not some
    // other object.
    EXPECT_EQ(unknown, static_cast<win32::IUnknown*>(engine));
    void* other = &unknown;
    EXPECT_EQ(engine->QueryInterface(CLSID_XAudio2, &other), win32::E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // One reference from the creation, one from the successful QueryInterface and this one make 3.
    // The refused calls above added none, or the count would be higher. The releases then go 2, 1,
    // 0, and the last one ends the engine.
    EXPECT_EQ(engine->AddRef(), 3u);
    EXPECT_EQ(engine->Release(), 2u);
    EXPECT_EQ(engine->Release(), 1u);
    EXPECT_EQ(engine->Release(), 0u);

    for (const win32::GUID& effectClass : {CLSID_AudioReverb, CLSID_AudioVolumeMeter}) {
        win32::IUnknown* effect = nullptr;
        ASSERT_EQ(CoCreateInstance(effectClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&effect)),
                  S_OK);
        void* none = &effect;
        EXPECT_EQ(effect->QueryInterface(IID_IXAudio2, &none), win32::E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        // Zero here shows that the refused QueryInterface took no reference on the effect.
        EXPECT_EQ(effect->Release(), 0u);
    }
}

// The device set-up leaves data in SDL for the thread that ran it; a thread that ends takes it along
// (the leak check of the sanitizer build sees what it would leave).
TEST(EngineCreationTest, AnEngineMadeAndReleasedOnAnotherThreadLeavesNothingBehind) {
    std::thread other([] {
        CComThread com;
        IXAudio2* engine = NewEngine();
        // A failed ASSERT in here leaves the lambda, not the test, so the thread still ends and
        // the join returns.
        ASSERT_EQ(engine->Initialize(), S_OK);
        IXAudio2MasteringVoice* master = nullptr;
        ASSERT_EQ(engine->CreateMasteringVoice(&master, 2, 48000), S_OK);
        master->DestroyVoice();
        engine->Release();
    });
    other.join();
}

TEST(EngineCreationTest, CallsBeforeInitializeAreRefused) {
    CComThread com;
    IXAudio2* engine = NewEngine();
    UINT32 count = 7;
    EXPECT_EQ(engine->GetDeviceCount(&count), XAUDIO2_E_INVALID_CALL);
    IXAudio2MasteringVoice* master = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&master), XAUDIO2_E_INVALID_CALL);
    // The refused flags leave the engine uninitialised: the plain call that follows still
    // succeeds, and the one after it is refused as a repeat.
    EXPECT_EQ(engine->Initialize(2), E_INVALIDARG);
    EXPECT_EQ(engine->Initialize(), S_OK);
    EXPECT_EQ(engine->Initialize(), XAUDIO2_E_INVALID_CALL);
    IXAudio2SubmixVoice* submix = nullptr;
    // The engine is initialised by now; what is lacking is a mastering voice, which has to exist
    // before a submix voice can be made.
    EXPECT_EQ(engine->CreateSubmixVoice(&submix, 2, 48000), XAUDIO2_E_INVALID_CALL);
    engine->Release();
}

TEST(EngineDeviceTest, DeviceDetailsFollowTheConfiguredLayout) {
    CComThread com;
    struct SLayout {
        UINT32 channels;
        DWORD mask;
    };
    // Each mask has as many bits set as there are channels: 0xB is binary 1011, three bits, and
    // 0x63F is the six of 0x3F plus two more, eight.
    for (const SLayout layout : {SLayout{2, 0x3}, SLayout{3, 0xB}, SLayout{6, 0x3F}, SLayout{8, 0x63F}}) {
        // The layout is set ahead of the engine, which reports it in its device details.
        ASSERT_TRUE(SetOutputDeviceLayout(layout.channels, layout.mask));
        IXAudio2* engine = NewEngine();
        ASSERT_EQ(engine->Initialize(), S_OK);
        UINT32 count = 0;
        ASSERT_EQ(engine->GetDeviceCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        XAUDIO2_DEVICE_DETAILS details{};
        ASSERT_EQ(engine->GetDeviceDetails(0, &details), S_OK);
        EXPECT_EQ(details.OutputFormat.Format.nChannels, layout.channels);
        EXPECT_EQ(details.OutputFormat.dwChannelMask, layout.mask);
        EXPECT_EQ(details.OutputFormat.Format.nSamplesPerSec, 48000u);
        EXPECT_EQ(details.Role, GlobalDefaultDevice);
        // With one device the valid index is 0, so 1 is just past the end.
        EXPECT_EQ(engine->GetDeviceDetails(1, &details), E_INVALIDARG);

        IXAudio2MasteringVoice* master = nullptr;
        // No channel count or sample rate is given, so the voice takes both from the device; the
        // details read back below must match the layout.
        ASSERT_EQ(engine->CreateMasteringVoice(&master), S_OK);
        XAUDIO2_VOICE_DETAILS voice{};
        master->GetVoiceDetails(&voice);
        EXPECT_EQ(voice.InputChannels, layout.channels);
        EXPECT_EQ(voice.InputSampleRate, 48000u);
        IXAudio2MasteringVoice* second = nullptr;
        EXPECT_EQ(engine->CreateMasteringVoice(&second), XAUDIO2_E_INVALID_CALL);
        // A mastering voice already exists here too, yet the error is the one for the device index
        // 1: that argument is judged before the question of a second voice.
        EXPECT_EQ(engine->CreateMasteringVoice(&second, 2, 48000, 0, 1), E_INVALIDARG);
        engine->Release();
    }
    // Three channels with a mask of two bits do not match. In the next line nine channels and nine
    // bits do match, so it is the count of nine that is refused.
    EXPECT_FALSE(SetOutputDeviceLayout(3, 0x3));
    EXPECT_FALSE(SetOutputDeviceLayout(9, 0x1FF));
    // The layout belongs to no single engine and stays in force after the release, so the test
    // ends by going back to two channels for those that follow.
    EXPECT_TRUE(SetOutputDeviceLayout(2, 0x3));
}

TEST(EngineDeviceTest, NoOutputMakesDeviceDetailsAndMasteringFail) {
    CComThread com;
    // The second value is no form of the setting at all; the engine treats it like "none" and
    // offers no device.
    for (const char* value : {"none", "speakers"}) {
        CAudioSetting setting(value);
        IXAudio2* engine = NewEngine();
        // Initialize succeeds without an output. The lack shows later, as a device count of 0 and
        // as a refusal of index 0, which is then out of range.
        ASSERT_EQ(engine->Initialize(), S_OK);
        UINT32 count = 5;
        EXPECT_EQ(engine->GetDeviceCount(&count), S_OK);
        EXPECT_EQ(count, 0u);
        XAUDIO2_DEVICE_DETAILS details{};
        EXPECT_EQ(engine->GetDeviceDetails(0, &details), E_INVALIDARG) << value;
        IXAudio2MasteringVoice* master = nullptr;
        EXPECT_EQ(engine->CreateMasteringVoice(&master), E_INVALIDARG) << value;
        EXPECT_EQ(master, nullptr);
        engine->Release();
    }
}

TEST(EngineOutputTest, TheStartUpCheckTakesOnlyTheFormsOfTheSettingAndAWritableFile) {
    // Starts with the quote that closes the value in the message, so each case below opens the
    // quote and adds its own value.
    const std::string noForm = "' is none of null, wav:FILE, device and none";
    // The test main's home is a fresh folder: nothing is there but what a test puts.
    const std::string home = std::getenv("VARNHOLT_HOME");
    // The folder does not exist, so the file cannot be created. The last case names the home
    // folder itself, which fails for another reason.
    const std::string missing = home + "/no-such-folder/out.wav";
    const struct {
        std::string value;
        std::string error;  // empty: usable
    } cases[] = {
        {"null", ""},
        {"none", ""},
        {"device", ""},
        {"wav:" + home + "/out.wav", ""},
        {"wav:", "VARNHOLT_AUDIO: 'wav:" + noForm},
        {"speakers", "VARNHOLT_AUDIO: 'speakers" + noForm},
        {"NULL", "VARNHOLT_AUDIO: 'NULL" + noForm},
        {"wav:" + missing, "VARNHOLT_AUDIO: cannot write " + missing + ": No such file or directory"},
        {"wav:" + home, "VARNHOLT_AUDIO: cannot write " + home + ": Is a directory"}};
    // Among the cases, "NULL" shows that upper and lower case differ and "wav:" that a file name
    // must follow. The error text starts empty each time, so a usable value must also leave it
    // untouched.
    for (const auto& c : cases) {
        CAudioSetting setting(c.value);
        std::string error;
        EXPECT_EQ(CheckAudioSetting(&error), c.error.empty()) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
    // The check tries the file without leaving one behind.
    EXPECT_FALSE(std::filesystem::exists(home + "/out.wav"));
}

// The program answers SIGINT and SIGTERM itself: the sound device's library, started by an engine, leaves
// their actions as it found them.
TEST(EngineOutputTest, TheSoundDeviceLeavesTheInterruptSignalsAlone) {
    // Gives both signals a known action first, whatever ran earlier in the process, so that the
    // check below has something definite to compare with.
    for (int signal : {SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
    CComThread com;
    IXAudio2* engine = NewEngine();
    ASSERT_EQ(engine->Initialize(), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master), S_OK);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action = {};
        // With a null new action sigaction just reports the present one. It is asked while the
        // engine and its mastering voice still live, before any teardown could put an action back.
        ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
    master->DestroyVoice();
    engine->Release();
}

TEST(EngineOutputTest, NullOutputRunsPassesOnOneAudioThreadThatFlushesDenormals) {
    CComThread com;
    IXAudio2* engine = NewEngine();
    ASSERT_EQ(engine->Initialize(), S_OK);
    CPassCounter counter;
    // Registered before there is a mastering voice, because the check of the pairs below expects
    // "start" at index 0.
    ASSERT_EQ(engine->RegisterForCallbacks(&counter), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master), S_OK);
    ASSERT_TRUE(counter.WaitForPasses(5));
    // Passes by hand are refused while the engine runs its own audio thread, so two threads cannot
    // mix at once.
    EXPECT_EQ(RunPasses(engine, 1), XAUDIO2_E_INVALID_CALL);
    engine->UnregisterForCallbacks(&counter);
    engine->Release();
    std::lock_guard lock(counter.mutex);
    EXPECT_EQ(counter.threads.size(), 1u);
    EXPECT_EQ(counter.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_FALSE(counter.denormalsKept);
    // Walks the events two at a time. Written as i + 1 < size so that an empty list ends the loop
    // at once; size() - 1 would wrap around to a huge number. An odd event at the end is not
    // looked at.
    for (std::size_t i = 0; i + 1 < counter.events.size(); i += 2) {
        EXPECT_EQ(counter.events[i], "start");
        EXPECT_EQ(counter.events[i + 1], "end");
    }
}

// Counts a voice's passes; the count is read by the test thread.
class CVoicePassCounter : public CVoiceRecorder {
public:
    void OnVoiceProcessingPassStart(UINT32) override { ++passes; }
    // Atomic because the audio thread raises it while the test thread reads it, with no lock
    // between them.
    std::atomic<int> passes{0};
};

TEST(EngineOutputTest, DestroyVoiceWaitsForThePassThatUsesTheVoice) {
    CComThread com;
    IXAudio2* engine = NewEngine();
    ASSERT_EQ(engine->Initialize(), S_OK);
    CPassCounter counter;
    ASSERT_EQ(engine->RegisterForCallbacks(&counter), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master), S_OK);
    CVoicePassCounter voiceCounter;
    IXAudio2SourceVoice* voice = nullptr;
    const WAVEFORMATEX format = FloatFormat(1);
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 2.0f, &voiceCounter), S_OK);
    const std::vector<float> dc(kPassFrames, 0.25f);
    // One pass of mono float samples at 4 bytes each. The voice reads the samples from this
    // memory, so the vector has to live until the voice is destroyed.
    XAUDIO2_BUFFER buffer = BufferOver(dc.data(), kPassFrames * 4);
    // The buffer is one pass long; looping it without end keeps the voice busy however many passes
    // the test waits for.
    buffer.LoopCount = XAUDIO2_LOOP_INFINITE;
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    // Takes the lock just for the read. It is free again before WaitForPasses, whose argument is
    // worked out first, takes the same mutex.
    const auto passes = [&] {
        std::lock_guard lock(counter.mutex);
        return counter.passes;
    };
    ASSERT_EQ(voice->Start(), S_OK);
    // Counted from the start: the pass under way when it came may not have taken the voice.
    ASSERT_TRUE(counter.WaitForPasses(passes() + 3));
    voice->DestroyVoice();
    // Say 10 passes were done at the start: the wait ends at 13 or later. Pass 11 may have begun
    // without the voice, but 12 and 13 had it, hence at least 2.
    const int seen = voiceCounter.passes;
    EXPECT_GE(seen, 2);
    // Three more passes run with the voice gone. Had one still used it after DestroyVoice
    // returned, its count could have moved past the value read above.
    ASSERT_TRUE(counter.WaitForPasses(passes() + 3));
    EXPECT_EQ(voiceCounter.passes, seen);
    engine->UnregisterForCallbacks(&counter);
    engine->Release();
}

TEST(EngineOutputTest, WavOutputHoldsTheMasteringOutput) {
    CComThread com;
    const std::string path =
        (std::filesystem::temp_directory_path() / "varnholt-xaudio2-output.wav").string();
    std::vector<float> captured;
    {
        CAudioSetting setting("wav:" + path);
        // Set before the engine is made, so that passes run when the test asks for them and the
        // capture and the file cover the same three. It is switched off again below for the tests
        // that follow.
        SetManualPasses(true);
        IXAudio2* engine = NewEngine();
        ASSERT_EQ(engine->Initialize(), S_OK);
        IXAudio2MasteringVoice* master = nullptr;
        ASSERT_EQ(engine->CreateMasteringVoice(&master, 2, 48000), S_OK);
        IXAudio2SourceVoice* voice = nullptr;
        const WAVEFORMATEX format = Pcm16Format(1);
        ASSERT_EQ(engine->CreateSourceVoice(&voice, &format), S_OK);
        const std::vector<std::int16_t> tone = Tone(1000, 0.5f);
        // The size is in bytes: 1000 mono samples of 2 bytes each.
        const XAUDIO2_BUFFER buffer = BufferOver(tone.data(), 2000);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        ASSERT_EQ(voice->Start(), S_OK);
        ASSERT_EQ(RunPasses(engine, 3), S_OK);
        captured = TakeOutput(engine);
        // The file is read after this release, when the engine has finished writing it. The output
        // had to be taken beforehand, while the engine still existed.
        engine->Release();
        SetManualPasses(false);
    }
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep the compiler from reading this line as
    // the declaration of a function.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failed one leaves no file behind.
    std::filesystem::remove(path);
    // The header takes 46 bytes: 12 for RIFF, its size and WAVE, 8 + 18 for the format chunk, and
    // 8 for the name and size of the data chunk. Each sample after it is a 4-byte float.
    ASSERT_EQ(bytes.size(), 46 + captured.size() * 4);
    // Copies the bytes because offsets such as 42 are not aligned for a 32-bit read.
    auto u32 = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u32(20), 0x00020003u);  // float, 2 channels
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(std::string(bytes.data() + 38, 4), "data");
    EXPECT_EQ(u32(42), captured.size() * 4);
    EXPECT_EQ(std::memcmp(bytes.data() + 46, captured.data(), captured.size() * 4), 0);
    // Two silent outputs would pass the comparison above, so this asks for sound: index 2 is the
    // first channel of the second frame.
    EXPECT_NE(captured[2], 0.0f);
}

using EngineCallbackTest = CAudioTest;

TEST_F(EngineCallbackTest, PassCallbacksComeOncePerPassAndCriticalErrorsAtTheNextPass) {
    CPassCounter counter;
    ASSERT_EQ(engine->RegisterForCallbacks(&counter), S_OK);
    // Registering the same object again succeeds but adds no second set of calls: two passes give
    // four events, not eight.
    ASSERT_EQ(engine->RegisterForCallbacks(&counter), S_OK);
    EXPECT_EQ(engine->RegisterForCallbacks(nullptr), E_INVALIDARG);
    Run(2);
    RaiseCriticalError(engine, static_cast<HRESULT>(0x88960004u));
    // Raising the error calls nothing by itself. It waits for the next pass and is delivered ahead
    // of that pass's "start".
    EXPECT_EQ(counter.events.size(), 4u);
    Run(1);
    engine->UnregisterForCallbacks(&counter);
    // This pass comes after the counter was taken off and must add nothing to the list.
    Run(1);
    EXPECT_EQ(counter.events,
              (std::vector<std::string>{"start", "end", "start", "end", "error:2291531780", "start", "end"}));
    // In this fixture the passes run on the thread that calls Run, which is why the events can be
    // read here without the lock.
    EXPECT_EQ(counter.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(EngineCallbackTest, ReleaseDestroysTheVoicesStillAlive) {
    IXAudio2SubmixVoice* submix = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 2, 48000, 0, 3), S_OK);
    XAUDIO2_SEND_DESCRIPTOR send{0, submix};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(2), nullptr, &sends);
    const std::vector<float> dc(2 * kPassFrames, 0.5f);
    const XAUDIO2_BUFFER buffer = BufferOver(dc.data(), static_cast<UINT32>(dc.size() * 4));
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    Run(1);
    // Reading the number also resets it, so this call throws away what earlier releases left.
    TakeVoicesLeftAtRelease();
    engine->Release();
    // The fixture must not be left holding an engine that is already released.
    engine = nullptr;
    // The source voice, the submix voice and the fixture's mastering voice.
    EXPECT_EQ(TakeVoicesLeftAtRelease(), 3u);
}

TEST_F(EngineCallbackTest, AGraphTornDownBeforeReleaseLeavesNoVoice) {
    IXAudio2SubmixVoice* submix = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 2, 48000), S_OK);
    submix->DestroyVoice();
    // The fixture's mastering voice counts as well, so it has to go for the number to be 0. The
    // submix voice that fed it goes first.
    master->DestroyVoice();
    TakeVoicesLeftAtRelease();
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(TakeVoicesLeftAtRelease(), 0u);
}

// Each kind of creation fails once with the error asked for, and creates nothing.
TEST_F(EngineCallbackTest, InjectedCreationFailuresHitTheNextCreationOfTheirKindOnly) {
    constexpr HRESULT kError = static_cast<HRESULT>(0x88960002u);
    const WAVEFORMATEX format = FloatFormat(1);
    struct SCase {
        ECreation kind;
        const char* what;
        // A plain function pointer, which a lambda converts to as long as it captures nothing; the
        // engine and the format therefore come in as arguments.
        HRESULT (*create)(IXAudio2* engine, const WAVEFORMATEX& format);
    };
    const SCase cases[] = {
        {ECreation::Engine, "engine",
         [](IXAudio2*, const WAVEFORMATEX&) {
             IXAudio2* made = nullptr;
             const HRESULT hr = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                                 reinterpret_cast<void**>(&made));
             // Each case gives back what it made, so the second, successful call leaves nothing
             // behind; after a failure the pointer is still null and this is skipped.
             if (made != nullptr) made->Release();
             return hr;
         }},
        {ECreation::SubmixVoice, "submix",
         [](IXAudio2* e, const WAVEFORMATEX&) {
             IXAudio2SubmixVoice* voice = nullptr;
             const HRESULT hr = e->CreateSubmixVoice(&voice, 2, 48000);
             if (voice != nullptr) voice->DestroyVoice();
             return hr;
         }},
        {ECreation::SourceVoice, "source",
         [](IXAudio2* e, const WAVEFORMATEX& f) {
             IXAudio2SourceVoice* voice = nullptr;
             const HRESULT hr = e->CreateSourceVoice(&voice, &f);
             if (voice != nullptr) voice->DestroyVoice();
             return hr;
         }},
        {ECreation::Effect, "reverb",
         [](IXAudio2*, const WAVEFORMATEX&) {
             win32::IUnknown* made = nullptr;
             const HRESULT hr = CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                 reinterpret_cast<void**>(&made));
             if (made != nullptr) made->Release();
             return hr;
         }},
    };
    for (const SCase& c : cases) {
        // The class id names the effect that the reverb case creates.
        FailNextCreation(c.kind, kError, CLSID_AudioReverb);
        EXPECT_EQ(c.create(engine, format), kError) << c.what;
        // The same call again succeeds: the failure was used up by the first one.
        EXPECT_EQ(c.create(engine, format), S_OK) << c.what;
    }
    // The mastering voice: one at a time, so the fixture's goes first.
    master->DestroyVoice();
    FailNextCreation(ECreation::MasteringVoice, kError);
    // Uses the fixture's own pointer, which still holds the destroyed voice: null afterwards
    // proves the failed call wrote it, and the next call gives the fixture a live mastering voice
    // again.
    EXPECT_EQ(engine->CreateMasteringVoice(&master, 2, 48000), kError);
    EXPECT_EQ(master, nullptr);
    EXPECT_EQ(engine->CreateMasteringVoice(&master, 2, 48000), S_OK);
    // A failure asked for and withdrawn never happens.
    FailNextCreation(ECreation::SubmixVoice, kError);
    // S_OK as the error withdraws the failure asked for in the line above. cases[1], used next, is
    // the submix voice.
    FailNextCreation(ECreation::SubmixVoice, S_OK);
    EXPECT_EQ(cases[1].create(engine, format), S_OK);
}

}  // namespace
}  // namespace xaudio2::test
