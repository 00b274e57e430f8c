// What each of the eighteen generator kinds tells: its priority class, when its situation has passed, when it
// gives up before its first step, and what each step of its run says.
#include "game/event/battle_message_generator.h"

#include "game/battle/battle_hud_service.h"
#include "game/data/battle_progress.h"
#include "game/data/param_message_fields.h"
#include "game/data/progress_record.h"
#include "game/event/mission_evaluation.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace {

using ELog = IBattleHudService::ELogBuilder;
using ESay = IBattleHudService::ESpeechBuilder;
using SSubjects = IBattleHudService::SMessageSubjects;

// Marks an empty officer field. OfficerAt returns null both for this and for an index outside the
// table, so code that must tell the two apart compares the raw field.
constexpr std::uint16_t kNoOfficer = 999;
constexpr std::uint16_t kNoArea = 255;
constexpr std::int32_t kAnyTeam = 255;
constexpr std::int32_t kNoSpeaker = -1;
// The game mode from which every speech step runs.
constexpr std::int32_t kFullMode = 2;
// Higher than every entry of kKindClass. OnReorder assigns it, and Run reads it back to end a
// defeat message after its log line.
constexpr std::int32_t kDecidedClass = 9;
constexpr std::int32_t kRaisedClass = 4;
constexpr std::int32_t kReliefBusyBudget = 30;
constexpr std::uint32_t kKillStep = 500;
// Officer bits: the alert flag (extended bit 36), the special state running, and the state bits the kinds
// read (under a player's control, leader).
constexpr std::uint32_t kAlertFlagBit = 36;
constexpr std::uint32_t kSpecialOn = 0x400;
// The squad-strength band bits: 40 to 60 percent, below 40.
constexpr std::uint32_t kFirstBand = 0x1;
constexpr std::uint32_t kSecondBand = 0x2;
// Area flags: the captain's post and the captain-placed flag; in the second word the held mark.
constexpr std::uint32_t kAreaCaptainPost = 0x4;
constexpr std::uint32_t kAreaCaptainPlaced = 0x10;
constexpr std::uint32_t kAreaHeldMark2 = 0x100;

// Indexed by kind, so the order must follow EKind. The entries of the four kinds that have their
// own case in KindClass are not read.
constexpr std::int32_t kKindClass[CBattleMessageGenerator::kKindCount] = {2, 2, 2, 2, 2, 2, 2, 4, 2,
                                                                          4, 4, 7, 8, 2, 4, 2, 4, 2};

// Kinds 0..17 by name.
enum EKind : std::uint32_t {
    // The order is part of the data: these values index kKindClass and kPeerLayout, choose the
    // mask bit in IsSuppressed and are written to saves as the kind byte.
    kKills500, kKills1000, kDefeat, kAreaTaken, kCaptainPlaced, kSquadWeak, kSquadWeaker, kRelieved, kPosted,
    kAreaDanger, kOpening, kDecided, kLost, kRivals, kPlayerMeets, kCaptainDeployed, kSpecialBegins, kSpecialEnds
};

// Offsets count from the start of the request, whose header and value fill the first 8 bytes.
// Offset 12 therefore reads bytes[4] as the low half and bytes[5] as the high half; an offset
// below 8 would wrap.
std::uint16_t Field(const BattleMessageRequest& request, std::uint32_t offset) {
    const std::uint32_t at = offset - 8;
    return static_cast<std::uint16_t>(request.bytes[at] | request.bytes[at + 1] << 8);
}

void SetField(BattleMessageRequest& request, std::uint32_t offset, std::uint16_t value) {
    request.bytes[offset - 8] = static_cast<std::uint8_t>(value);
    request.bytes[offset - 7] = static_cast<std::uint8_t>(value >> 8);
}

// Checks the index against the table before the lookup, since request fields can come from a save
// or from the online peer.
COfficer* OfficerAt(std::uint16_t index) {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || index == kNoOfficer || index >= static_cast<std::uint32_t>(roster->officerTable.count))
        return nullptr;
    return roster->GetOfficer(index);
}

CBattleArea* AreaAt(std::uint16_t number) {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || number == kNoArea || number >= static_cast<std::uint32_t>(roster->areaTable.count))
        return nullptr;
    return roster->GetArea(number);
}

