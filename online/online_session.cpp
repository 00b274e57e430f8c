/*
 * Holds the data of one online session and answers the game's questions about it. SetUp takes
 * three zeroed blocks from the message pool (peer slots, player entries, status records) and
 * Release gives them back, so the other methods work between those two calls. SetFromLocalProfile
 * and BuildLocalStatus copy the local player out of the progress record into index 0 of the
 * entries and the status records. PollOnlineConnection then compares ready bits with filled status
 * records and moves the start and playing bits of the progress record's online flags to match. The
 * free functions reach the session through the network system's pointer and give a neutral answer
 * when there is none.
 */
#include "online/online_session.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/game_session_param.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "platform/win32/win32_time.h"

namespace {

// Places in the progress record that the session reads.
constexpr std::size_t kProfileOptionByte = 21;
constexpr std::size_t kSkillValueByte = 45913;
constexpr std::size_t kRankWord = 49320;
// The skill whose owner sends the skill value in its status block.
constexpr std::uint8_t kStatusSkill = 0x31;
// Sent in the skill byte when none of the character's skill slots holds kStatusSkill.
constexpr std::uint8_t kNoSkillValue = 0xFF;
// The option bits of a character record's byte 126.
constexpr std::uint8_t kOptionBits = 0x3;
// The growth value of a character whose level cap is lifted.
constexpr std::uint32_t kLiftedGrowthCap = 6000;
constexpr std::int32_t kTransportWordsUnset = 3;

// The offset counts bytes from the start of the record object and must match its layout. Copying
// the bytes, rather than casting the pointer, keeps the read independent of alignment and aliasing
// rules.
template <typename T>
T ReadRecord(const CProgressRecord& record, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, sizeof(T));
    return value;
}

std::uint32_t OnlineFlagsOf(const CProgressRecord* record) {
    return record != nullptr ? record->OnlineFlags() : 0;
}

// Clears before it sets, so a bit present in both masks ends up set. Bits in neither mask keep
// their value.
void ChangeOnlineFlags(CProgressRecord& record, std::uint32_t set, std::uint32_t clear) {
    record.SetRunWord(kRunOnlineFlags, (record.OnlineFlags() & ~clear) | set);
}

// 998 is the highest entry kept; 999 and -1 both become 0.
std::int32_t ClampCharacterEntry(std::int32_t entry) {
    return entry < 0 || entry >= COnlineSession::kNoCharacterEntry ? 0 : entry;
}

// Zeroed blocks of the online message pool; null when it has no room.
template <typename T>
T* TakeZeroed(std::int32_t count) {
    // The pool is asked for bytes, not elements: 50 peer slots of 152 bytes make a request of
    // 7600.
    void* block = AllocOnlineBlock(static_cast<std::int32_t>(sizeof(T)) * count);
    if (block != nullptr) std::memset(block, 0, sizeof(T) * static_cast<std::size_t>(count));
    return static_cast<T*>(block);
}

// The character's growth value, capped as the level cap allows.
std::uint16_t CappedGrowthValue(const CCharacterProgress& character) {
    std::uint32_t cap = kLiftedGrowthCap;
    if (!character.IsCapLifted()) {
        const std::uint32_t row = character.GetCharacter();
        const CParamDatabase* database = GetParamDatabase();
        // A character row outside the table, or a missing database, gives a cap of 0, so the
        // growth value is then sent as 0.
        cap = database != nullptr && row < std::size(database->characterRows)
                  ? database->characterRows[row].levels[1].baseValue0
                  : 0;
    }
    // The cap is applied before the cut to 16 bits: with the cap lifted, 7500 becomes 6000, which
    // fits the two bytes of the status block.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(character.baseValues[0], cap));
}

}  // namespace

// The size check stops the build if the defaults and hostParams ever differ in length, since the
// copy takes hostParams' size.
COnlineSession::COnlineSession() {
    CGameSessionParam defaults;
    defaults.Reset();
    static_assert(sizeof(defaults.words) == sizeof(hostParams));
    std::memcpy(hostParams, defaults.words, sizeof(hostParams));
}

// Release does nothing once the status is 0, so an explicit Release before destruction does not
// return the blocks twice.
COnlineSession::~COnlineSession() {
    Release();
}

