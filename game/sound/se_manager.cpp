/*
 * Play calls become pooled requests, and sound data from the archive fills the library's bank
 * slots. A play call is checked against the loaded banks and the restricted table, then against
 * the pool's repeat filter, and then takes a request that a later Update starts. A bank load reads
 * a data file and a header file, makes an object of each and registers the pair together with the
 * slot's volume and settings. Init has to run first, because it makes the effect manager whose
 * player the requests use. Shutdown goes the other way: requests, banks, tables and ambient set
 * are let go before that manager.
 */
#include "game/sound/se_manager.h"

#include <cstring>
#include <memory>
#include <new>

#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/ambient/ambient_sound_zone.h"
#include "game/sound/ambient_set_data.h"
#include "game/sound/music/bank_cue_table.h"
#include "game/sound/restricted_table_format.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_table.h"
#include "platform/win32/win32_sync.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_bank_file_format.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_effect_manager.h"
#include "sound/se/pavo_se_manager.h"
#include "sound/se/pavo_se_player.h"

namespace {

// Index given to GetPool. The ambient set, the voice line table and the restricted table all take
// their memory from this pool.
constexpr int kSoundPool = 4;
constexpr int kCommonBankCount = 4;
constexpr int kCueIds = 128;

// The library manager's counts: banks, slots per bank, voices, 2D and 3D request slots.
constexpr SePlayerParams kPlayerCounts = {0, 64, 1, 128, 60, 179};

struct SBankFiles {
    std::uint32_t data;
    std::uint32_t header;
};
// The index is the bank slot, and Init also uses it as the tag. Bank 0 reads files 2541 and 2542
// although they are the highest numbers, so the order of the entries matters.
constexpr SBankFiles kCommonBanks[kCommonBankCount] = {
    {2541, 2542}, {2535, 2536}, {2537, 2538}, {2539, 2540}};
constexpr SBankFiles kFixedSetA = {17398, 17399};
constexpr SBankFiles kFixedSetB = {17400, 17401};
// Both fixed sets load under the same tag, so these values, kept in bank7Kind, tell which of the
// two was loaded.
constexpr std::int32_t kFixedSetAKind = 94;
constexpr std::int32_t kFixedSetBKind = 95;
// Each stage has a data file followed by its header file. 32 stages fill 3378 to 3441 for the
// first bank and 3442 to 3505 for the second, so the ranges meet without overlap.
constexpr std::uint32_t kFirstStageBankFile = 3378;
constexpr std::uint32_t kFirstSecondStageBankFile = 3442;
// Stages 0 to 31 give tags 5 to 36 for the first bank and 37 to 68 for the second, just below
// kFixedSetTag at 69.
constexpr std::int32_t kStageTagBase = 5;
constexpr std::int32_t kSecondStageTagBase = 37;

constexpr float kListenerOrigin[3] = {0.0f, 0.0f, 0.0f};
constexpr float kListenerFront[3] = {0.0f, 0.0f, 1.0f};
constexpr float kListenerUp[3] = {0.0f, 1.0f, 0.0f};

// The result is still null when the caller gave no allocator and there is no file manager, so
// loaders test it before they read.
zuno::IMemoryAllocator* FileAllocatorOr(zuno::IMemoryAllocator* allocator) {
    if (allocator != nullptr) return allocator;
    const CFileReadManager* files = GetFileReadManager();
    return files != nullptr ? files->GetDefaultAllocator() : nullptr;
}

// The second setting each slot is registered with: the common banks and the voices 18, the stage's first
// bank 32, the rest 16.
std::int32_t SecondSettingOf(std::int32_t slot) {
    // Slot 3 is loaded together with the common banks in Init but takes 16 here; 18 goes to slots
    // 0 to 2 and to 9 and up.
    if (slot <= 2 || slot >= CSeManager::kFirstVoiceBank) return 18;
    return slot == CSeManager::kStageBank ? 32 : 16;
}

// A whole bank file read into the file allocator and made into its object; null on any failure. The
// buffer is freed either way: the object keeps its own copy.
template <class TObject>
TObject* LoadBankObject(std::uint32_t fileId, zuno::IMemoryAllocator* objectAllocator,
                        zuno::IMemoryAllocator* fileAllocator,
                        TObject* (zuno::CSoundDevice::*create)(zuno::IInputStream*,
                                                               zuno::IMemoryAllocator*)) {
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    if (device == nullptr || fileAllocator == nullptr) return nullptr;
    std::uint32_t size = 0;
    void* buffer = LoadFileById(fileId, fileAllocator, &size);
    if (buffer == nullptr) return nullptr;
    zuno::CByteArrayInputStream stream;
    stream.SetData(buffer, size);
    // The member pointer picks CreateBankData or CreateBankHeader, so one reader serves both files
    // of a pair. The object is built from the buffer, which is why the free comes after this call.
    TObject* object = (device->*create)(&stream, objectAllocator);
    fileAllocator->Free(buffer);
    return object;
}

}  // namespace

