// The background jobs' work routines of kinds 6 to 23, the replay of noted character changes and the
// game-system manager's request members that the routines share. The queue is in app/background_jobs.cpp.
#include "spine/background_job_kinds.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "game/camera/effect_manager.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/battle/battle_manager.h"
#include "game/scene/event_scene_context.h"
#include "game/sound/se_manager.h"
#include "game/sound/voice_line_table.h"
#include "ui/comic/comic_event_player.h"
#include "ui/ui_session_resources.h"

namespace {

// The pool that takes file data while it is read: the marked effect packages and the sound set's
// data use it, while the sound bank also gets the battle pool.
constexpr int kPoolFileData = 6;
constexpr int kPoolBattle = 8;
// The first kind in the table at the end, served by ChangeBattleCharacter. RunNotedJobRequest
// needs the number to treat a replayed change differently.
constexpr std::uint32_t kChangeCharacterKind = 6;
// Kind 6's last argument: the character images are not loaded.
constexpr int kSkipImagesWord = 7;
// All resource phases, with the content reader.
constexpr int kAllPhases = 9;

// ReleaseResourceRow's parts.
constexpr std::uint32_t kReleaseModel = 0x1;
constexpr std::uint32_t kReleaseTexture = 0x2;
constexpr std::uint32_t kReleaseMotion = 0x4;
constexpr std::uint32_t kReleaseVoice = 0x8;
constexpr std::uint32_t kReleaseAll = 0xFF;
// 0xFF without 0x8 gives 0xF7, so the model, texture and motion bits stay set and only the voice
// bit is gone.
constexpr std::uint32_t kReleaseKeepingVoice = kReleaseAll & ~kReleaseVoice;

// Sound sets load into bank slot 7 as kind 69 from header file 17210 + 2s and data file 17211 + 2s; sets
// of 94 and more count as 51.
constexpr std::int32_t kSoundSetBankKind = 69;
constexpr std::uint32_t kSoundSetHeaderFile = 17210;
constexpr std::uint32_t kSoundSetCount = 94;
constexpr std::uint32_t kFallbackSoundSet = 51;

// Bit groups whose motion flags fit a 32-bit word.
constexpr std::uint32_t kBitGroupCount = 8;
// This is bit 16, the same bit KindMotionFlag gives for group 4 at offset 0, so a kind of that
// group adds nothing new at that offset.
constexpr std::uint32_t kSharedMotionFlag = 0x10000;
constexpr std::int32_t kRowWithoutLinks = 33;
constexpr std::int32_t kSessionCharacterSlot = 116;
constexpr std::int32_t kSessionMotionSlots[2] = {87, 88};

// Voice flag words: 91 characters, bits 1 to 3 belong to the battle's characters.
constexpr std::uint32_t kLastVoiceIndex = 90;
// 0xE is binary 1110. Bit 0 is left out because AddSessionCharacter uses it for its own voice, and
// a battle release must not clear that.
constexpr std::uint16_t kBattleVoiceBits = 0xE;
constexpr std::uint8_t kNarratorVoice = 9;

// Keeps the low 32 bits of an argument word and reads them as signed, so 0xFFFFFFFF comes out as
// -1. The routines below take their arguments from word 2 upwards.
std::int32_t Word(const S_BACK_READ_ARGS* arguments, int word) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(arguments->words[word]));
}

CGameSystemManager* Manager() {
    return GetGameSystemManager();
}

// The kind's motion flag for a bit offset within its group of four; 0 for a group past the word.
std::uint32_t KindMotionFlag(std::int32_t kind, std::uint32_t bit) {
    // Each group owns four neighbouring bits: group 3 at offset 2 gives 1 << 14, or 0x4000, and
    // group 7 at offset 3 reaches the top bit, 31. A kind without a row counts as group 8 and gets
    // 0, which avoids a shift past the word. The offset must stay within 0 to 3.
    const std::uint8_t* row = FindKindRow(kind);
    const std::uint32_t group =
        row != nullptr ? zuno::LoadU16(row + SKindRowLayout::kBitGroup) : kBitGroupCount;
    return group < kBitGroupCount ? 1u << (4 * group + bit) : 0;
}