void COnlineSession::SetUp() {
    // A second set-up would overwrite the block pointers without returning the blocks, so Release
    // must come first.
    if (status != kStatusNotSetUp) return;
    playerCount = kPlayerCount;
    // -1 is neither 1 nor above 1, so until the count changes IsAloneInSession is false and
    // PollOnlineConnection does not set the playing bit.
    memberCount = -1;
    peerSlotCount = kPeerSlotCount;
    foundCount = 0;
    for (int i = 0; i < static_cast<int>(std::size(transportWords)); ++i)
        transportWords[i] = i < kTransportWordsUnset ? -1 : 0;
    // Each of the three blocks can be null when the pool is full, and the status still becomes
    // ready. That is why the methods test the array they use.
    peerSlots = TakeZeroed<COnlinePeerSlot>(kPeerSlotCount);
    playerEntries = TakeZeroed<COnlinePlayerEntry>(kPlayerCount);
    statusRecords = TakeZeroed<COnlineStatusRecord>(kPlayerCount);
    if (playerEntries != nullptr) {
        for (std::int32_t i = 0; i < kPlayerCount; ++i) playerEntries[i].playerIndex = i;
    }
    // The calendar time in whole seconds, cut to its low 32 bits.
    sharedSeed = static_cast<std::uint32_t>(win32::time64(nullptr));
    failedPolls = 0;
    status = kStatusReady;
    sessionFlags = kFlagSetUp;
}

// Clearing the pointers makes the null tests in the other methods take effect, and status 0 lets
// SetUp run again. The counts and the peer name keep their last values.
void COnlineSession::Release() {
    if (status == kStatusNotSetUp) return;
    FreeOnlineBlock(statusRecords);
    FreeOnlineBlock(playerEntries);
    FreeOnlineBlock(peerSlots);
    statusRecords = nullptr;
    playerEntries = nullptr;
    peerSlots = nullptr;
    status = kStatusNotSetUp;
    sessionFlags = 0;
    transportWords[0] = 0;
    transportWords[1] = 0;
}

// With slots 2 and 5 present, n = 0 gives 2, n = 1 gives 5 and n = 2 gives 0. The last result
// looks like slot 0, so a caller must know that enough peers are present.
std::int32_t COnlineSession::FindPresentPeer(std::int32_t n) const {
    if (peerSlots == nullptr) return 0;
    std::int32_t seen = 0;
    for (std::int32_t slot = 0; slot < peerSlotCount; ++slot) {
        if (!peerSlots[slot].IsPresent()) continue;
        if (seen == n) return slot;
        ++seen;
    }
    return 0;
}

std::int32_t COnlineSession::CountReadyPlayers() const {
    if (playerEntries == nullptr) return 0;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < playerCount; ++i) {
        if ((playerEntries[i].flags & COnlinePlayerEntry::kReady) != 0) ++count;
    }
    return count;
}

void COnlineSession::SetPlayer(std::int32_t index, std::int32_t country, std::int32_t characterEntry,
                               std::int32_t recordByte, std::int32_t rankValue, std::int32_t flag40,
                               std::int32_t flag10) {
    if (playerEntries == nullptr || index < 0 || index >= kPlayerCount) return;
    COnlinePlayerEntry& entry = playerEntries[index];
    entry.country = static_cast<std::uint32_t>(country);
    entry.characterEntry = ClampCharacterEntry(characterEntry);
    entry.recordByte = static_cast<std::uint32_t>(recordByte);
    entry.rankValue = rankValue;
    // Only the ready bit is added here. The confirmed bit and bit 0x8 stay as they were from
    // earlier use of the entry.
    entry.flags |= COnlinePlayerEntry::kReady;
    entry.flags =
        flag40 != 0 ? entry.flags | COnlinePlayerEntry::kFlag40 : entry.flags & ~COnlinePlayerEntry::kFlag40;
    entry.flags =
        flag10 != 0 ? entry.flags | COnlinePlayerEntry::kFlag10 : entry.flags & ~COnlinePlayerEntry::kFlag10;
}

// Entries that are not ready are passed over, so the answer is also 1 when nobody is ready. A
// caller that needs players must check CountReadyPlayers as well.
std::int32_t COnlineSession::AllReadyPlayersConfirmed() const {
    if (playerEntries == nullptr) return 1;
    for (std::int32_t i = 0; i < playerCount; ++i) {
        const std::uint32_t flags = playerEntries[i].flags;
        if ((flags & COnlinePlayerEntry::kReady) != 0 && (flags & COnlinePlayerEntry::kConfirmed) == 0)
            return 0;
    }
    return 1;
}

std::int32_t COnlineSession::AllStatusReceived() const {
    if (playerEntries == nullptr) return 1;
    for (std::int32_t i = 0; i < playerCount; ++i) {
        if ((playerEntries[i].flags & COnlinePlayerEntry::kReady) == 0) continue;
        // A ready player counts as missing when there is no record array at all, while having no
        // player entries gives 1.
        if (statusRecords == nullptr || statusRecords[i].filled == 0) return 0;
    }
    return 1;
}