// Outside restricted mode a loaded bank is enough. In restricted mode the sound must be in bank 0
// and its table byte must be 0: id 5 is looked up at byte 16 + 5 = 21, and a sound of bank 3 is
// refused whatever the table holds.
bool CSeManager::MayPlay(std::int32_t bank, std::int32_t id) const {
    // The unsigned cast turns a negative bank into a huge number, so one comparison refuses both
    // ends before banks is indexed.
    if (static_cast<std::uint32_t>(bank) >= kBankCount || banks[bank].loaded == 0) return false;
    // Until the restricted table has been read, restricted mode lets nothing play.
    return restrictedMode == 0 ||
           (bank == 0 && static_cast<std::uint32_t>(id) < kCueIds && restrictedTable != nullptr &&
            restrictedTable[SRestrictedTableLayout::kFirstId + id] == 0);
}

// Null passes straight through, so the play calls can wrap the pool's answer without testing it
// first.
CSeRequest* CSeManager::Marked(CSeRequest* request, std::int32_t bank) {
    if (request == nullptr) return nullptr;
    if (bank == 1 || bank == 2) {
        request->flags |= CSeRequest::kBankFlag;
    } else {
        request->flags &= ~CSeRequest::kBankFlag;
    }
    return request;
}

CSeRequest* CSeManager::PlaySe(std::int32_t bank, std::int32_t id, std::int32_t autoRelease) {
    if (!MayPlay(bank, id)) return nullptr;
    // The id range has to be tested before the filter is asked, because the filter answers 0,
    // meaning no repeat, for ids outside its range. The filter bit is set before a request is
    // taken, so a sound refused by a full pool still counts as played for the next few updates.
    if (static_cast<std::uint32_t>(id) >= kCueIds || requests.TestAndSetRepeat(bank, id) != 0) return nullptr;
    CSeRequest* request = requests.Allocate();
    if (request != nullptr) request->Init(bank, id, autoRelease);
    return Marked(request, bank);
}

CSeRequest* CSeManager::PlaySeAt(std::int32_t bank, std::int32_t id, const float* position,
                                 std::int32_t autoRelease) {
    if (!MayPlay(bank, id)) return nullptr;
    // AllocateAt asks the repeat filter itself, so it is not asked here. Asking twice would make
    // the second answer a repeat and drop the sound.
    return Marked(requests.AllocateAt(bank, id, position, autoRelease), bank);
}

CSeRequest* CSeManager::PlaySeByCode(std::uint32_t code) {
    // Code 389 is 3 x 128 + 5, so it plays id 5 of bank 3. The mask leaves eight bits for the
    // bank, up to 255, and MayPlay refuses those from 64 on.
    return PlaySe(static_cast<std::int32_t>((code >> 7) & 0xFF), static_cast<std::int32_t>(code & 0x7F), 1);
}

CSeRequest* CSeManager::PlaySeByCodeEx(std::uint32_t code, std::int32_t /*unused*/) {
    return PlaySeByCode(code);
}

CSeRequest* CSeManager::PlaySeByCodeAt(std::uint32_t code, const float* position, std::int32_t /*unused*/) {
    return PlaySeAt(static_cast<std::int32_t>((code >> 7) & 0xFF), static_cast<std::int32_t>(code & 0x7F),
                    position, 1);
}