std::int32_t GameMode() {
    const CProgressRecord* record = GetProgressRecord();
    // Without a record the mode is 0, below kFullMode, so speech steps that depend on the mode end
    // the run.
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

bool Muted(const COfficer* officer) {
    // A missing officer counts as not muted. IsObsolete relies on this for an area taken without a
    // named officer; where an officer is required, it tests for null itself.
    return officer != nullptr && CanOfficerSpeak(officer) == 0;
}

bool Available(const COfficer* officer) {
    // Run passes lookups that may be null and reads the officer's team right after, so it depends
    // on a null officer being reported as unavailable.
    return IsOfficerAvailable(officer) != 0;
}

bool IsLeader(const COfficer* officer) {
    return officer->HasState(COfficer::kStateLeader) != 0;
}

bool UnderPlayer(const COfficer* officer) {
    return officer->HasState(COfficer::kStatePlayerOfficer) != 0;
}

std::int32_t Budget() {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr ? mission->messageBudget : 0;
}

// The current stage's class from its battle row; 0 (no named class) without one.
std::int32_t StageClass() {
    const CParamDatabase* db = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (db == nullptr || record == nullptr) return 0;
    const std::uint32_t stage = record->battle.setup.stageEntry;
    // A stage entry past the table gives class 0, for which OpeningOf answers {8, 0, 0} and
    // DecidedClassOf answers 4.
    return stage < std::size(db->battleRows) ? BattleRowStageClass(db->battleRows[stage]) : 0;
}

// The opening's line class, whether the player's side speaks it and whether an answer follows, and the
// decided line's class, by the stage's class.

struct SOpening {
    std::int32_t lineClass;
    std::int32_t playerSide;
    std::int32_t reply;
};

// RunOpening hands the first two values to the opening line and the third to the reply. Classes 2
// and 4 differ from class 3 just in the side that speaks.
SOpening OpeningOf(std::int32_t stageClass) {
    switch (stageClass) {
        case 2:
        case 4:
            return {4, 1, 1};
        case 3:
            return {4, 0, 1};
        case 5:
            return {5, 0, 1};
        case 6:
            return {0, 0, 0};
        case 8:
            return {2, 1, 1};
        case 9:
            return {6, 0, 0};
        case 11:
            return {3, 0, 0};
        default:
            return {8, 0, 0};
    }
}

// Stage classes 6, 8 and 11 share the default here, although OpeningOf gives each of them its own
// opening.
std::int32_t DecidedClassOf(std::int32_t stageClass) {
    switch (stageClass) {
        case 2:
        case 3:
        case 4:
            return 0;
        case 5:
            return 1;
        case 9:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

// The request bytes that steer a generator: urgent, yields, all modes.
int CBattleMessageGenerator::IsUrgent() const {
    // The three flags are the low bytes of the header, and any nonzero byte counts as set. A
    // header of 0x00010100 yields and runs in all modes but is not urgent.
    return (request.header & 0xFF) != 0 ? 1 : 0;
}

int CBattleMessageGenerator::Yields() const {
    return ((request.header >> 8) & 0xFF) != 0 ? 1 : 0;
}

int CBattleMessageGenerator::AllModes() const {
    return ((request.header >> 16) & 0xFF) != 0 ? 1 : 0;
}

int CBattleMessageGenerator::IsBusy(std::int32_t threshold) const {
    // A generator that does not yield is not busy at any budget. The budget also holds the weight
    // this generator was created with, less what it has spent, so its own share counts towards the
    // threshold.
    return Yields() != 0 && Budget() >= threshold ? 1 : 0;
}

int CBattleMessageGenerator::IsSuppressed(const COfficer* a, const COfficer* b) const {
    const CBattleMission* mission = GetBattleMission();
    // One bit for each kind: kind 5 tests 0x20. The same bit is used in the mission's mask and in
    // an officer's mask, and the shift is valid because creation refuses kinds of 18 and above.
    const std::uint32_t bit = 1u << kind;
    if (mission != nullptr && (mission->allMessagesOff != 0 || (mission->messageKindMask & bit) != 0)) return 1;
    if (a != nullptr && (a->messageMask & bit) != 0) return 1;
    return b != nullptr && (b->messageMask & bit) != 0 ? 1 : 0;
}

std::int32_t CBattleMessageGenerator::KindClass() const {
    switch (kind) {
        case kDefeat: {
            const COfficer* defeated = OfficerAt(Field(request, 12));
            // A defeated officer with the alert flag lifts the message from class 2 to 4. The flag
            // is read when Setup runs, so a later change of it does not alter the priority.
            return defeated != nullptr && defeated->HasExtFlagBit(kAlertFlagBit) != 0 ? kRaisedClass : 2;
        }
        case kAreaTaken: {
            const CBattleArea* area = AreaAt(Field(request, 8));
            return area != nullptr && (area->flags2 & kAreaHeldMark2) != 0 ? kRaisedClass : 2;
        }
        case kSquadWeak:
        case kSquadWeaker: {
            const COfficer* officer = OfficerAt(Field(request, 8));
            return officer != nullptr && officer->HasExtFlagBit(kAlertFlagBit) != 0 ? kRaisedClass : 2;
        }
        default:
            return kKindClass[kind];
    }
}

void CBattleMessageGenerator::OnReorder() {
    if (kind != kDefeat) return;
    const COfficer* defeated = OfficerAt(Field(request, 12));
    // Applies to leaders outside team 0. Besides the order of the queue, the new priority makes
    // Run stop at step 1, so the defeat is logged but no officer speaks.
    if (defeated != nullptr && IsLeader(defeated) && defeated->team != 0) priority = kDecidedClass;
}

// Setup uses this to refuse a request and ShouldGiveUp uses it again before the first step. The
// null checks matter beyond the answer: ShouldGiveUp reads through the same officers and areas
// without testing them again.
int CBattleMessageGenerator::IsObsolete() const {
    const std::uint16_t f8 = Field(request, 8);
    switch (kind) {
        case kKills500:
        case kKills1000:
        case kSquadWeak:
        case kSquadWeaker:
        case kSpecialBegins:
        case kSpecialEnds: {
            const COfficer* officer = OfficerAt(f8);
            return officer == nullptr || IsSuppressed(officer) != 0 || Muted(officer) ? 1 : 0;
        }
        case kDefeat: {
            const std::uint16_t killer = f8;
            // A field of 999 means a defeat without a killer and is accepted. Any other index that
            // finds no officer makes the message obsolete.
            if (killer != kNoOfficer && OfficerAt(killer) == nullptr) return 1;
            const COfficer* defeated = OfficerAt(Field(request, 12));
            if (defeated == nullptr) return 1;
            // Urgent requests pass over the silencing masks and muted officers, but not the
            // subject checks above, because later steps need those subjects.
            if (IsUrgent() != 0) return 0;
            return IsSuppressed(defeated) != 0 || Muted(defeated) ? 1 : 0;
        }
        case kAreaTaken: {
            if (AreaAt(f8) == nullptr) return 1;
            const std::uint16_t index = Field(request, 12);
            const COfficer* officer = OfficerAt(index);
            if (index != kNoOfficer && officer == nullptr) return 1;
            if (IsUrgent() != 0) return 0;
            // The officer may be null here when the field is 999. IsSuppressed then tests just the
            // battle's own settings, and Muted answers false.
            return IsSuppressed(officer) != 0 || Muted(officer) ? 1 : 0;
        }
        case kCaptainPlaced: {
            const COfficer* captain = OfficerAt(Field(request, 12));
            if (AreaAt(f8) == nullptr || captain == nullptr) return 1;
            return IsSuppressed(captain) != 0 || Muted(captain) ? 1 : 0;
        }
        case kRelieved:
        case kRivals:
        case kPlayerMeets: {
            const COfficer* a = OfficerAt(f8);
            // Rivals carry a team at offset 10, so their second officer is at 12. The other two
            // kinds have no team fields and keep the second officer at 10. ShouldGiveUp and Run
            // must read the same places.
            const COfficer* b = OfficerAt(Field(request, kind == kRivals ? 12 : 10));
            if (a == nullptr || b == nullptr) return 1;
            return IsSuppressed(a, b) != 0 || Muted(a) || Muted(b) ? 1 : 0;
        }
        case kPosted: {
            const COfficer* officer = OfficerAt(f8);
            if (officer == nullptr || AreaAt(Field(request, 12)) == nullptr) return 1;
            return IsSuppressed(officer) != 0 || Muted(officer) ? 1 : 0;
        }
        case kAreaDanger:
        case kCaptainDeployed:
            return AreaAt(f8) == nullptr || IsSuppressed() != 0 ? 1 : 0;
        case kLost:
            // Field 8 of this kind is a plain value that Run passes on to the text builders. The
            // officer is at offset 10.
            return OfficerAt(Field(request, 10)) == nullptr || IsSuppressed() != 0 ? 1 : 0;
        default:
            return IsSuppressed();
    }
}

int CBattleMessageGenerator::ShouldGiveUp() {
    // Has to come first: the cases below use areas and officers unchecked, and this call has just
    // shown that they exist.
    if (IsObsolete() != 0) return 1;
    const std::uint16_t f8 = Field(request, 8);
    const std::uint16_t f10 = Field(request, 10);
    switch (kind) {
        case kKills500:
            return IsFresh(60) != 0 && IsBusy() == 0 ? 0 : 1;
        case kCaptainPlaced: {
            const CBattleArea* area = AreaAt(f8);
            const COfficer* captain = OfficerAt(Field(request, 12));
            // A held area, or a captain whose kind is below 2, is announced whatever the time, the
            // budget or the present owner.
            if ((area->flags2 & kAreaHeldMark2) != 0 || captain->kind < 2) return 0;
            const bool quiet = Yields() == 0 || IsUrgent() != 0 || Budget() <= kBusyBudget - 1;
            // The situation must still be as it was when requested: the area belongs to the team
            // in field 10 and still has its captain-placed flag.
            const bool keep = IsFresh(60) != 0 && quiet && f10 == area->owner && (area->flags & kAreaCaptainPlaced) != 0;
            return keep ? 0 : 1;
        }
        case kSquadWeak:
            if (f10 == 0) return 0;
            return IsFresh(60) != 0 && IsBusy() == 0 ? 0 : 1;
        case kSquadWeaker:
            if (f10 != 0) return 0;
            return IsFresh(60) != 0 && IsBusy() == 0 ? 0 : 1;
        case kRelieved:
            return Available(OfficerAt(f8)) ? 0 : 1;
        case kOpening:
            // The value -1 is stored in 16 bits as 0xFFFF, which is the form RunOpening compares
            // against.
            SetField(request, 8, static_cast<std::uint16_t>(kNoSpeaker));
            return 0;
        case kRivals:
        case kPlayerMeets: {
            const COfficer* a = OfficerAt(f8);
            const COfficer* b = OfficerAt(Field(request, kind == kRivals ? 12 : 10));
            const bool met = a->IsInContact(b) != 0 && Available(a) && Available(b) && a->team != b->team;
            if (!met) return 1;
            // Only rivals have the 30-second limit here. For a player's meeting, time and budget
            // are judged in Run, where a leader is exempt from both.
            return kind == kRivals && IsFresh(30) == 0 ? 1 : 0;
        }
        default:
            return 0;
    }
}

int CBattleMessageGenerator::Log(IBattleHudService::ELogBuilder builder, const SSubjects& subjects) {
    CBattleMission* mission = GetBattleMission();
    IBattleHudService* hud = GetBattleHudService();
    if (mission == nullptr || hud == nullptr) return 0;
    char text[kLogTextBytes] = {};
    const float seconds = hud->BuildBattleLogText(builder, subjects, text, sizeof(text));
    // A display time of zero means there is nothing to show, so no line is posted and no weight is
    // charged. The answer is still 0, and a later speech step can follow.
    if (seconds == 0.0f) return 0;
    mission->PostBattleLog(text, seconds, 0, 0, 0);
    SpendLogWeight(seconds);
    return 0;
}

int CBattleMessageGenerator::Say(IBattleHudService::ESpeechBuilder builder, const SSubjects& subjects) {
    CBattleMission* mission = GetBattleMission();
    IBattleHudService* hud = GetBattleHudService();
    if (mission == nullptr || hud == nullptr) return 0;
    IBattleHudService::SOfficerLine line = {};
    // When no line can be built, the weight is kept and the run moves on to its next step.
    if (hud->BuildSpeechLine(builder, subjects, line) == 0) return 0;
    PostLine(line);
    return 0;
}

void CBattleMessageGenerator::PostLine(const IBattleHudService::SOfficerLine& line) {
    if (CBattleMission* mission = GetBattleMission()) {
        mission->PostSpeech(line.text, line.voiceId, line.nameIndex, static_cast<std::uint8_t>(line.portrait),
                            line.style, line.team, const_cast<COfficer*>(line.speaker), 1, 1,
                            line.portraitVariant);
    }
    // Every speech line goes through here, from Say or from RunOpening, so each one costs the same
    // weight.
    SpendSpeechWeight();
}

int CBattleMessageGenerator::Run() {
    std::uint8_t current = step;
    // Raised before the switch, so each return of 0 resumes one step further on. Branches that
    // assign step themselves do so after this and thereby skip steps.
    ++step;
    const std::uint16_t f8 = Field(request, 8);
    const std::uint16_t f10 = Field(request, 10);
    const std::uint16_t f12 = Field(request, 12);
    const std::uint16_t f14 = Field(request, 14);
    const std::int32_t mode = GameMode();
    // The same condition as IsBusy() == 0, taken once before this step spends any weight.
    const bool quiet = Yields() == 0 || Budget() < kBusyBudget;
    SSubjects s = {};
    switch (kind) {
        case kKills500:
        case kKills1000: {
            COfficer* officer = OfficerAt(f8);
            const bool subject = Available(officer) && officer->team == f10;
            // The kill count is split over two fields, low half first: 0x86A0 and 1 make 100000.
            const std::uint32_t count = f12 | static_cast<std::uint32_t>(f14) << 16;
            s.officer = officer;
            s.team = f10;
            if (current == 0) {
                // A 500-kill message is dropped once the next mark is reached: a count of 500 is
                // told while the officer has fewer than 1000 kills. The 1000-kill kind has no such
                // limit.
                const bool current500 = kind == kKills1000 || (subject && officer->koCount < count + kKillStep);
                if (!subject || !current500) return 1;
                s.value = static_cast<std::int32_t>(count);
                return Log(ELog::kKillCount, s);
            }
            // The officer is checked again at each step, because updates pass between lines and
            // the officer may have become unavailable or changed team.
            if (mode < kFullMode || !subject) return 1;
            if (current == 1) return Say(kind == kKills500 ? ESay::kMilestone : ESay::kBigMilestone, s);
            if (current == 2 && f10 == 0) {
                if (kind == kKills500) {
                    if (!(UnderPlayer(officer) || quiet)) return 1;
                    return Say(ESay::kAllyReply, s);
                }
                // Unlike the 500-kill kind, a crowded budget does not end the run here. The
                // builder is told of it through the flag instead.
                s.flag = IsBusy() == 0 ? 1 : 0;
                return Say(ESay::kAllyCheer, s);
            }
            // For team 0, step 2 is the ally's line and step 3 the other side's. Other teams have
            // the other side's line at step 2, so step 3 is skipped to keep it from being said
            // twice; step 4 ends both runs.
            if (current == 2) step = 4;
            if (current == 2 || current == 3) {
                s.team = officer->team;
                s.otherTeam = kAnyTeam;
                return Say(ESay::kOtherSide, s);
            }
            return 1;
        }
        case kDefeat: {
            COfficer* killer = OfficerAt(f8);
            COfficer* defeated = OfficerAt(f12);
            if (defeated == nullptr) return 1;
            // With a killer, both officers must still be on the teams recorded in the request, and
            // those teams must differ. Without one, just the defeated officer's team is compared.
            // The log line at step 0 is posted whatever the result.
            const bool matching = killer != nullptr ? Available(killer) && killer->team == f10 &&
                                                          defeated->team == f14 && f10 != f14
                                                    : defeated->team == f14;
            if (current == 0) {
                s = {defeated, killer, nullptr, f14, f10, 0, Field(request, 20), 0, Field(request, 16),
                     Field(request, 18)};
                return Log(ELog::kDefeat, s);
            }
            if ((mode < kFullMode && AllModes() == 0) || priority == kDecidedClass || !matching) return 1;
            if (current == 1) {
                s = {defeated, nullptr, nullptr, f14, 0, 0, Field(request, 20), Field(request, 22), 0, 0};
                return Say(ESay::kLastWords, s);
            }
            const CBattleArea* place = AreaAt(Field(request, 24));
            // Ends the run after the last words if the place has changed owner since the request
            // or is a captain's post. When field 24 names no area, this test does not apply.
            if (place != nullptr && (place->owner != Field(request, 26) || (place->flags & kAreaCaptainPost) != 0))
                return 1;
            // The victor and the replies need a killer, and a defeated officer whose speaker rank
            // is at most 1.
            if (killer == nullptr || GetEntrySpeakerRankOf(defeated) > 1) return 1;
            if (current == 2) {
                s = {killer, defeated, nullptr, f10, 0, 0, 0, 0, 0, 0};
                return Say(ESay::kVictor, s);
            }
            if (current == 3 && f10 == 0) {
                // A crowded budget ends the whole run here, so the other side's line at step 4 is
                // dropped as well.
                if (IsBusy() != 0) return 1;
                s = {killer, nullptr, nullptr, f10, 0, 0, 0, 0, 0, 0};
                return Say(ESay::kAllyReply, s);
            }
            // Teams other than 0 give the other side's line at step 3. Moving to 5 skips the step
            // 4 that would repeat it.
            if (current == 3) step = 5;
            if (current == 3 || current == 4) {
                s = {killer, nullptr, nullptr, f10, f14, 0, 0, 0, 0, 0};
                return Say(ESay::kOtherSide, s);
            }
            return 1;
        }
        case kAreaTaken: {
            CBattleArea* area = AreaAt(f8);
            if (area == nullptr) return 1;
            COfficer* officer = OfficerAt(f12);
            const bool post = (area->flags & kAreaCaptainPost) != 0;
            const bool held = (area->flags2 & kAreaHeldMark2) != 0;
            // A nonzero field 16 keeps the capture quiet, unless the area is a captain's post.
            const bool open = Field(request, 16) == 0 || post;
            if (current == 0) {
                // A held area needs neither time nor budget. For other areas, an urgent request
                // lifts the budget condition but not the one on time.
                const bool fresh = open && (held || (IsFresh(60) != 0 && (Yields() == 0 || IsUrgent() != 0 ||
                                                                          Budget() < kBusyBudget)));
                if (!fresh) return 1;
                s = {nullptr, officer, area, f10, f14, 0, 0, 0, 0, 0};
                return Log(ELog::kAreaCapture, s);
            }
            if ((mode < kFullMode && AllModes() == 0) || officer == nullptr) return 1;
            // Stricter than the log step: the officer must be available and on the capturing team
            // in field 14, which must still own the area unless it is a captain's post. Being
            // urgent does not help against a crowded budget here.
            const bool speaker = open && (f14 == area->owner || post) && f14 == officer->team && Available(officer) &&
                                 (held || (IsFresh(60) != 0 && IsBusy() == 0));
            if (!speaker) return 1;
            s = {officer, nullptr, nullptr, f14, 0, 0, 0, 0, 0, 0};
            if (current == 1) return Say(ESay::kCapture, s);
            if (current == 2 && f14 == 0) {
                // Makes a difference for held areas alone, since the others have already passed
                // the budget test above. An officer under a player's control gets the reply even
                // then.
                if (!(UnderPlayer(officer) || quiet)) return 1;
                return Say(ESay::kAllyReply, s);
            }
            if (current == 2) step = 4;
            if (current == 2 || current == 3) {
                s.team = officer->team;
                s.otherTeam = f10;
                return Say(ESay::kOtherSide, s);
            }
            return 1;
        }
        case kCaptainPlaced:
            if (current != 0) return 1;
            s.area = AreaAt(f8);
            s.officer = OfficerAt(f12);
            return Log(ELog::kAreaCaptain, s);
        case kSquadWeak:
        case kSquadWeaker: {
            COfficer* officer = OfficerAt(f8);
            const bool own = Available(officer) && officer->team == 0;
            const bool first = kind == kSquadWeak;
            // Read only for an available officer of team 0, so warningBits is not reached through
            // a missing officer.
            const std::uint32_t bands = own ? officer->warningBits : 0;
            // The two kinds do not overlap: with both bits set, bands is 0x3 and only the weaker
            // kind speaks; with 0x1 alone, only the first does.
            const bool inBand = first ? (bands & kFirstBand) != 0 && (bands & kSecondBand) == 0
                                      : (bands & kSecondBand) != 0;
            s.officer = officer;
            s.value = first ? 0 : 1;
            s.flag = f10 != 0 ? 1 : 0;
            // A nonzero field 10 tells the line without looking at the bands. It also lets the
            // speech step below ignore the budget.
            if (current == 0) return own && (f10 != 0 || inBand) ? Log(ELog::kSquadStrength, s) : 1;
            if (current == 1 && own && !(f10 == 0 && IsBusy() != 0)) return Say(ESay::kSquadStrength, s);
            return 1;
        }
        case kRelieved: {
            COfficer* relieved = OfficerAt(f8);
            COfficer* relieving = OfficerAt(f10);
            const bool own = Available(relieved) && relieved->team == 0;
            s.officer = relieved;
            s.other = relieving;
            if (current == 0) return own ? Log(ELog::kRelief, s) : 1;
            // Thanks has a higher limit than other lines: at a budget of 20 it is still spoken,
            // while the default threshold of 10 would silence it.
            if (current == 1 && own && IsFresh(60) != 0 && IsBusy(kReliefBusyBudget) == 0)
                return Say(ESay::kThanks, s);
            return 1;
        }
        case kPosted: {
            COfficer* officer = OfficerAt(f8);
            CBattleArea* area = AreaAt(f12);
            // Checked at both steps, so if the area changes hands after the log line, the
            // officer's speech is dropped.
            const bool ok = area != nullptr && Available(officer) && officer->team == f10 && f14 == area->owner;
            if (!ok || current > 1) return 1;
            s = {officer, nullptr, area, f10, 0, 0, 0, 0, 0, 0};
            return current == 0 ? Log(ELog::kAreaOfficer, s) : Say(ESay::kAreaPost, s);
        }
        case kAreaDanger: {
            CBattleArea* area = AreaAt(f8);
            const bool ok = area != nullptr && f10 == area->owner && (area->flags & kAreaCaptainPost) == 0;
            if (!ok || current > 1) return 1;
            s.area = area;
            return current == 0 ? Log(ELog::kAreaDanger, s) : Say(ESay::kAreaDanger, s);
        }
        case kOpening:
            return RunOpening(current);
        case kDecided:
            if (current == 0) return Log(ELog::kDecided, s);
            if (current != 1) return 1;
            s.value = DecidedClassOf(StageClass());
            return Say(ESay::kDecided, s);
        case kLost:
            s.officer = OfficerAt(f10);
            s.value = f8;
            if (current == 0) return Log(ELog::kBattleEnd, s);
            if (current == 1 && mode >= kFullMode) return Say(ESay::kBattleEnd, s);
            return 1;
        case kRivals:
        case kPlayerMeets: {
            COfficer* a = OfficerAt(f8);
            COfficer* b = OfficerAt(kind == kRivals ? f12 : f10);
            if (a == nullptr || b == nullptr) return 1;
            s.officer = a;
            s.other = b;
            // Rivals get just the log line. Their contact was tested by ShouldGiveUp in the same
            // Update call, so it is not tested again.
            if (kind == kRivals) return current == 0 ? Log(ELog::kEncounter, s) : 1;
            const bool met = a->IsInContact(b) != 0 && Available(a) && Available(b) && a->team != b->team;
            if (current == 0) {
                // Meeting a leader is told whatever the time and budget. With anyone else, the
                // message must be fresh and the budget low, unless it is urgent or does not yield.
                const bool go = met && (IsLeader(b) || (IsFresh(60) != 0 && (Yields() == 0 || IsUrgent() != 0 ||
                                                                            Budget() < kBusyBudget)));
                return go ? Log(ELog::kEncounter, s) : 1;
            }
            // The speech depends on the request's all-modes flag and not on the game mode.
            if (AllModes() == 0 || current != 1) return 1;
            if (!met || !(IsLeader(b) || (IsFresh(60) != 0 && IsBusy() == 0))) return 1;
            // The roles are swapped for the speech: b, the second officer of the request, is the
            // speaker and a the one addressed.
            s = {b, a, nullptr, b->team, 0, 0, 0, 0, 0, 0};
            return Say(ESay::kRival, s);
        }
        case kCaptainDeployed: {
            CBattleArea* area = AreaAt(f8);
            if (current != 0 || area == nullptr) return 1;
            const bool holding = Yields() != 0 && IsUrgent() == 0 && Budget() > kBusyBudget - 1;
            // A nonzero field 12 skips the tests of time and budget, but the owner must still
            // match and a captain's post is left out in every case.
            const bool show = f10 == area->owner && (area->flags & kAreaCaptainPost) == 0 &&
                              (f12 != 0 || (IsFresh(60) != 0 && !holding));
            if (!show) return 1;
            s.area = area;
            return Log(ELog::kAreaHold, s);
        }
        case kSpecialBegins: {
            COfficer* officer = OfficerAt(f8);
            const bool on = Available(officer) && officer->team == f10 && (officer->gaugeFlags & kSpecialOn) != 0;
            s.officer = officer;
            s.value = f12;
            if (on && current == 0) return Log(ELog::kSpecialState, s);
            if (on && current == 1) return Say(ESay::kSpecialState, s);
            // However its run ends, the officer's special state has been told.
            if (officer != nullptr) officer->messageLatch = 1;
            return 1;
        }
        case kSpecialEnds: {
            COfficer* officer = OfficerAt(f8);
            if (current != 0) return 1;
            // The latch is set when a kSpecialBegins run ends, so an ending is told only after
            // that. It is not cleared here.
            const bool show = Available(officer) && officer->team == f10 && officer->messageLatch != 0 &&
                              (officer->gaugeFlags & kSpecialOn) == 0;
            s.officer = officer;
            return show ? Log(ELog::kSpecialStateEnd, s) : 1;
        }
        default:
            return 1;
    }
}

int CBattleMessageGenerator::RunOpening(std::uint8_t current) {
    IBattleHudService* hud = GetBattleHudService();
    if (hud == nullptr) return 1;
    const SOpening opening = OpeningOf(StageClass());
    IBattleHudService::SOfficerLine line = {};
    if (current == 0) {
        std::int32_t speaker = kNoSpeaker;
        // With no opening line, step 0 spends nothing and answers 0; step 1 then finds no speaker
        // and ends the run.
        if (hud->BuildOpeningLine(line, opening.lineClass, opening.playerSide, &speaker) == 0) {
            SetField(request, 8, static_cast<std::uint16_t>(kNoSpeaker));
            return 0;
        }
        // The speaker is kept in the request because step 1 runs in a later update and the request
        // is part of the saved state.
        SetField(request, 8, static_cast<std::uint16_t>(speaker));
    } else if (current == 1 && Field(request, 8) != static_cast<std::uint16_t>(kNoSpeaker)) {
        const COfficer* officer = OfficerAt(Field(request, 8));
        if (officer == nullptr || hud->BuildOpeningReplyLine(line, officer, opening.reply) == 0) return 1;
    } else {
        return 1;
    }
    PostLine(line);
    return 0;
}

std::int32_t CBattleMessageGenerator::GetEntrySpeakerRankOf(const COfficer* officer) const {
    const IBattleHudService* hud = GetBattleHudService();
    // Without the service the rank is 0, which passes the limit of 1 in the defeat run.
    return hud != nullptr ? hud->GetSpeakerRank(officer) : 0;
}

namespace {

// What each request field of a kind names, from +8 on: an officer (999 none), an area (255 none), a team, a
// kill count's two halves, or a value any 16 bits may hold.
enum EPeerField : std::uint8_t { kAny, kOfficer, kArea, kTeam, kCountLow, kCountHigh };

constexpr std::uint32_t kPeerFields = 10;
// Rows list leading fields only. The rest are zero-filled, which is kAny, so that enumerator must
// stay first for unnamed fields to go unchecked. Entry i describes the field at offset 8 + 2 * i.
constexpr EPeerField kPeerLayout[CBattleMessageGenerator::kKindCount][kPeerFields] = {
    {kOfficer, kTeam, kCountLow, kCountHigh},
    {kOfficer, kTeam, kCountLow, kCountHigh},
    {kOfficer, kTeam, kOfficer, kTeam},
    {kArea, kTeam, kOfficer, kTeam},
    {kArea, kTeam, kOfficer},
    {kOfficer},
    {kOfficer},
    {kOfficer, kOfficer},
    {kOfficer, kTeam, kArea, kTeam},
    {kArea, kTeam},
    {},
    {},
    {kAny, kOfficer},
    {kOfficer, kTeam, kOfficer, kTeam},
    {kOfficer, kOfficer},
    {kArea, kTeam},
    {kOfficer, kTeam},
    {kOfficer, kTeam},
};
constexpr std::uint16_t kMaxPeerTeam = 3;
constexpr std::uint32_t kMaxKillCount = 100000;
// Kind 2's place area: 0xFFFF names none.
constexpr std::uint32_t kDefeatPlaceField = 24;

}  // namespace

int CheckPeerMessageRequest(std::uint32_t kind, BattleMessageRequest& request) {
    if (kind >= CBattleMessageGenerator::kKindCount) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    // Without a roster both counts are 0, so officer and area fields pass only with their empty
    // marks, 999 and 255.
    const auto officers = roster != nullptr ? static_cast<std::uint32_t>(roster->officerTable.count) : 0u;
    const auto areas = roster != nullptr ? static_cast<std::uint32_t>(roster->areaTable.count) : 0u;
    for (std::uint32_t i = 0; i < kPeerFields; ++i) {
        const std::uint32_t offset = 8 + 2 * i;
        const std::uint16_t value = Field(request, offset);
        switch (kPeerLayout[kind][i]) {
            case kOfficer:
                if (value != kNoOfficer && value >= officers) return 0;
                break;
            case kArea:
                if (value != kNoArea && value >= areas) return 0;
                break;
            case kTeam:
                if (value > kMaxPeerTeam) return 0;
                break;
            case kCountLow: {
                // The high half is taken from the next field, so a kCountLow entry in the layout
                // must be followed by kCountHigh.
                const std::uint32_t count = value | static_cast<std::uint32_t>(Field(request, offset + 2)) << 16;
                // Too large a count is cut down, not refused: 200000 becomes 100000, stored as
                // 0x86A0 and 1.
                if (count > kMaxKillCount) {
                    SetField(request, offset, static_cast<std::uint16_t>(kMaxKillCount & 0xFFFF));
                    SetField(request, offset + 2, static_cast<std::uint16_t>(kMaxKillCount >> 16));
                }
                break;
            }
            case kAny:
            case kCountHigh:
                break;
        }
    }
    // The place is checked apart from the table because its empty mark is 0xFFFF. The area mark
    // 255 gets no exemption here.
    if (kind == kDefeat) {
        const std::uint16_t place = Field(request, kDefeatPlaceField);
        if (place != 0xFFFF && place >= areas) return 0;
    }
    return 1;
}

int PostPeerMessageGenerator(std::uint32_t kind, const BattleMessageRequest& request, int fromConnectedPeer) {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || fromConnectedPeer == 0 || IsOnlineHostMachine()) return 0;
    // Works on a copy, since the check may lower the kill count and the caller's request is
    // constant; the copy is what gets queued.
    BattleMessageRequest checked = request;
    if (CheckPeerMessageRequest(kind, checked) == 0) return 0;
    return mission->PostMessageGenerator(kind, checked, 1);
}
