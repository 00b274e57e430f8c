/*
 * Keeps one static sound object behind static methods. Create brings up the device, then music,
 * effects and voices in that order, and undoes what it made when a step fails; the initialised
 * flag it sets last lets Update and Shutdown act. Listener calls write the shared listener block
 * first and send it to the device core only when there is one. The split-view remap is computed
 * from that block, so it has to be set again after the listener moves.
 */
#include "game/sound/sound_system.h"

#include <cmath>
#include <memory>

#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "math/matrix_math.h"
#include "platform/d3d9/d3dx9_math.h"
#include "game/sound/voice_line_table.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"

namespace {

// A new device core with a limiter and an equaliser on its main submix, on the first output device in
// stereo, with two extra submixes.
constexpr zuno::SoundDeviceDesc kDeviceDesc = {nullptr, kPavoDeviceEqualizer | kPavoDeviceLimiter, 0, 2, 2,
                                               nullptr};
static_assert((kPavoDeviceEqualizer | kPavoDeviceLimiter) == 0x180000);

constexpr float kFocusDistance = 200.0f;
constexpr float kFocusFactor = 1.0f;
constexpr PavoDetectorSettings kDetectorSettings = {-18.0f, 0.1f, -100.0f, 0};
constexpr PavoDuckRecord kMasterEffectDefaults = {0.33333334f, -24.0f, 0.1f, 1.0f, 1.0f, 0.0f};

// At the origin and still, facing +z with +y up; Create sends these four parts only.
constexpr PavoListener kStartListener = {{0.0f, 0.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 1.0f, 0.0f},
                                         {0.0f, 1.0f, 0.0f, 0.0f},
                                         0.0f,
                                         0.0f,
                                         0.0f};
constexpr std::uint32_t kStartListenerParts =
    kPavoListenerPosition | kPavoListenerVelocity | kPavoListenerFront | kPavoListenerUp;
constexpr std::uint32_t kListenerParts = kStartListenerParts | kPavoListenerScale;
// Below it a vector part counts as 0.
constexpr float kTiny = 1.1920929e-05f;
constexpr float kListenerDistanceScale = 0.01f;

// Created by Create on "InitializeApp" before start-up hands over to the main thread, which alone uses it
// afterwards.
CSoundSystem g_soundSystem;
// Both results live outside the sound object, so ResetToStatic leaves them untouched.
bool g_deviceMissing = false;
const char* g_startFailure = nullptr;

}  // namespace

int CSoundSystem::Create() {
    CSoundSystem& system = g_soundSystem;
    if (system.initialised != 0) return 1;
    system.allocator = GetPool(4);
    system.device = zuno::CSoundDevice::Create(&kDeviceDesc, system.allocator);
    g_deviceMissing = system.device == nullptr;
    g_startFailure = nullptr;
    if (system.device == nullptr) {
        ReleasePool();
        return 0;
    }
    // What the core makes of these is its own affair; a refusal leaves its defaults, which still play.
    CPavoDeviceCore* core = system.device->GetDeviceCore();
    core->SetListenerFocus(kFocusDistance, kFocusFactor);
    core->SetDuckDetector(&kDetectorSettings);
    ApplyMasterEffectDefaults();

    // The flag carries the first failure down to the common cleanup. If the voices fail, they are
    // shut down first, then the effects, the music and the device; if the music fails, the other
    // two are not touched. A player whose own Init failed is shut down too, so each Shutdown has
    // to accept a partly finished Init.
    bool made = system.music.Init() != 0;
    if (!made) g_startFailure = "the music link file could not be loaded";
    if (made) {
        made = system.effects.Init() != 0;
        if (!made) g_startFailure = "the sound banks could not be loaded";
        if (made && system.voices.Init() == 0) {
            system.voices.Shutdown();
            g_startFailure = "the voice index could not be loaded";
            made = false;
        }
        if (!made) system.effects.Shutdown();
    }
    if (!made) {
        system.music.Shutdown();
        system.device->Release();
        system.device = nullptr;
        ReleasePool();
        return 0;
    }

    system.listener = kStartListener;
    core->SetListener(&system.listener, kStartListenerParts);
    system.initialised = 1;
    return 1;
}

void CSoundSystem::Update(float step) {
    CSoundSystem& system = g_soundSystem;
    if (system.initialised == 0) return;
    system.music.Update(step);
    system.effects.Update(step);
    system.voices.Update();
    // The players go first so that this frame's changes are in place for the device update; the
    // two status reads follow it.
    system.device->Update(0);
    system.music.RefreshStatus();
    system.voices.PollStatus();
}

void CSoundSystem::Shutdown() {
    CSoundSystem& system = g_soundSystem;
    if (system.initialised == 0) return;
    system.initialised = 0;
    system.music.Shutdown();
    system.effects.Shutdown();
    system.voices.Shutdown();
    // The last reference destroys the device: its core's graph, voices and device thread go with it.
    system.device->Release();
    system.device = nullptr;
    ReleasePool();
}