// Goes from the character's number to its row in file12850Table1 and from there to the entry row
// it names. Both indices are checked, so an unknown character or a bad entry number gives null
// instead of a read past a table.
const EntryRow* FindEntryOfCharacter(std::int32_t character) {
    const CParamDatabase* params = GetParamDatabase();
    if (params == nullptr || character < 0 ||
        static_cast<std::size_t>(character) >= std::size(params->file12850Table1)) {
        return nullptr;
    }
    const std::uint16_t entry = params->file12850Table1[character].entryRow;
    return entry < std::size(params->entryRows) ? &params->entryRows[entry] : nullptr;
}

// The character's variant row of a variant slot of its entry row, or null.
const VariantRow* FindVariantOfSlot(std::int32_t character, std::int32_t slot) {
    const CParamDatabase* params = GetParamDatabase();
    const EntryRow* entry = FindEntryOfCharacter(character);
    if (entry == nullptr || slot < 0 || slot >= EntryRow::kMaxVariants) return nullptr;
    // The slot holds the number of a variant row, not the row itself, so that number is checked
    // against the table as well.
    const std::uint16_t variant = entry->variantIds[slot];
    return variant < std::size(params->variantRows) ? &params->variantRows[variant] : nullptr;
}

// The voice indices of the first variant row naming the resource row; null when none does.
const VariantRow* FindVariantOfResourceRow(std::int32_t row) {
    const CParamDatabase* params = GetParamDatabase();
    if (params == nullptr) return nullptr;
    // The search runs in table order. When several variants share the resource row the first one
    // counts, and its voice indices stand for the row.
    for (const VariantRow& variant : params->variantRows) {
        if (variant.value0 == row) return &variant;
    }
    return nullptr;
}

// Adds a bit and leaves the others, so several users can want the same voice. An index above 90 is
// ignored, since wantedGroups is used only up to there.
void SetVoiceBit(std::uint32_t index, std::uint16_t bit) {
    CVoiceLineTable* voices = GetVoiceLineTable();
    if (voices != nullptr && index <= kLastVoiceIndex) voices->wantedGroups[index] |= bit;
}

// Link pairs {linked row, linked character kind} of a resource row, at most four; two 0xFFFF end them.
template <class Visit>
void ForEachLinkPair(std::int32_t row, Visit visit) {
    // Each pair is four bytes, the linked row first and the kind two bytes later, so pair 2 starts
    // 8 bytes in. Only a pair with 0xFFFF in both halves ends the list. One with a single 0xFFFF
    // is still passed on, so a visitor has to test each half it uses.
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (data == nullptr) return;
    for (int i = 0; i < SCharacterRowLayout::kLinkPairCount; ++i) {
        const std::uint8_t* pair = data + SCharacterRowLayout::kLinkPairs + 4 * i;
        const std::uint16_t linked = zuno::LoadU16(pair);
        const std::uint16_t kind = zuno::LoadU16(pair + 2);
        if (linked == SCharacterRowLayout::kNoLink && kind == SCharacterRowLayout::kNoLink) return;
        visit(linked, kind);
    }
}

CEffectLoadRequest* EffectLoadRequest() {
    CEffectManager* effects = GetEffectManager();
    return effects != nullptr ? &effects->loadRequest : nullptr;
}

// The kind's model part and the row's packages, so that its effect data loads with them.
void MarkRowForEffects(std::int32_t row, std::int32_t kind) {
    CEffectLoadRequest* request = EffectLoadRequest();
    if (request == nullptr) return;
    // A kind outside the model parts marks no part, but the row's packages are still marked.
    if (kind >= 0 && kind < CEffectLoadRequest::kModelParts) request->modelPartFlags[kind] = 1;
    MarkCharacterResourceDeps(request, row, 1);
}