// Data is made first, then the header, and each failure releases what was made before it. The pair
// is then checked and registered, and this call's own uses are dropped whatever the outcome.
int CSeManager::LoadBank(std::int32_t slot, std::int32_t tag, std::uint32_t dataFile,
                         std::uint32_t headerFile, zuno::IMemoryAllocator* objectAllocator,
                         zuno::IMemoryAllocator* fileAllocator) {
    if (static_cast<std::uint32_t>(slot) >= kBankCount) return 0;
    fileAllocator = FileAllocatorOr(fileAllocator);
    zuno::CSoundBankData* data =
        LoadBankObject(dataFile, objectAllocator, fileAllocator, &zuno::CSoundDevice::CreateBankData);
    if (data == nullptr) return 0;
    zuno::CSoundBankHeaderData* header =
        LoadBankObject(headerFile, objectAllocator, fileAllocator, &zuno::CSoundDevice::CreateBankHeader);
    if (header == nullptr) {
        data->Release();
        return 0;
    }
    // The tag is written before the cues are checked, so it stays in the slot even when the pair
    // is refused. MayPlay goes by loaded, not by the tag.
    banks[slot].tag = tag;
    // A header whose cues leave it or the data never reaches the library.
    const int registered =
        CheckBankCues(header->GetPayload(), header->GetPayloadSize(), data->GetPayloadSize())
            ? RegisterBank(slot, header, data)
            : 0;
    header->Release();
    data->Release();
    return registered;
}

