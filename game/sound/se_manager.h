// The game's front end to sound effects: the library's sound-effect manager with its 64 bank slots, the
// request pool every play call draws from, the per-bank volumes that the two volume options drive, and the
// stage's ambient sound set. Play calls are codes of bank x 128 + id, or (bank, id) pairs.
#pragma once

#include <cstdint>

#include "game/sound/se_request.h"

namespace zuno {
class CSoundEffectManager;
class CSoundBankHeaderData;
class CSoundBankData;
class IMemoryAllocator;
}  // namespace zuno
class CAmbientSoundZone;
class CVoiceLineTable;

// What a bank slot holds and the settings it is registered with.
struct SSeBankSlot {
    std::int32_t firstSetting = 0;   // 0..100
    std::int32_t secondSetting = 0;  // at most the library's per-bank maximum
    float volume = 1.0f;             // 0..1
    std::int32_t loaded = 0;         // 1 while the bank is registered in the library
    std::int32_t tag = -1;           // which content the slot holds; -1 none
};

class CSeManager {
public:
    static constexpr int kBankCount = 64;
    static constexpr int kStageBank = 5;
    static constexpr int kSecondStageBank = 6;
    // Bank 7 follows the menus and event scenes; the background sound sets load into it too.
    static constexpr int kSoundSetBank = 7;
    static constexpr int kFirstVoiceBank = 9;
    static constexpr int kStageCount = 32;
    static constexpr std::int32_t kNoStage = 32;
    static constexpr std::int32_t kNoBank7Kind = 999;
    static constexpr std::int32_t kFixedSetTag = 69;
    // Tags from here on are the characters' voice banks.
    static constexpr std::int32_t kFirstVoiceTag = 164;
    static constexpr std::uint32_t kRestrictedTableFile = 2534;
    static constexpr std::uint32_t kFirstAmbientFile = 3506;
    // The fade with which the ambient set stops when it is unloaded or a battle ends.
    static constexpr std::int32_t kAmbientStopFadeMs = 500;

    CSeManager() = default;
    CSeManager(const CSeManager&) = delete;
    CSeManager& operator=(const CSeManager&) = delete;

    // A plain play of (bank 0..63, id 0..127), auto-release in bit 0; null when nothing plays. The library
    // instance starts in the next update.
    CSeRequest* PlaySe(std::int32_t bank, std::int32_t id, std::int32_t autoRelease);
    // A positional play at position (3 floats).
    CSeRequest* PlaySeAt(std::int32_t bank, std::int32_t id, const float* position, std::int32_t autoRelease);
    // Code = bank x 128 + id; these release the request themselves.
    CSeRequest* PlaySeByCode(std::uint32_t code);
    CSeRequest* PlaySeByCodeEx(std::uint32_t code, std::int32_t unused);
    CSeRequest* PlaySeByCodeAt(std::uint32_t code, const float* position, std::int32_t unused);

    // Reads a bank's data and header files and registers the pair in the slot; 0 on a failed read, a bad
    // header or a refused registration, the slot then not loaded. A null object allocator takes the sound
    // device's, a null file allocator the file read manager's default pool.
    int LoadBank(std::int32_t slot, std::int32_t tag, std::uint32_t dataFile, std::uint32_t headerFile,
                 zuno::IMemoryAllocator* objectAllocator, zuno::IMemoryAllocator* fileAllocator);
    // The same for a character's voices, keeping only the cues j whose selection[j] is above 0 (128 bytes),
    // with their sample data packed.
    int LoadVoiceBank(std::int32_t slot, std::int32_t tag, std::uint32_t dataFile, std::uint32_t headerFile,
                      const std::uint8_t* selection, zuno::IMemoryAllocator* objectAllocator,
                      zuno::IMemoryAllocator* fileAllocator);
    // 1 when the library registered the pair (it holds uses of its own) and took the slot's settings.
    int RegisterBank(std::int32_t slot, zuno::CSoundBankHeaderData* header, zuno::CSoundBankData* data);
    void UnloadBank(std::int32_t slot);
    // Banks 5 and 6 of stage 0..31 (another index loads nothing and answers 1); 0 when either bank is still
    // loaded or fails.
    int LoadStageBanks(std::int32_t stage, std::int32_t unused = 0);
    // Bank 7's two fixed sets.
    int LoadFixedBank7A(zuno::IMemoryAllocator* objectAllocator, zuno::IMemoryAllocator* fileAllocator);
    int LoadFixedBank7B(zuno::IMemoryAllocator* objectAllocator, zuno::IMemoryAllocator* fileAllocator);
    // Stops every request and unloads every bank.
    void UnloadAll();
    // At a battle's end: stops every request and unloads all banks but the common 0..3.
    void UnloadBattleBanks();

