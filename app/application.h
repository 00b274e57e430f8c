// The one application object: the run (start-up on a loader thread while black frames are presented, the
// frame loop of update, render and present, and the ordered shutdown), the frame timing with its 60 and 30
// frames per second modes, the hand-over of scene state transitions, and the game's random generator.
// Part files: app/application.cpp (the state, timing, present and random generator) and, in the composition
// root, spine/application_run.cpp (the run: Run, InitializeApp, InitializeGame, the transitions, Update,
// Render and Shutdown).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CNamedThread;
class CThread;
namespace zuno {
class CDX9CriticalSection;
class CDX9GraphicsDevice;
}  // namespace zuno

// Drawn in the first 2D pass of a loading frame.
using LoadingDrawRoutine = void (*)();

// The application's own trace of its life: each start-up and shutdown step it runs, in order, by the name
// of the step's call (a string that lives for the whole run), with a number where the step has one (a
// layer, a slot, the scene state a transition shows) and the thread that ran it. It keeps the last
// kCapacity steps; the run writes them to the call log at its end. Steps never overlap: the main thread
// waits while the loader and the state initialisation threads run theirs.
class CLifecycleTrace {
public:
    static constexpr std::uint32_t kCapacity = 128;
    static constexpr std::int32_t kNoValue = -1;

    struct SStep {
        const char* name;
        std::int32_t value;
        std::uint32_t threadId;
    };

    void Append(const char* name, std::int32_t value = kNoValue);
    // Forgets every step; only while nothing appends.
    void Clear() { appended.store(0, std::memory_order_relaxed); }
    // The steps kept, oldest first: indexes 0 to GetCount() - 1.
    std::uint32_t GetCount() const;
    const SStep& GetStep(std::uint32_t index) const;

private:
    SStep steps[kCapacity] = {};
    std::atomic<std::uint32_t> appended{0};
};

class CApplication {
public:
    static constexpr std::int32_t kFrameRate60 = 1;
    static constexpr std::int32_t kFrameRate30 = 2;
    static constexpr std::uint8_t kLanguageUnread = 7;
    // pendingMultiSample when no anti-aliasing level waits for the next present.
    static constexpr std::int32_t kNoPendingMultiSample = 2;
    // A measured step this close to the nominal one is taken as exactly one nominal frame.
    static constexpr float kSnapTolerance = 0.0011920929f;

    // The whole life of the game: exitCode, or 1 when the frame lock or the start-up fails.
    int Run();
    // Carves the pools, starts the pacing thread and the platform client, and creates every process-wide
    // system on the thread "InitializeApp" while black frames are presented; 1 when all exist. On failure
    // tells the player when there is no sound device, shuts down what exists and answers 0.
    int InitializeApp();
    // The game-level objects that the boot state asks for, on the state's initialisation thread; 1 on
    // success.
    int InitializeGame();
    // Applies the pending transition and enters the new state, drawing loading frames while a threaded
    // entry runs; a reset latched meanwhile clears the stack when the new state allows it.
    void ApplyStateTransition();
    // One frame while a state enters on its own thread: the loading draw, sound, and a present once the
    // loading indicator is idle.
    void LoadingFrame();
    void MeasureFrame();
    void Update();
    // Under the frame lock; the loading routine is drawn in the first 2D pass.
    void Render(LoadingDrawRoutine loading, bool drawStates);
    void Present();
    void SetFrameRate60();
    void SetFrameRate30();
    // Releases every system in the fixed order; each missing one is skipped.
    void Shutdown();
    // Ends the game: quit, exit code 1 and the reset request together. Any thread may call it.
    void RequestQuit();
    // Why the run ends, in a few words, for the line the run prints at its end; the first reason noted
    // wins. Any thread may call it.
    void NoteEndReason(const std::string& reason);
    // Empty while none was noted.
    std::string GetEndReason() const;
    // A start-up step failed: notes "start-up failed: " and what, marks the start-up failed and ends the
    // game. Any thread may call it.
    void FailStartup(const std::string& what);
    // The step in nominal frames: 1.0 per frame at 60 frames per second, 2.0 at 30.
    float GetStepFrames() const;
    // The render-target format mode: the anti-aliasing level of the device's render targets (0 none, 1 two
    // samples, 2 four; 0 while a full-screen movie plays). Setting it goes to the device at once; a level the
    // adapter refuses leaves the device as it was. Read back from the device, or the kept value without one.
    void SetRenderTargetFormatMode(std::int32_t mode);
    std::int32_t GetRenderTargetFormatMode() const;