// Works in four stages: list the wanted cues, let SelectBankCues cut the header's cue table and
// say which sample blocks remain, copy those blocks into a new data image, then register the new
// pair. Each exit has to free the buffers and release the objects that exist at that point.
int CSeManager::LoadVoiceBank(std::int32_t slot, std::int32_t tag, std::uint32_t dataFile,
                              std::uint32_t headerFile, const std::uint8_t* selection,
                              zuno::IMemoryAllocator* objectAllocator,
                              zuno::IMemoryAllocator* fileAllocator) {
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    fileAllocator = FileAllocatorOr(fileAllocator);
    if (static_cast<std::uint32_t>(slot) >= kBankCount || selection == nullptr || device == nullptr ||
        fileAllocator == nullptr)
        return 0;
    std::uint8_t kept[kCueIds];
    std::int32_t keptCount = 0;
    // Collects the wanted cue ids in ascending order: a selection with bytes 3 and 10 above 0
    // gives kept = {3, 10} and keptCount = 2.
    for (int cue = 0; cue < kCueIds; ++cue) {
        if (selection[cue] > 0) kept[keptCount++] = static_cast<std::uint8_t>(cue);
    }

    std::uint32_t dataSize = 0;
    void* dataBuffer = LoadFileById(dataFile, fileAllocator, &dataSize);
    if (dataBuffer == nullptr) return 0;
    const auto* dataFileBytes = static_cast<const std::uint8_t*>(dataBuffer);
    // A file no longer than its head counts as an empty payload; a plain subtraction would wrap to
    // a huge unsigned size.
    const std::uint32_t dataPayloadSize =
        dataSize > zuno::kSoundBankHeadSize ? dataSize - zuno::kSoundBankHeadSize : 0;

    // The cue table is cut in the header file's own buffer, before the header object copies it.
    std::uint32_t headerSize = 0;
    void* headerBuffer = LoadFileById(headerFile, fileAllocator, &headerSize);
    // A header file shorter than the head is refused here, because the payload size passed to
    // SelectBankCues is an unsigned subtraction that would wrap.
    if (headerBuffer == nullptr || headerSize < zuno::kSoundBankHeadSize) {
        if (headerBuffer != nullptr) fileAllocator->Free(headerBuffer);
        fileAllocator->Free(dataBuffer);
        return 0;
    }
    auto* headerBytes = static_cast<std::uint8_t*>(headerBuffer);
    SBankCopyRecord blocks[kMaxBankCopyRecords];
    std::uint32_t packedSize = 0;
    const int blockCount =
        SelectBankCues(keptCount, kept, headerBytes + zuno::kSoundBankHeadSize,
                       headerSize - zuno::kSoundBankHeadSize, dataPayloadSize, blocks, &packedSize);
    zuno::CSoundBankHeaderData* header = nullptr;
    // A negative count means the cue table was refused. The header then stays null and leaves
    // through the shared failure path below, after its buffer is freed. A count of 0 goes on and
    // gives a data image with a head and no samples.
    if (blockCount >= 0) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(headerBytes, headerSize);
        header = device->CreateBankHeader(&stream, objectAllocator);
    }
    fileAllocator->Free(headerBuffer);
    if (header == nullptr) {
        fileAllocator->Free(dataBuffer);
        return 0;
    }

    // The sum is made in 64 bits so that it can't wrap, and it is held to 0x7FFFFFFF because the
    // allocator takes a signed 32-bit size. A packedSize of 0x80000000 therefore ends as a null
    // buffer and a failed load.
    const std::uint64_t packedTotal = std::uint64_t{packedSize} + zuno::kSoundBankHeadSize;
    auto* packed = packedTotal <= 0x7FFFFFFF
                       ? static_cast<std::uint8_t*>(fileAllocator->AllocateAlignedZeroed(
                             static_cast<std::int32_t>(packedTotal), 16, &kGameAllocInfo))
                       : nullptr;
    if (packed == nullptr) {
        fileAllocator->Free(dataBuffer);
        header->Release();
        return 0;
    }
    for (int i = 0; i < blockCount; ++i) {
        // SelectBankCues placed every block inside the data payload and the packed size.
        std::memcpy(packed + zuno::kSoundBankHeadSize + blocks[i].packedPosition,
                    dataFileBytes + zuno::kSoundBankHeadSize + blocks[i].sourcePosition, blocks[i].size);
    }
    // The last sample block has been copied by now, so the source file can go before the data
    // object is made, which keeps less memory in use at once.
    fileAllocator->Free(dataBuffer);
    // The head of the source file is not copied. Its tag, version and total size are written anew,
    // since the packed image has a different length.
    std::memcpy(packed + zuno::kSoundBankTagOffset, zuno::kSoundBankDataTag, 4);
    std::memcpy(packed + zuno::kSoundBankVersionOffset, zuno::kSoundBankVersion, 4);
    const auto total = static_cast<std::uint32_t>(packedTotal);
    // Stores the total with its lowest byte first: 0x00012340 is written as 40 23 01 00.
    for (int i = 0; i < 4; ++i)
        packed[zuno::kSoundBankTotalSizeOffset + i] = static_cast<std::uint8_t>(total >> (8 * i));
    zuno::CByteArrayInputStream stream;
    stream.SetData(packed, total);
    zuno::CSoundBankData* data = device->CreateBankData(&stream, objectAllocator);
    fileAllocator->Free(packed);
    if (data == nullptr) {
        header->Release();
        return 0;
    }
    // Nothing above touches the slot, so a failure before this point leaves its old tag and loaded
    // flag in place.
    banks[slot].tag = tag;
    const int registered = RegisterBank(slot, header, data);
    header->Release();
    data->Release();
    return registered;
}

// The result covers two steps, the registration and the settings, while loaded follows the
// registration alone.
int CSeManager::RegisterBank(std::int32_t slot, zuno::CSoundBankHeaderData* header,
                             zuno::CSoundBankData* data) {
    if (static_cast<std::uint32_t>(slot) >= kBankCount) return 0;
    if (effectManager == nullptr ||
        !effectManager->SetBank(static_cast<std::uint32_t>(slot), 0, header, data)) {
        banks[slot].loaded = 0;
        return 0;
    }
    banks[slot].loaded = 1;
    CPavoSePlayer* player = effectManager->GetPlayer();
    // SetBankVolume stores volumes for empty slots too, so a bank loaded after a volume change
    // takes the volume now in force.
    const SeBankParameters settings = {static_cast<std::uint32_t>(banks[slot].firstSetting),
                                       static_cast<std::uint32_t>(banks[slot].secondSetting),
                                       banks[slot].volume};
    // Held until the function returns, so the settings call runs entirely under the player's lock.
    win32::CCriticalSectionLock held(player->GetLock());
    return player->GetManager()->SetBankParameters(static_cast<std::uint32_t>(slot), &settings) == 0 ? 1 : 0;
}