void LoadMarkedPackages(std::int32_t row) {
    // Marks the row's packages in the effect manager's shared request, the one MarkRowForEffects
    // also fills, and loads from that request. Without an effect manager it does nothing.
    CEffectLoadRequest* request = EffectLoadRequest();
    if (request == nullptr) return;
    MarkCharacterResourceDeps(request, row, 1);
    LoadMarkedCharacterPackages(*request, GetPool(kPoolFileData));
}

// ---- work routines --------------------------------------------------------------------------------------

std::int32_t ChangeBattleCharacter(S_BACK_READ_ARGS* arguments) {
    // Word 2 is the character, word 3 the flag, word 4 the variant, word 5 the form flag and word
    // 6 the selector. The call below passes them in another order, and only a positive word 3
    // counts as a set flag.
    CGameSystemManager* manager = Manager();
    if (manager == nullptr) return 0;
    manager->RequestCharacter(Word(arguments, 2), Word(arguments, 4), Word(arguments, 3) > 0 ? 1 : 0,
                              Word(arguments, 5), Word(arguments, 6));
    const std::int32_t loaded = manager->LoadResourcePhases(1, kAllPhases);
    // The images are loaded for each character slot that is loaded by now, not only for the new
    // character. Their outcome does not change the result, which is that of the resource phases.
    if (Word(arguments, kSkipImagesWord) == 0 && manager->database != nullptr &&
        manager->characterPool != nullptr) {
        for (std::int32_t slot = 0; slot < CCharacterResourcePool::kSlotCount; ++slot)
            if (manager->characterPool->IsSlotLoaded(slot)) manager->database->LoadCharacterImages(slot);
    }
    return loaded;
}

// The resource row of a character's variant and the character kind of its entry; false without them.
bool FindCharacterResources(std::int32_t character, std::int32_t selector, std::int32_t* row,
                            std::int32_t* kind) {
    // Both results are written only when the variant and the entry exist. On false the caller's
    // values stay as they were, so they must not be used.
    const CGameSystemManager* manager = Manager();
    const VariantRow* variant = manager != nullptr ? manager->GetVariantRow(character, selector) : nullptr;
    const EntryRow* entry = FindEntryOfCharacter(character);
    if (variant == nullptr || entry == nullptr) return false;
    *row = variant->value0;
    *kind = entry->value12;
    return true;
}

std::int32_t ReleaseBattleCharacter(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    std::int32_t row = 0;
    std::int32_t kind = 0;
    if (manager == nullptr || !FindCharacterResources(Word(arguments, 2), Word(arguments, 4), &row, &kind))
        return 0;
    // Here the variant is word 3 and the selector word 4, while the change job has them in words 4
    // and 6. Requests for the two kinds cannot share one layout.
    const std::int32_t variant = Word(arguments, 3);
    manager->ReleaseResourceRow(row, variant, MotionSetOfKind(kind), kind, kReleaseAll);
    // A nonzero word 5 keeps the linked rows loaded, for instance when another character still
    // needs them.
    if (Word(arguments, 5) == 0) manager->ReleaseLinkedRows(row, variant);
    return 1;
}

std::int32_t ReleaseBattleCharacterParts(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    std::int32_t row = 0;
    std::int32_t kind = 0;
    if (manager == nullptr || !FindCharacterResources(Word(arguments, 2), Word(arguments, 4), &row, &kind))
        return 0;
    // Words 5 to 8 choose the parts one by one: 1, 0, 1, 0 gives 0x1 | 0x4 = 0x5, which releases
    // the model and motion and keeps the texture and voices. The linked rows are not touched by
    // this job.
    const std::uint32_t flags =
        (Word(arguments, 5) != 0 ? kReleaseModel : 0) | (Word(arguments, 6) != 0 ? kReleaseTexture : 0) |
        (Word(arguments, 7) != 0 ? kReleaseMotion : 0) | (Word(arguments, 8) != 0 ? kReleaseVoice : 0);
    manager->ReleaseResourceRow(row, Word(arguments, 3), MotionSetOfKind(kind), kind, flags);
    return 1;
}

