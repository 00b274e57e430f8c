// The character preview: a 3D model of the selected character in the selected costume on menu screens. The
// model loads on the background reader, becomes a unit of the menu's battle manager framed by a focus camera,
// and is swapped when the selection changes, the previous load always finished or cancelled first. The
// owning screen updates it once per frame and sets the wanted pair; while it is busy it can draw a loading
// sign. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/scene/scene.h"

class CUnit;
namespace zuno {
class IMemoryAllocator;
}

// A character (entry row; 255 none) in a costume (variant slot).
struct SCharacterPair {
    std::int32_t character;
    std::int32_t costume;
};

// Equal when the first names a character and both characters and costumes match.
bool CharacterPairEquals(const SCharacterPair& a, const SCharacterPair& b);

// What the background jobs load a preview model with.
struct SPreviewLoadRecord {
    std::int32_t modelId;
    std::int32_t variant;
    std::int32_t baseId;
    std::int32_t costume;
    std::int32_t furtherId;
};
// From the parameter database's entry row and its costume slot; all zero without a database or for a pair
// outside its tables.
SPreviewLoadRecord GetPreviewLoadRecord(const SCharacterPair& pair);

class CCharacterPreview {
public:
    static constexpr std::int32_t kNoCharacter = 255;
    static constexpr std::uint32_t kLoadJobKind = 22;
    static constexpr std::uint32_t kUnloadJobKind = 23;
    static constexpr std::int32_t kLoadParts = 5;
    // Frames of the show delay, the unload delay and the removal wait.
    static constexpr std::int32_t kDelayFrames = 10;

    enum EState : std::int32_t {
        kIdle = 0,
        kRelease = 1,
        kWaitRemoval = 2,
        kUnloading = 3,
        kLoad = 4,
        kLoading = 5,
        kCancelling = 6,
        kSettling = 7,
        kShown = 8,
        kHiding = 9,
        kFailed = 10,
    };

    // Draws what lies behind the model (the menu backdrop), run by the scene pass before the model.
    using DrawCallback = void (*)();

    // Runs the preview's draw callback, then brings the device back from the 2D state that menu drawing
    // leaves before the scene draws the model.
    class CRenderCallback final : public zuno::ISceneCoordinator {
    public:
        explicit CRenderCallback(const CCharacterPreview& preview) : preview(preview) {}
        void Execute(zuno::CScene* scene) override;

    private:
        const CCharacterPreview& preview;
    };

    CCharacterPreview() = default;
    // Takes its pass off the scene lists.
    ~CCharacterPreview();
    // The render callback refers to its own preview.
    CCharacterPreview(const CCharacterPreview&) = delete;
    CCharacterPreview& operator=(const CCharacterPreview&) = delete;

    // Stores the value, back to state 0 with nothing requested or shown and the default framing; registers
    // the render callback with the scene render settings when they exist.
    void Reset(std::int32_t value);
    // Nothing for the pair already requested; an unset costume slot asks for costume 0.
    void SetRequest(std::int32_t character, std::int32_t costume);
    // 1 in state 0 with the background reader idle and nothing queued (a deferring reader is drained).
    std::int32_t IsIdle();
    // One step of the state machine, then the background reader's kick, whose result it answers.
    std::int32_t Update();
    // The loading sign while a load is wanted or the hold flag is set.
    void DrawLoadingSign() const;

    std::int32_t ownerValue = 0;
    std::int32_t state = kIdle;
    SCharacterPair shown = {kNoCharacter, 0};
    SCharacterPair requested = {kNoCharacter, 0};
    std::int32_t showDelay = 0;
    std::int32_t unloadDelay = 0;
    std::int32_t removalWait = 0;
    // -1: the default place.
    std::int32_t signX = -1;
    std::int32_t signY = -1;
    // What SetModelDisplay gets while the model is shown.
    std::int32_t displayMode = 0;
    CRenderCallback renderCallback{*this};
    DrawCallback drawCallback = nullptr;
    // The player whose pad turns the model.
    std::int32_t turningPlayer = 0;
    zuno::S_VECTOR4 eyeOffset = {};
    zuno::S_VECTOR4 targetOffset = {};
    zuno::S_VECTOR4 unitPosition = {};
    zuno::S_VECTOR4 unitFacing = {};
    zuno::S_VECTOR4 extraTargetOffset = {};
    CUnit* unit = nullptr;
    // While set no load starts, a shown model goes and the loading sign is drawn.
    std::int32_t hold = 0;

private:
    // Takes a unit from the battle manager's unit manager and sets it up hidden; 0 when none is free.
    int CreateUnit();
    void FocusCamera();
    // Whether the background reader has finished everything (a deferring one is drained).
    static bool IsReaderIdle();
    // The stage frame step that lets the model settle.
    static void RunStageStep();
    void Step();
};

// The preview the menu screens share and the pool it goes back to; none until the menu package makes one.
CCharacterPreview* GetCurrentCharacterPreview();
// 1 while the collection's backdrop picture is drawn and the character preview is not updated; the
// collection screens that show the preview clear it.
inline std::int32_t CollectionBackdropShown = 0;
zuno::IMemoryAllocator* GetCurrentCharacterPreviewOwner();
void SetCurrentCharacterPreview(CCharacterPreview* preview, zuno::IMemoryAllocator* owner);

// The loading sign at design (x, y): the caption, then a dot more every half second, up to three.
void DrawPreviewLoadingSign(std::int32_t x, std::int32_t y);