// Also works on a slot that holds nothing: the objects then come back null or are skipped, and the
// tag and loaded flag are simply set to their empty values.
void CSeManager::UnloadBank(std::int32_t slot) {
    if (static_cast<std::uint32_t>(slot) >= kBankCount) return;
    if (effectManager != nullptr) {
        zuno::CSoundBankHeaderData* header = nullptr;
        zuno::CSoundBankData* data = nullptr;
        // The pair is fetched while the slot still holds it, and released after the library has
        // let go of the slot.
        effectManager->GetBankObjects(static_cast<std::uint32_t>(slot), &header, &data);
        effectManager->GetPlayer()->UnregisterBank(static_cast<std::uint32_t>(slot), 0);
        if (header != nullptr) header->Release();
        if (data != nullptr) data->Release();
    }
    // The line table names voice banks by slot: an unloaded one plays no line.
    if (banks[slot].tag >= kFirstVoiceTag && voiceLines != nullptr) {
        for (auto& sets : voiceLines->voiceSets) {
            for (std::int16_t& set : sets) {
                if (set == slot) set = -1;
            }
        }
    }
    banks[slot].tag = -1;
    banks[slot].loaded = 0;
}

// Stage 3 reads files 3384 and 3385 into slot 5 with tag 8, and files 3448 and 3449 into slot 6
// with tag 40.
int CSeManager::LoadStageBanks(std::int32_t stage, std::int32_t /*unused*/) {
    if (stage < 0 || stage >= kStageCount) return 1;
    const auto index = static_cast<std::uint32_t>(stage);
    // Occupied slots are not replaced, so the banks of the last stage must be unloaded first. If
    // the second bank fails, the first stays loaded, and a new try needs an unload before it.
    if (banks[kStageBank].loaded != 0) return 0;
    if (LoadBank(kStageBank, kStageTagBase + stage, kFirstStageBankFile + 2 * index,
                 kFirstStageBankFile + 2 * index + 1, nullptr, nullptr) == 0)
        return 0;
    if (banks[kSecondStageBank].loaded != 0) return 0;
    if (LoadBank(kSecondStageBank, kSecondStageTagBase + stage, kFirstSecondStageBankFile + 2 * index,
                 kFirstSecondStageBankFile + 2 * index + 1, nullptr, nullptr) == 0)
        return 0;
    // Reached after both banks are in, so a failed load leaves the old index.
    stageBankIndex = stage;
    return 1;
}

int CSeManager::LoadFixedBank7A(zuno::IMemoryAllocator* objectAllocator,
                                zuno::IMemoryAllocator* fileAllocator) {
    // Unlike the stage banks, bank 7 is replaced: whatever it holds is unloaded before the new set
    // is read.
    if (banks[kSoundSetBank].loaded != 0) UnloadBank(kSoundSetBank);
    // A null object allocator becomes the file manager's default one here; passed on as null, it
    // would mean the sound device's.
    if (LoadBank(kSoundSetBank, kFixedSetTag, kFixedSetA.data, kFixedSetA.header,
                 objectAllocator != nullptr ? objectAllocator : FileAllocatorOr(nullptr), fileAllocator) == 0)
        return 0;
    bank7Kind = kFixedSetAKind;
    return 1;
}

// Takes the same steps as LoadFixedBank7A with the other pair of files, and differs afterwards in
// bank7Kind alone.
int CSeManager::LoadFixedBank7B(zuno::IMemoryAllocator* objectAllocator,
                                zuno::IMemoryAllocator* fileAllocator) {
    if (banks[kSoundSetBank].loaded != 0) UnloadBank(kSoundSetBank);
    if (LoadBank(kSoundSetBank, kFixedSetTag, kFixedSetB.data, kFixedSetB.header,
                 objectAllocator != nullptr ? objectAllocator : FileAllocatorOr(nullptr), fileAllocator) == 0)
        return 0;
    bank7Kind = kFixedSetBKind;
    return 1;
}