// Serves two kinds, 9 and 10. The pools are reset before the row is requested, so the load works
// from this job's request. The model mask has all bits set, where the character jobs take theirs
// from the database for the row and kind.
std::int32_t LoadResourceRow(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    if (manager == nullptr) return 0;
    manager->ResetResourcePools();
    manager->RequestResourceRow(Word(arguments, 2), 0, Word(arguments, 6), 0xFFFFFFFF, Word(arguments, 3),
                                Word(arguments, 5), Word(arguments, 4));
    return manager->LoadResourcePhases(1, kAllPhases);
}

std::int32_t LoadTextureSlot(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    if (manager == nullptr) return 0;
    manager->ResetResourcePools();
    // The two switches are independent: words 3 and 4 both set give 0x101, word 3 alone 0x1 and
    // word 4 alone 0x100.
    const std::uint32_t flags = (Word(arguments, 4) != 0 ? 0x100u : 0u) | (Word(arguments, 3) != 0 ? 1u : 0u);
    if (manager->texturePool != nullptr) manager->texturePool->Request(Word(arguments, 2), flags);
    return manager->LoadResourcePhases(1, kAllPhases);
}

std::int32_t PreloadVoices(S_BACK_READ_ARGS* /*arguments*/) {
    CGameSystemManager* manager = Manager();
    return manager != nullptr ? manager->PreloadBattleVoices() : 0;
}

std::int32_t LoadEffectResource(S_BACK_READ_ARGS* arguments) {
    CEffectManager* effects = GetEffectManager();
    return effects != nullptr ? effects->characterLoader.Load(Word(arguments, 2)) : 0;
}

std::int32_t LoadSoundSet(S_BACK_READ_ARGS* arguments) {
    const auto requested = static_cast<std::uint32_t>(Word(arguments, 2));
    // The number is compared as unsigned, so a negative one is very large and also falls back. Set
    // 3 uses files 17216 and 17217; set 94 or -1 becomes set 51 with files 17312 and 17313.
    const std::uint32_t set = requested < kSoundSetCount ? requested : kFallbackSoundSet;
    CSeManager& sounds = GetSeManager();
    // The slot holds one set at a time, so a loaded bank is given up before the next is read into
    // it.
    if (sounds.GetBankSlot(CSeManager::kSoundSetBank).loaded != 0)
        sounds.UnloadBank(CSeManager::kSoundSetBank);
    // Each set is a header file and, after it, its data file.
    if (sounds.LoadBank(CSeManager::kSoundSetBank, kSoundSetBankKind, kSoundSetHeaderFile + 2 * set + 1,
                        kSoundSetHeaderFile + 2 * set, GetPool(kPoolBattle), GetPool(kPoolFileData)) == 0)
        return 0;
    // The event scene's bank is the current event bank until the scene unloads.
    sounds.bank7Kind = static_cast<std::int32_t>(set);
    return 1;
}

std::int32_t LoadEventSceneJob(S_BACK_READ_ARGS* arguments) {
    // Without a battle there is no scene to fill, and the job still returns 1, so it counts as
    // done and not as failed.
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr)
        battle->eventScene.LoadEventTexture(Word(arguments, 2));
    return 1;
}

std::int32_t FinishEventSceneJob(S_BACK_READ_ARGS* /*arguments*/) {
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr) battle->eventScene.LoadFirstMotionSegment();
    return 1;
}

// A comic's next panel movie into a free slot of the comic player's movie player; nothing without a player.
std::int32_t OpenComicMovieJob(S_BACK_READ_ARGS* arguments) {
    CComicEventPlayer* player = GetComicEventPlayer();
    return player != nullptr ? player->movies.EnsureLoaded(Word(arguments, 2)) : 0;
}