    std::uint32_t clearColour = 0;
    std::uint64_t lastTime = 0;
    float stepSeconds = 0.0f;
    // The last raw measurement in seconds, clamped to 0..1.
    float measuredFraction = 0.0f;
    float timeScale = 1.0f;
    // The words below marked atomic are shared with the loader, state initialisation and file threads.
    std::atomic<std::int32_t> exitCode{0};
    std::atomic<std::int32_t> quit{0};
    // Latched request to clear the scene state stack; loading frames raise it while another thread enters a
    // state.
    std::atomic<std::int32_t> resetRequest{0};
    // A reset request kept across a pop, moved into resetRequest at the next state transition.
    std::atomic<std::int32_t> deferredResetRequest{0};
    // 1: the present step polls the pads and the keyboard. On from the start: nothing turns it on later, and
    // a game that never polled could not be played.
    std::int32_t pollPads = 1;
    // 1: the present step advances the random generator.
    std::int32_t stepRandom = 1;
    // 0 while the loader runs, 1 when it succeeded, 2 when it failed.
    std::atomic<std::int32_t> initResult{0};
    // The thread that runs the frame loop; EndLoadingScreen defers its work on any other.
    std::uint32_t mainThreadId = 0;
    CThread* pacer = nullptr;
    std::int32_t frameRateMode = kFrameRate60;
    std::int32_t appliedRefreshMode = kFrameRate60;
    std::uint32_t frameCount = 0;
    // 1 once a full-screen movie ran to its end.
    std::int32_t movieCompleted = 0;
    std::int32_t renderTargetFormatMode = 0;
    // The anti-aliasing level (a multisample index) that the next present applies.
    std::int32_t pendingMultiSample = kNoPendingMultiSample;
    // 0 English (and any other), 2 French, 3 Italian, 4 German, 5 Spanish.
    std::uint8_t language = kLanguageUnread;
    LoadingDrawRoutine loadingDraw = nullptr;
    // Held for the whole render step; other threads take it to touch render data.
    zuno::CDX9CriticalSection* frameLock = nullptr;
    // The run ended because it could not start: the frame lock, InitializeApp or the game-level
    // initialisation of the boot state failed.
    std::atomic<bool> startupFailed{false};
    CLifecycleTrace lifecycle;

    // The pause menu's two words: the game counts as paused while the pause flag is set and the resume flag
    // (which lets single frames through) is clear.
    std::int32_t pauseFlag = 0;
    std::int32_t resumeFlag = 0;
    bool IsPaused() const { return pauseFlag != 0 && resumeFlag == 0; }

private:
    static constexpr std::size_t kEndReasonBytes = 320;

    void Prepare();
    static std::uint32_t LoaderRoutine(CNamedThread* thread, void* self);
    static void LoadingFrameRoutine(void* self);
    int LoadSystems();
    void ShutdownGame();
    // The reset of the scene stack: pending reads are aborted and the stack is cleared.
    void ClearSceneStack();
    // Notes a start-up failure reason and answers 0, for the start-up steps' failure returns.
    int NoteStartupFailure(const std::string& what);

    // 0 none, 1 being written, 2 written: the first caller claims the text.
    std::atomic<std::int32_t> endReasonState{0};
    char endReason[kEndReasonBytes] = {};
};

CApplication& GetApplication();

// The adapter takes render targets of the engine format with the multisample index (0 none, 1 two
// samples, 2 four samples); mode is the sRGB-write flag of the format check. False without a device.
bool IsMultiSampleSupported(std::uint32_t format, std::uint32_t level, std::uint8_t mode);
// Gives the device's render targets the multisample index, unless they have it already or the adapter
// does not take it for the back-buffer format.
void SetMultiSampleLevel(zuno::CDX9GraphicsDevice* device, std::int32_t level);
// Back to the start values, for a new run in the same process.
void ResetApplication();

// Raised by whatever must reset the game (the quit paths among them); every frame and loading frame ORs it
// into the application's latched request.
inline std::atomic<std::int32_t> GlobalResetRequest{0};

// The game's one linear congruential generator (x = x * 1103515245 + 12345). Loader threads draw from it
// too, so the state is one atomic word; on one thread the sequence is that of a plain word.
inline constexpr std::uint32_t kRandomStart = 12345;
inline std::atomic<std::uint32_t> RandomState{kRandomStart};
// 0 for n below 2 without stepping the generator; else steps it and answers (state >> 16) mod n.
std::int32_t RandomBelow(std::int32_t n);
// Steps the generator once; answers the new state, for callers that draw their own way from it.
std::uint32_t StepRandom();
// The state becomes the low 32 bits of the engine timer.
void SeedRandom();

// 1 to 4 for French, Italian, German and Spanish; 0 otherwise.
int GetLanguageIndex();
// The value for the current language, in the order English (and any other), French, Italian, German,
// Spanish.
template <class T>
T SelectByLanguage(T english, T french, T italian, T german, T spanish) {
    switch (GetLanguageIndex()) {
        case 1:
            return french;
        case 2:
            return italian;
        case 3:
            return german;
        case 4:
            return spanish;
        default:
            return english;
    }
}
// Starts the platform client, reads its interface language and shuts it down again: 2 French,
// 3 Italian, 4 German, 5 Spanish, 0 for anything else or when the client does not run.
std::uint8_t ReadPlatformLanguage();