void CSeManager::UnloadFrom(std::int32_t first) {
    // Requests are stopped before any bank goes, so their handles are released while the sample
    // data is still registered.
    requests.StopAll();
    for (std::int32_t slot = first; slot < kBankCount; ++slot) UnloadBank(slot);
    requests.ResumeBank7Requests();
    UnloadBank(kSoundSetBank);
    // Both markers lie outside the real values: 32 is one past the last stage, and 999 is neither
    // 94 nor 95.
    bank7Kind = kNoBank7Kind;
    stageBankIndex = kNoStage;
    UnloadBank(kStageBank);
    UnloadBank(kSecondStageBank);
}

void CSeManager::UnloadAll() {
    UnloadFrom(0);
    if (voiceLines != nullptr) voiceLines->ClearRequests();
}

void CSeManager::UnloadBattleBanks() {
    // Starting at slot 4 keeps the common banks, which in this class are loaded by Init alone.
    UnloadFrom(kCommonBankCount);
    if (voiceLines != nullptr) voiceLines->Reset();
}

const std::uint8_t* CSeManager::BankHeader(std::int32_t slot, std::uint32_t* size) {
    *size = 0;
    if (effectManager == nullptr || static_cast<std::uint32_t>(slot) >= kBankCount) return nullptr;
    zuno::CSoundBankHeaderData* header = nullptr;
    zuno::CSoundBankData* data = nullptr;
    // GetBankObjects answers 0 on success. The payload handed back belongs to the header object,
    // so callers must not keep it past the bank's unload.
    if (effectManager->GetBankObjects(static_cast<std::uint32_t>(slot), &header, &data) != 0 ||
        header == nullptr)
        return nullptr;
    *size = header->GetPayloadSize();
    return header->GetPayload();
}

// Slot A is looked up first, so the answer is -1 when both headers are missing. Priorities 90 and
// 60 give 30; a result of -1 or 1 can also be a true difference of one.
int CSeManager::CompareCuePriority(std::int32_t slotA, std::int32_t cueA, std::int32_t slotB,
                                   std::int32_t cueB) {
    std::uint32_t sizeA = 0;
    const std::uint8_t* headerA = BankHeader(slotA, &sizeA);
    if (headerA == nullptr) return -1;
    std::uint32_t sizeB = 0;
    const std::uint8_t* headerB = BankHeader(slotB, &sizeB);
    if (headerB == nullptr) return 1;
    return GetCuePriority(headerA, sizeA, static_cast<std::uint32_t>(cueA)) -
           GetCuePriority(headerB, sizeB, static_cast<std::uint32_t>(cueB));
}

bool CSeManager::IsCueLooping(std::int32_t bank, std::int32_t cue) {
    std::uint8_t flag = 0;
    return CPavoSeManager::GetCueLoopFlag(bank, cue, &flag) == 0 && flag == 1;
}

bool CSeManager::HasCue(std::int32_t bank, std::int32_t cue) {
    // Starts at 0xFF as a marker: a call that succeeds but leaves or writes 0xFF counts as no such
    // cue.
    std::uint8_t flag = 0xFF;
    return CPavoSeManager::GetCueLoopFlag(bank, cue, &flag) == 0 && flag != 0xFF;
}

// The slot is used as an index without a test, so callers must pass 0 to 63. Without a manager
// nothing is sent, but the stored values remain for later.
void CSeManager::SendBankSettings(std::int32_t slot) {
    if (effectManager == nullptr) return;
    CPavoSePlayer* player = effectManager->GetPlayer();
    const SSeBankSlot& bank = banks[slot];
    const SeBankParameters settings = {static_cast<std::uint32_t>(bank.firstSetting),
                                       static_cast<std::uint32_t>(bank.secondSetting), bank.volume};
    win32::CCriticalSectionLock held(player->GetLock());
    player->GetManager()->SetBankParameters(static_cast<std::uint32_t>(slot), &settings);
}

void CSeManager::SetBankVolume(std::int32_t slot, float volume) {
    // Stored first, because SendBankSettings reads the volume back from the slot.
    banks[slot].volume = volume;
    SendBankSettings(slot);
}

void CSeManager::RestoreBankVolumes() {
    for (std::int32_t slot = 0; slot < kBankCount; ++slot)
        SetBankVolume(slot, slot < kFirstVoiceBank ? effectVolumeOption : voiceVolumeOption);
}