// Requests the row, loads it and only then builds what depends on the loaded data: the resource
// tables, the level parameters and the effect packages. If the phases fail, it returns 0 before
// any of these steps.
std::int32_t AddCharacterForEffects(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    if (manager == nullptr) return 0;
    const std::int32_t row = Word(arguments, 2);
    manager->RequestCharacterForEffects(row, Word(arguments, 3), Word(arguments, 4));
    if (manager->LoadResourcePhases(1, kAllPhases) == 0) return 0;
    manager->PrepareResourceTables();
    manager->LoadLevelParams();
    if (CEffectManager* effects = GetEffectManager()) effects->ResetTransientState();
    LoadMarkedPackages(row);
    return 1;
}

std::int32_t ReleaseCharacterVariant(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    const std::int32_t character = Word(arguments, 2);
    // The variant comes from a slot of the character's entry row, where the battle jobs look it up
    // with a selector through the manager. An empty result at any stage releases nothing and
    // returns 0.
    const VariantRow* variant = FindVariantOfSlot(character, Word(arguments, 3));
    const EntryRow* entry = FindEntryOfCharacter(character);
    if (manager == nullptr || variant == nullptr || entry == nullptr) return 0;
    const std::uint32_t flags = (Word(arguments, 4) != 0 ? kReleaseModel : 0) |
                                (Word(arguments, 5) != 0 ? kReleaseTexture : 0) |
                                (Word(arguments, 6) != 0 ? kReleaseMotion : 0);
    manager->ReleaseResourceRow(variant->value0, 0, MotionSetOfKind(entry->value12), entry->value12, flags);
    CEffectManager* effects = GetEffectManager();
    // The unit's effect definitions go together with its model. When only the texture or the
    // motion is released, they stay.
    if (Word(arguments, 4) != 0 && effects != nullptr)
        ReleaseUnitEffectDefinitions(effects->definitions, variant->value0);
    return 1;
}

std::int32_t PrepareEventSceneContext(S_BACK_READ_ARGS* arguments) {
    // The texture is loaded only after both the UI scene and the context have been made; the tests
    // run left to right, so a failed UI scene also keeps the context from being created.
    if (PrepareUiScene() != 0 && CreateEventSceneContext(Word(arguments, 2) != 0 ? 1 : 0) != 0) {
        LoadEventSceneTexture();
    }
    // The busy mark is cleared on each path, also when a step above failed, so code waiting for
    // the job is not left waiting. The job below does the same with its own mark.
    EventSceneContextBusy = 0;
    return 1;
}

std::int32_t LoadEventSceneOfContext(S_BACK_READ_ARGS* arguments) {
    if (CEventSceneContext* context = GetEventSceneContext()) {
        if (context->Init(Word(arguments, 3) != 0 ? 1 : 0) != 0) context->Load(Word(arguments, 2));
    }
    EventSceneBusy = 0;
    return 1;
}