void COnlineSession::BuildLocalStatus() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || statusRecords == nullptr) return;
    const CCharacterProgress* character = record->GetCharacterRecordOfEntry(record->setup.entryRows[0]);
    if (character == nullptr) return;
    // The block is put together aside and copied at the end. Bytes without a value go out as 0,
    // and the early returns above leave status record 0 untouched.
    std::uint8_t block[COnlineStatusRecord::kBlockBytes] = {};
    const std::uint16_t growth = CappedGrowthValue(*character);
    // Low byte first, as GetRemotePlayerStat0 reads it: 6000 is 0x1770 and is stored as 0x70,
    // 0x17.
    block[COnlineStatusRecord::kGrowthValue] = static_cast<std::uint8_t>(growth);
    block[COnlineStatusRecord::kGrowthValue + 1] = static_cast<std::uint8_t>(growth >> 8);
    block[COnlineStatusRecord::kDefaultCharacter] = record->setup.defaultCharacterValue;
    const bool ownsSkill = std::find(std::begin(character->skillSlots), std::end(character->skillSlots),
                                     kStatusSkill) != std::end(character->skillSlots);
    block[COnlineStatusRecord::kSkillValue] =
        ownsSkill ? ReadRecord<std::uint8_t>(*record, kSkillValueByte) : kNoSkillValue;
    block[COnlineStatusRecord::kOptionBits] = character->rewardFlag126 & kOptionBits;
    COnlineStatusRecord& local = statusRecords[0];
    std::memcpy(local.block, block, sizeof(block));
    local.written = 1;
    // Once this is set, PollOnlineConnection leaves the block alone instead of replacing it with
    // zeros.
    local.filled = 1;
}

void COnlineSession::SetFromLocalProfile(std::int32_t on) {
    if (on == 0) {
        // Only the session flag goes; player entry 0 keeps its values and its ready bit.
        sessionFlags &= ~kFlagLocalProfile;
        return;
    }
    sessionFlags |= kFlagLocalProfile;
    const CProgressRecord* record = GetProgressRecord();
    if (playerEntries == nullptr || record == nullptr) return;
    COnlinePlayerEntry& entry = playerEntries[0];
    const std::uint8_t characterEntry = record->setup.entryRows[0];
    const CCharacterProgress* character = record->GetCharacterRecordOfEntry(characterEntry);
    entry.country = 0;
    entry.characterEntry = ClampCharacterEntry(characterEntry);
    entry.recordByte = character != nullptr ? character->costumeSlot : 0;
    entry.rankValue = ReadRecord<std::int32_t>(*record, kRankWord);
    entry.flags |= COnlinePlayerEntry::kReady;
    // The sense is inverted: a zero option byte sets bit 0x40 and any other value clears it.
    entry.flags = ReadRecord<std::uint8_t>(*record, kProfileOptionByte) == 0
                      ? entry.flags | COnlinePlayerEntry::kFlag40
                      : entry.flags & ~COnlinePlayerEntry::kFlag40;
    entry.flags &= ~COnlinePlayerEntry::kFlag10;
}

void COnlineSession::SetPeerName(const char* received, std::size_t size) {
    // 23 name bytes that are all "[" double to 46, which with the terminator fills the 47-byte
    // buffer exactly.
    SanitisePeerName(received, size, kPeerNameLimit, peerName, sizeof(peerName));
}