void CSeManager::ApplyVolumeOptions() {
    // One changed option is enough to resend all 64 volumes, which also ends a mute made by
    // MuteEffectBanks.
    if (effectVolumeChanged != 1 && voiceVolumeChanged != 1) return;
    effectVolumeChanged = 0;
    voiceVolumeChanged = 0;
    RestoreBankVolumes();
}

// With options of 0.8 for effects and 0.5 for voices, bank 0 gets 0.8, banks 1 to 8 get 0 and
// banks 9 to 63 get 0.5. The options keep their values, so RestoreBankVolumes can undo this.
void CSeManager::MuteEffectBanks() {
    SetBankVolume(0, effectVolumeOption);
    for (std::int32_t slot = 1; slot < kFirstVoiceBank; ++slot) SetBankVolume(slot, 0.0f);
    for (std::int32_t slot = kFirstVoiceBank; slot < kBankCount; ++slot)
        SetBankVolume(slot, voiceVolumeOption);
}

int CSeManager::LoadAmbientSet(std::int32_t stage) {
    // Returns before the unload, so an index out of range leaves the present set playing.
    if (stage < 0 || stage >= kStageCount) return 1;
    if (ambientSet != nullptr) {
        UnloadAmbientSet();
        CSoundSystem::SetListener(kListenerOrigin, kListenerFront, kListenerUp);
    }
    zuno::IMemoryAllocator* files = FileAllocatorOr(nullptr);
    if (files == nullptr) return 0;
    std::uint32_t size = 0;
    void* buffer = LoadFileById(kFirstAmbientFile + static_cast<std::uint32_t>(stage), files, &size);
    if (buffer == nullptr) return 0;
    zuno::CByteArrayInputStream stream;
    stream.SetData(buffer, size);
    zuno::IMemoryAllocator* soundPool = GetPool(kSoundPool);
    CAmbientSetData* data = LoadAmbientSetData(&stream, soundPool);
    // Freed before the result is tested, so the buffer goes back on success and on failure alike.
    files->Free(buffer);
    if (data == nullptr) return 0;
    ambientSet = CreateAmbientSoundZone(zuno::CSoundDevice::GetDevice(), effectManager, data, soundPool);
    // Ends this call's use of the data whether or not a zone was made.
    data->Release();
    return 1;
}

void CSeManager::UnloadAmbientSet() {
    if (ambientSet == nullptr) return;
    ambientSet->Stop(kAmbientStopFadeMs);
    // A start still counting down belongs to the set being dropped; left running, it would start
    // the next one.
    ambientStartCountdown = 0;
    ambientFadeIn = 0;
    ambientSet->Release();
    ambientSet = nullptr;
    // Puts the default reverb back, so that the one of the stage does not colour later sounds.
    if (CPavoDeviceCore* core = CSoundSystem::GetDeviceCore())
        core->SetReverb(&kDefaultPavoReverbEnvironment, 0.0f);
}

void CSeManager::StopAmbient(std::int32_t fadeMs) {
    if (ambientSet == nullptr) return;
    ambientSet->Stop(fadeMs);
    // Without this, a pending countdown would start the set again after it was told to stop.
    ambientStartCountdown = 0;
    ambientFadeIn = 0;
}

void CSeManager::TickAmbientStart() {
    if (ambientStartCountdown <= 0) return;
    // A countdown of 3 goes to 2 and 1, and the third call starts the set. Zero or less means that
    // no start is pending.
    if (--ambientStartCountdown != 0) return;
    ambientEnabled = 1;
    if (ambientSet != nullptr) ambientSet->Start(ambientFadeIn);
    ambientStartCountdown = 0;
    ambientFadeIn = 0;
}

void CSeManager::FreeRestrictedTable() {
    // The block must go back to the allocator it came from, which is why that is kept beside the
    // table. With the table gone, restricted mode lets nothing play.
    if (restrictedTable != nullptr) restrictedAllocator->Free(restrictedTable);
    restrictedTable = nullptr;
    restrictedAllocator = nullptr;
}