void CSoundSystem::SetListener(const float* position, const float* front, const float* up) {
    PavoListener& listener = g_soundSystem.listener;
    // Per call, not per second: the previous call's position is still in the block.
    listener.velocity = {position[0] - listener.position.x, position[1] - listener.position.y,
                         position[2] - listener.position.z, 0.0f};
    // Must follow the velocity line, which reads the old position: x going from 10 to 12 between
    // calls gives a velocity of 2.
    listener.position = {position[0], position[1], position[2], listener.position.w};
    // The vertical part is dropped without rescaling, so (0.6, 0.8, 0) becomes (0.6, 0, 0).
    // Looking straight up leaves nothing horizontal, and the next line then supplies z = 1.
    listener.front = {front[0], 0.0f, front[2], listener.front.w};
    if (std::fabs(listener.front.x) < kTiny && std::fabs(listener.front.z) < kTiny) listener.front.z = 1.0f;
    listener.up = {up[0], up[1], up[2], listener.up.w};
    // Only y is replaced: an up of (1, 0, 0) becomes (1, 1, 0).
    if (std::fabs(listener.up.y) < kTiny) listener.up.y = 1.0f;
    listener.distanceScale = kListenerDistanceScale;
    if (CPavoDeviceCore* core = GetDeviceCore()) core->SetListener(&listener, kListenerParts);
}

const PavoListener& CSoundSystem::GetListener() {
    return g_soundSystem.listener;
}

namespace {

// The casts rely on S_MATRIX44 sharing D3DXMATRIX's layout of 16 floats. The eye must differ from
// the target and up must not be parallel to the view, or the axes cannot be built.
zuno::S_MATRIX44 LookAt(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz) {
    const d3d9::D3DXVECTOR3 eye(ex, ey, ez);
    const d3d9::D3DXVECTOR3 target(tx, ty, tz);
    const d3d9::D3DXVECTOR3 up(ux, uy, uz);
    zuno::S_MATRIX44 out;
    d3d9::D3DXMatrixLookAtRH(reinterpret_cast<d3d9::D3DXMATRIX*>(&out), &eye, &target, &up);
    return out;
}

}  // namespace

void CSoundSystem::SetSplitViewTransform(const float* eye, const float* direction) {
    const PavoListener& l = g_soundSystem.listener;
    const zuno::S_MATRIX44 view = LookAt(eye[0], eye[1], eye[2], eye[0] + direction[0], eye[1] + direction[1],
                                         eye[2] + direction[2], 0.0f, 1.0f, 0.0f);
    const zuno::S_MATRIX44 listenerView =
        LookAt(l.position.x, l.position.y, l.position.z, l.position.x + l.front.x, l.position.y + l.front.y,
               l.position.z + l.front.z, l.up.x, l.up.y, l.up.z);
    zuno::S_MATRIX44 inverse = listenerView;
    InvertAffineMatrix(&inverse, &listenerView);
    // With row vectors the left matrix acts first: world to second view, then listener view back
    // to world. With the listener at the origin and the eye at (10, 0, 0), both facing +z with +y
    // up, the point (10, 0, 5) becomes (0, 0, 5).
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&g_soundSystem.splitViewRemap),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&view),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&inverse));
}

// The fourth float decides the translation: 1 moves a point by the matrix's last row, 0 only turns
// a direction. The separate result is needed because each column reads all four inputs.
void CSoundSystem::TransformForSplitView(float* point) {
    const zuno::S_MATRIX44& m = g_soundSystem.splitViewRemap;
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = point[0] * m.m[0][c] + point[1] * m.m[1][c] + point[2] * m.m[2][c] + point[3] * m.m[3][c];
    for (int c = 0; c < 4; ++c) point[c] = out[c];
}

const zuno::S_MATRIX44& CSoundSystem::GetSplitViewTransform() {
    return g_soundSystem.splitViewRemap;
}

CPavoDeviceCore* CSoundSystem::GetDeviceCore() {
    zuno::CSoundDevice* device = g_soundSystem.device;
    return device != nullptr ? device->GetDeviceCore() : nullptr;
}

zuno::IMemoryAllocator* CSoundSystem::GetAllocator() {
    return g_soundSystem.allocator;
}

CBgmPlayer& CSoundSystem::GetBgmPlayer() {
    return g_soundSystem.music;
}

CVoiceStreamPlayer& CSoundSystem::GetVoiceStreamPlayer() {
    return g_soundSystem.voices;
}

void CSoundSystem::ApplyMasterEffectDefaults() {
    if (CPavoDeviceCore* core = GetDeviceCore()) core->SetSubmixDuck(0, &kMasterEffectDefaults);
}

// Nothing is freed here, so whatever uses the allocator must be gone first; Create and Shutdown
// call this once no device is left.
void CSoundSystem::ReleasePool() {
    zuno::CGlobalLock lock;
    g_soundSystem.allocator = nullptr;
}

// Rebuilds in place, so references from the getters keep their address. The device pointer simply
// becomes null, so Shutdown has to come first for the device to be released.
void CSoundSystem::ResetToStatic() {
    std::destroy_at(&g_soundSystem);
    std::construct_at(&g_soundSystem);
}

CSeManager& GetSeManager() {
    return g_soundSystem.effects;
}

bool IsSoundDeviceMissing() {
    return g_deviceMissing;
}

const char* GetSoundStartFailure() {
    return g_startFailure != nullptr ? g_startFailure : "the sound system could not be started";
}