// Loads one part of a session character per job. Word 2 is the row, word 3 the kind, word 4 the
// variant, word 5 the voice index, and word 6 picks the part: 0 the motion set, 1 the resource
// row, 2 the effect packages, 3 the character slot, 4 the voice.
std::int32_t AddSessionCharacter(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    if (manager == nullptr) return 0;
    const std::int32_t row = Word(arguments, 2);
    const std::int32_t kind = Word(arguments, 3);
    MarkRowForEffects(row, kind);
    manager->ResetResourcePools();
    CEffectManager* effects = GetEffectManager();
    if (effects != nullptr) effects->ResetTransientState();
    // The session's fixed character and motion slots are requested in each of these jobs, after
    // the pool reset and whatever part is chosen, so they are part of each load.
    if (manager->characterPool != nullptr) manager->characterPool->Request(kSessionCharacterSlot, 1);
    if (manager->motionPool != nullptr) {
        for (const std::int32_t slot : kSessionMotionSlots) manager->motionPool->Request(slot, 0);
    }
    manager->poolResetPending = 0;
    // For a kind of group 2 this is 1 << 8 with the shared bit added, 0x10100. A kind without a
    // group still gets the shared bit.
    const std::uint32_t mask = KindMotionFlag(kind, 0) | kSharedMotionFlag;
    const CGameDatabase* database = GetGameDatabase();
    const std::int32_t modelFlags = database != nullptr ? database->GetCharacterMask(row, kind) : 0;
    switch (Word(arguments, 6)) {
        case 0:
            manager->RequestMotionSet(kind, mask);
            break;
        case 1:
            manager->RequestResourceRow(row, mask, 0, static_cast<std::uint32_t>(modelFlags), 0,
                                        Word(arguments, 4), 0);
            break;
        case 2:
            MarkCharacterResourceDeps(EffectLoadRequest(), row, 1);
            break;
        case 3:
            if (manager->characterPool != nullptr) manager->characterPool->Request(kind, 1);
            break;
        case 4: {
            CVoiceLineTable* voices = GetVoiceLineTable();
            if (voices == nullptr) break;
            // Earlier requests are cleared so that this one voice is what the bank load finds. It
            // is wanted through bit 0, which ReleaseResourceRow leaves alone.
            voices->ClearRequests();
            SetVoiceBit(static_cast<std::uint32_t>(Word(arguments, 5)), 0x1);
            voices->LoadCharacterBanks(1);
            break;
        }
        default:
            break;
    }
    // The tables and level parameters need the loaded data, so they are skipped when the phases
    // fail. The effect packages are still loaded and the job still returns 1.
    if (manager->LoadResourcePhases(1, kAllPhases) != 0) {
        manager->PrepareResourceTables();
        manager->LoadLevelParams();
    }
    LoadMarkedPackages(row);
    return 1;
}

std::int32_t ReleaseSessionCharacter(S_BACK_READ_ARGS* arguments) {
    CGameSystemManager* manager = Manager();
    if (manager == nullptr) return 0;
    const std::int32_t row = Word(arguments, 2);
    const std::int32_t kind = Word(arguments, 3);
    const std::int32_t variant = Word(arguments, 4);
    // A nonzero word 5 releases everything but the voices, as 0xF7; otherwise the mask is 0xFF.
    const std::uint32_t flags = Word(arguments, 5) != 0 ? kReleaseKeepingVoice : kReleaseAll;
    manager->ReleaseResourceRow(row, variant, MotionSetOfKind(kind), kind, flags);
    manager->ReleaseLinkedRows(row, variant);
    CEffectManager* effects = GetEffectManager();
    // The pools have been dealt with by now, so without an effect manager the job is already
    // complete.
    if (effects == nullptr) return 1;
    ReleaseUnitEffectDefinitions(effects->definitions, row);
    ForEachLinkPair(row, [effects](std::uint16_t linked, std::uint16_t /*kind*/) {
        if (linked != SCharacterRowLayout::kNoLink)
            ReleaseUnitEffectDefinitions(effects->definitions, linked);
    });
    return 1;
}

}  // namespace

// The position in the table is the kind less the first kind: kind 14 is entry 8, LoadSoundSet. The
// order is therefore part of the request format, and moving an entry would make queued and noted
// requests run another routine.
const BackReadWork BackgroundJobKinds[kBackgroundJobKindCount] = {
    ChangeBattleCharacter,   ReleaseBattleCharacter,  ReleaseBattleCharacterParts,
    LoadResourceRow,         LoadResourceRow,         LoadTextureSlot,
    PreloadVoices,           LoadEffectResource,      LoadSoundSet,
    LoadEventSceneJob,       FinishEventSceneJob,     OpenComicMovieJob,
    AddCharacterForEffects,  ReleaseCharacterVariant, PrepareEventSceneContext,
    LoadEventSceneOfContext, AddSessionCharacter,     ReleaseSessionCharacter,
};