void CSeManager::FreeVoiceLines() {
    if (voiceLines == nullptr) return;
    // The table was built by placement new, so its end takes three steps in this order: it frees
    // what it holds, its destructor runs, and its block is returned.
    voiceLines->Free();
    std::destroy_at(voiceLines);
    voiceLinesAllocator->Free(voiceLines);
    voiceLines = nullptr;
    voiceLinesAllocator = nullptr;
}

int CSeManager::Init() {
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    effectManager = device != nullptr ? device->CreateSoundEffectManager(kPlayerCounts) : nullptr;
    if (effectManager == nullptr) return 0;
    effectManager->GetPlayer()->SetMasterVolume(1.0f);
    for (std::int32_t slot = 0; slot < kBankCount; ++slot) {
        // Each slot starts with full volume, not loaded and without a tag, before any bank is read
        // into it.
        banks[slot] = {0, SecondSettingOf(slot), 1.0f, 0, -1};
        SendBankSettings(slot);
    }
    requests.Init(effectManager->GetPlayer());
    FreeVoiceLines();
    zuno::IMemoryAllocator* soundPool = GetPool(kSoundPool);
    void* block = soundPool != nullptr ? soundPool->Allocate(sizeof(CVoiceLineTable), &kGameAllocInfo) : nullptr;
    // When the pool has no room, voiceLines stays null and Init carries on; the functions here
    // that use it test for that.
    if (block != nullptr) {
        voiceLines = new (block) CVoiceLineTable();
        voiceLinesAllocator = soundPool;
        voiceLines->ClearRequests();
        voiceLines->Load();
        voiceLines->ClearRequests();
    }
    for (int bank = 0; bank < kCommonBankCount; ++bank) {
        // A common bank that fails ends Init with 0. The manager and the banks loaded so far stay
        // in place until Shutdown.
        if (banks[bank].loaded == 0 &&
            LoadBank(bank, bank, kCommonBanks[bank].data, kCommonBanks[bank].header, nullptr, nullptr) == 0)
            return 0;
    }
    effectVolumeOption = 1.0f;
    voiceVolumeOption = 1.0f;
    effectVolumeChanged = 0;
    voiceVolumeChanged = 0;
    filterOff = 0;
    FreeRestrictedTable();
    // Only a read that was waited for becomes the table: a read left queued could still be writing it.
    const CFileReadManager* files = GetFileReadManager();
    if (files != nullptr && files->IsRunAtOnce() && soundPool != nullptr) {
        std::uint32_t size = 0;
        void* table = LoadFileById(kRestrictedTableFile, soundPool, &size);
        // MayPlay reads up to byte 16 + 127 = 143, so a table under 144 bytes is dropped. Init
        // still succeeds without a table.
        if (table != nullptr && size < SRestrictedTableLayout::kBytes) {
            soundPool->Free(table);
            table = nullptr;
        }
        if (table != nullptr) {
            restrictedTable = static_cast<std::uint8_t*>(table);
            restrictedAllocator = soundPool;
        }
    }
    return 1;
}

void CSeManager::Shutdown() {
    // Comes first because it stops the sounds and clears the player in each request; the StopAll
    // inside UnloadAll then only moves nodes between lists.
    requests.Shutdown();
    UnloadAll();
    FreeRestrictedTable();
    FreeVoiceLines();
    // The set was created with the effect manager, so it is released before that manager.
    UnloadAmbientSet();
    if (effectManager != nullptr) effectManager->Release();
    effectManager = nullptr;
    CSoundSystem::SetListener(kListenerOrigin, kListenerFront, kListenerUp);
}

void CSeManager::Update(float step) {
    // Volumes go out before the requests are updated, so a sound that starts in this update
    // already has the new bank volume.
    ApplyVolumeOptions();
    requests.Update(step);
    if (ambientSet == nullptr) return;
    // A step of 1.0 reaches the set as 1000 and a step of 0.5 as 500; any fraction is cut off.
    if (ambientEnabled != 0) ambientSet->Update(static_cast<std::int32_t>(step * 1000.0f));
    if ((ambientSet->GetStatus() & CAmbientSoundZone::kStatusStarted) == 0) {
        if (CPavoDeviceCore* core = CSoundSystem::GetDeviceCore())
            core->SetReverb(&kDefaultPavoReverbEnvironment, 0.0f);
    }
}