namespace {

// The length of the well-formed UTF-8 character at text (at most size bytes); 0 when it is not one.
std::size_t CharacterLength(const unsigned char* text, std::size_t size) {
    const unsigned char lead = text[0];
    std::size_t length = 0;
    // The smallest code point that needs this many bytes. It rejects overlong forms: C0 AF decodes
    // to 0x2F, below 0x80, and so gives 0.
    std::uint32_t lowest = 0;
    if (lead < 0x80u) return 1;
    if ((lead & 0xE0u) == 0xC0u) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xF0u) == 0xE0u) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8u) == 0xF0u) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the input is refused before its missing bytes are read.
    if (length > size) return 0;
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. For E3 81 82 the code runs 0x3, 0xC1, 0x3042.
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0u) != 0x80u) return 0;
        code = code << 6 | (text[i] & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < lowest || code > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::size_t SanitisePeerName(const char* received, std::size_t size, std::size_t limit, char* out,
                             std::size_t capacity) {
    if (capacity == 0) return 0;
    // Two counts run side by side: taken is the bytes of the name, held against limit, and kept is
    // the bytes written, held against capacity. "a[b" takes 3 and writes 4.
    std::size_t kept = 0;
    std::size_t taken = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(received);
    for (std::size_t at = 0; text != nullptr && at < size && text[at] != '\0';) {
        const std::size_t length = CharacterLength(text + at, size - at);
        if (length == 0) {
            // Skipping one byte rather than a whole sequence lets the scan pick up again at the
            // next valid character.
            ++at;
            continue;
        }
        const unsigned char first = text[at];
        const bool control = length == 1 && (first < 0x20u || first == 0x7Fu);
        if (!control) {
            // A "[" would open a tag in every text box: doubled, it shows as itself.
            const std::size_t written = first == '[' ? 2 : length;
            // Stops instead of skipping, so the result is a prefix of the filtered name: with 22
            // bytes taken and a limit of 23, a 3-byte character ends it at 22. The >= keeps one
            // byte for the terminator.
            if (taken + length > limit || kept + written >= capacity) break;
            if (first == '[') out[kept++] = '[';
            for (std::size_t i = 0; i < length; ++i) out[kept++] = static_cast<char>(text[at + i]);
            taken += length;
        }
        at += length;
    }
    out[kept] = '\0';
    return kept;
}

COnlineSession* GetOnlineSession() {
    return GetNetworkSystem().session;
}

// Swaps the pointer only; the session that was current before is neither released nor deleted
// here.
void SetOnlineSession(COnlineSession* session) {
    GetNetworkSystem().session = session;
}

bool IsBattleModeFlagSet() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->setup.bonusSwitch == 1;
}

bool IsOnlinePlay() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t flags = record->OnlineFlags();
    return (flags & SOnlineFlags::kOffline) == 0 && (flags & SOnlineFlags::kPlaying) != 0;
}

bool IsAloneInSession() {
    const CProgressRecord* record = GetProgressRecord();
    const COnlineSession* session = GetOnlineSession();
    return record != nullptr && (record->OnlineFlags() & SOnlineFlags::kOffline) == 0 && session != nullptr &&
           session->memberCount == 1;
}

// Without a progress record the flags read as 0, so messaging then counts as on.
bool IsOnlineMessagingOff() {
    return (OnlineFlagsOf(GetProgressRecord()) & SOnlineFlags::kOffline) != 0;
}

std::int32_t PollOnlineConnection() {
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr) return 0;
    CProgressRecord* record = GetProgressRecord();
    const COnlinePlayerEntry* entries = session->playerEntries;
    const bool firstMarked = entries != nullptr && (entries[0].flags & COnlinePlayerEntry::kFlag8) != 0;
    // While a player is ready but entry 0 lacks bit 0x8, the start is withdrawn: both start bits
    // are cleared and the poll gives 0 without looking at the status records.
    if (session->CountReadyPlayers() >= 1 && !firstMarked) {
        if (record != nullptr)
            ChangeOnlineFlags(*record, 0, SOnlineFlags::kStartRequested | SOnlineFlags::kStartAnswered);
        return 0;
    }
    // An unfilled local record gets an all-zero block, so the test below waits only for the other
    // player's record.
    if (COnlineStatusRecord* local = session->statusRecords; local != nullptr && local->filled == 0) {
        std::memset(local->block, 0, sizeof(local->block));
        local->written = 1;
        local->filled = 1;
    }
    // With messaging off no remote record is needed, so the wait ends whatever the records hold.
    if (session->AllStatusReceived() != 0 || IsOnlineMessagingOff()) {
        if (record != nullptr) {
            // The playing bit is set only when someone else is in the session. With a count of 1
            // or -1 it is left as it was, not cleared.
            ChangeOnlineFlags(*record, session->memberCount > 1 ? SOnlineFlags::kPlaying : 0,
                              SOnlineFlags::kStartRequested);
        }
        return 1;
    }
    // The counter moves only while a start is requested, because the second test is skipped
    // otherwise. The 60th failing poll sends the local block again and restarts the count.
    if ((OnlineFlagsOf(record) & SOnlineFlags::kStartRequested) != 0 &&
        ++session->failedPolls >= COnlineSession::kPollResend) {
        session->failedPolls = 0;
        SendStatusBlock();
    }
    return 0;
}

std::int32_t GetRemotePlayerStat0() {
    const COnlineSession* session = GetOnlineSession();
    if (session == nullptr || session->statusRecords == nullptr || session->playerCount < 2) return 0;
    const COnlineStatusRecord& remote = session->statusRecords[1];
    if (remote.filled == 0) return 0;
    const std::uint8_t* value = remote.block + COnlineStatusRecord::kGrowthValue;
    // Joins the two bytes low first: 0x70 and 0x17 give 0x1770, which is 6000.
    return static_cast<std::int32_t>(value[0] | (value[1] << 8));
}