// Runs a noted request at once on the calling thread. Kinds that are not character changes are
// skipped without a word, and the routine's result is not passed on.
void RunNotedJobRequest(const CBackgroundJobRequest& request) {
    const std::uint32_t kind = request.words[CBackgroundJobRequest::kKindWord];
    if (std::find(std::begin(kCharacterJobKinds), std::end(kCharacterJobKinds), kind) ==
        std::end(kCharacterJobKinds))
        return;
    // The arguments start as zeros, so any word the request does not fill reads as 0, which the
    // routines take as a switch that is off.
    S_BACK_READ_ARGS arguments = {};
    std::copy(std::begin(request.words), std::end(request.words), arguments.words);
    // Replayed character changes leave the character images alone.
    if (kind == kChangeCharacterKind) arguments.words[kSkipImagesWord] = 1;
    BackgroundJobKinds[kind - kFirstBackgroundJobKind](&arguments);
}

// The kind is used as an index without a check, so callers must pass one from 6 to 23.
BackReadWork CBackgroundJobService::GetRoutine(std::uint32_t kind) {
    return BackgroundJobKinds[kind - kFirstBackgroundJobKind];
}

// Stores the request's words as raw bytes in the battle part of the progress record. Without a
// record nothing is noted and there is nothing to replay.
void CBackgroundJobService::NoteCharacterRequest(const CBackgroundJobRequest& request) {
    if (CProgressRecord* record = GetProgressRecord())
        record->battle.NoteJobRequest(reinterpret_cast<const std::uint8_t*>(request.words));
}

// ---- manager members --------------------------------------------------------------------------------------

void CGameSystemManager::RequestCharacter(std::int32_t character, std::int32_t variant, int flag,
                                          int formFlag, std::int32_t selector) {
    // Both lookups are done before the first request, so an unknown character or selector leaves
    // the pools and voice flags as they were.
    const VariantRow* variantRow = GetVariantRow(character, selector);
    const EntryRow* entry = FindEntryOfCharacter(character);
    if (variantRow == nullptr || entry == nullptr) return;
    const std::int32_t kind = entry->value12;
    // Offset 2 is always asked for, offset 1 only without the form flag. For a kind of group 1
    // that is 0x40 | 0x20 = 0x60 without it and 0x40 with it.
    const std::uint32_t motionFlags = KindMotionFlag(kind, 2) | (formFlag == 0 ? KindMotionFlag(kind, 1) : 0);
    RequestMotionSet(kind, motionFlags);
    const std::int32_t row = variantRow->value0;
    const std::int32_t modelFlags = database != nullptr ? database->GetCharacterMask(row, kind) : 0;
    RequestResourceRow(row, motionFlags, 0, static_cast<std::uint32_t>(modelFlags), flag == 0 ? 1 : 0,
                       variant, 0);
    if (characterPool != nullptr) characterPool->Request(kind, formFlag != 0 ? 2 : 4);
    // The narrator test comes first and wins over the form flag: byte6 equal to 9 gives 0x2,
    // otherwise a set form flag gives 0x8 and a clear one 0x4. Both voices then get the same bit,
    // although only byte6 was tested.
    const std::uint16_t bit = variantRow->byte6 == kNarratorVoice ? 1u << 1
                              : formFlag != 0                     ? 1u << 3
                                                                  : 1u << 2;
    SetVoiceBit(variantRow->byte6, bit);
    SetVoiceBit(variantRow->byte7, bit);
}

// Unlike RequestCharacter it takes the row and kind directly, with no lookup that could fail, and
// it asks for no voices. It also marks the effect data and resets the pools, so it begins a new
// set of requests instead of adding to one.
void CGameSystemManager::RequestCharacterForEffects(std::int32_t row, std::int32_t kind,
                                                    std::int32_t variant) {
    MarkRowForEffects(row, kind);
    ResetResourcePools();
    // Offset 2 of the kind's group plus the shared bit: group 1 gives 0x40 | 0x10000 = 0x10040.
    const std::uint32_t mask = KindMotionFlag(kind, 2) | kSharedMotionFlag;
    RequestMotionSet(kind, mask);
    const std::int32_t modelFlags = database != nullptr ? database->GetCharacterMask(row, kind) : 0;
    RequestResourceRow(row, mask, 0, static_cast<std::uint32_t>(modelFlags), 1, variant, 0);
    MarkCharacterResourceDeps(EffectLoadRequest(), row, 1);
    if (characterPool != nullptr) characterPool->Request(kind, 0);
}