    // priority(A) - priority(B): positive when cue A outranks cue B; -1 when slot A has no header, 1 when
    // slot B has none.
    int CompareCuePriority(std::int32_t slotA, std::int32_t cueA, std::int32_t slotB, std::int32_t cueB);
    bool IsCueLooping(std::int32_t bank, std::int32_t cue);
    bool HasCue(std::int32_t bank, std::int32_t cue);

    // Sends the options' volumes to the banks once either changed: 0..8 effects, 9..63 voices.
    void ApplyVolumeOptions();
    void RestoreBankVolumes();
    // Silences banks 1..8, keeping bank 0 and the voices.
    void MuteEffectBanks();

    // The ambient sound set of stage 0..31 (another index loads nothing and answers 1); 0 when its file
    // cannot be read or parsed. A set that cannot be made leaves the stage without ambient sound.
    int LoadAmbientSet(std::int32_t stage);
    void UnloadAmbientSet();
    // Fades the set out over fadeMs; it stays until the next LoadAmbientSet or shutdown.
    void StopAmbient(std::int32_t fadeMs);
    // Once per battle frame: starts the set when the countdown runs out.
    void TickAmbientStart();

    // Makes the library's manager, sets the bank settings and loads the common banks 0..3 and the
    // restricted table; 0 when the manager or a common bank cannot be had. Runs on "InitializeApp".
    int Init();
    void Shutdown();
    // Step in nominal frames.
    void Update(float step);

    zuno::CSoundEffectManager* GetEffectManager() const { return effectManager; }
    CSeRequestPool& GetRequestPool() { return requests; }
    CAmbientSoundZone* GetAmbientSet() const { return ambientSet; }
    const SSeBankSlot& GetBankSlot(std::int32_t slot) const { return banks[slot]; }
    // Null before Init and after Shutdown.
    CVoiceLineTable* GetVoiceLineTable() const { return voiceLines; }
    // Null until its read completed, and after a failed one.
    const std::uint8_t* GetRestrictedTable() const { return restrictedTable; }

private:
    // The bank is loaded and restricted mode lets the sound play.
    bool MayPlay(std::int32_t bank, std::int32_t id) const;
    // Sets the request's bank flag for banks 1 and 2 and clears it for the others.
    static CSeRequest* Marked(CSeRequest* request, std::int32_t bank);
    void SendBankSettings(std::int32_t slot);
    void SetBankVolume(std::int32_t slot, float volume);
    // Unloads banks from first on, as UnloadAll and UnloadBattleBanks share it.
    void UnloadFrom(std::int32_t first);
    void FreeRestrictedTable();
    void FreeVoiceLines();
    // The header payload of a loaded slot, or null.
    const std::uint8_t* BankHeader(std::int32_t slot, std::uint32_t* size);

    zuno::CSoundEffectManager* effectManager = nullptr;
    CSeRequestPool requests;
    CAmbientSoundZone* ambientSet = nullptr;
    SSeBankSlot banks[kBankCount];
    std::uint8_t* restrictedTable = nullptr;
    zuno::IMemoryAllocator* restrictedAllocator = nullptr;
    CVoiceLineTable* voiceLines = nullptr;
    zuno::IMemoryAllocator* voiceLinesAllocator = nullptr;

public:
    // Written by the scene states: while 0 the ambient set is not updated.
    std::int32_t ambientEnabled = 1;
    std::int32_t ambientStartCountdown = 0;  // updates
    std::int32_t ambientFadeIn = 0;          // ms
    // Bit 0 switches the request pool's repeat filter off.
    std::int32_t filterOff = 0;
    // While non-zero only bank 0 sounds that the restricted table allows may play.
    std::int32_t restrictedMode = 0;
    // Written by the options (level / 15) with their changed flags set to 1.
    float effectVolumeOption = 1.0f;
    float voiceVolumeOption = 1.0f;
    std::int32_t effectVolumeChanged = 0;
    std::int32_t voiceVolumeChanged = 0;
    std::int32_t stageBankIndex = kNoStage;
    std::int32_t bank7Kind = kNoBank7Kind;
};

// The manager of the game's one sound system.
CSeManager& GetSeManager();