void CGameSystemManager::ReleaseResourceRow(std::int32_t row, std::int32_t variant, std::int32_t motionSet,
                                            std::int32_t characterSlot, std::uint32_t flags) {
    // Each part has its own bit and its own null test, so a missing pool skips that part and the
    // others are still released.
    if ((flags & kReleaseModel) != 0 && modelPool != nullptr) modelPool->ReleaseSlot(row);
    if ((flags & kReleaseTexture) != 0 && texturePool != nullptr)
        texturePool->ReleaseSlot(ResolveTextureSlot(row, variant));
    // One bit covers two pools: the motion set and the character slot are released together.
    if ((flags & kReleaseMotion) != 0) {
        if (motionPool != nullptr) motionPool->ReleaseSlot(motionSet);
        if (characterPool != nullptr) characterPool->ReleaseSlot(characterSlot);
    }
    if ((flags & kReleaseVoice) != 0) {
        // The voice indices have to be found from the row, since the caller passes none. Only the
        // battle bits are cleared: a word of 0x000F becomes 0x0001, so a voice the session wants
        // stays wanted. No bank is unloaded here.
        const VariantRow* voices = FindVariantOfResourceRow(row);
        if (CVoiceLineTable* table = GetVoiceLineTable(); voices != nullptr && table != nullptr) {
            for (const std::uint32_t index : {std::uint32_t{voices->byte6}, std::uint32_t{voices->byte7}}) {
                if (index <= kLastVoiceIndex)
                    table->wantedGroups[index] &= static_cast<std::uint16_t>(~kBattleVoiceBits);
            }
        }
    }
}

void CGameSystemManager::ReleaseLinkedRows(std::int32_t row, std::int32_t variant) {
    // Row 33 is left out before its pairs are read, so nothing linked from it is released.
    if (row == kRowWithoutLinks) return;
    ForEachLinkPair(row, [this, variant](std::uint16_t linked, std::uint16_t kind) {
        // The row and the kind of a pair are handled apart, because either half may be 0xFFFF
        // while the other names something to release.
        if (linked != SCharacterRowLayout::kNoLink) {
            if (modelPool != nullptr) modelPool->ReleaseSlot(linked);
            const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(linked) : nullptr;
            // The flags stay 0 when the linked row has no data. They are copied with memcpy
            // because the row is a plain byte array with no promise of alignment.
            std::uint32_t linkedFlags = 0;
            if (data != nullptr)
                std::memcpy(&linkedFlags, data + SCharacterRowLayout::kFlags, sizeof(linkedFlags));
            // Only a linked row with this flag follows the owner's variant. For variant 2 it
            // releases the texture slot resolved for variant 2, and a linked row without the flag
            // the one for variant 0. Using the wrong variant could release another texture's slot.
            const bool takesVariant = (linkedFlags & SCharacterRowLayout::kFlagLinkedVariant) != 0;
            if (texturePool != nullptr)
                texturePool->ReleaseSlot(ResolveTextureSlot(linked, takesVariant ? variant : 0));
        }
        if (kind != SCharacterRowLayout::kNoLink) {
            // The motion pool is indexed by the motion set that belongs to the kind, the character
            // pool by the kind itself, so the two numbers must not be swapped.
            if (motionPool != nullptr) motionPool->ReleaseSlot(MotionSetOfKind(kind));
            if (characterPool != nullptr) characterPool->ReleaseSlot(kind);
        }
    });
}
