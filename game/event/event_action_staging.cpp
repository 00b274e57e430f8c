// The mission-event actions that stage the battle around the fighting: outcome requests, music, the event
// camera, event scenes, collection notices, the notice box and the players' controller events.
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_request_service.h"
#include "game/camera/camera_director.h"
#include "game/data/mission_texts.h"
#include "game/event/event_action.h"
#include "game/event/event_action_local.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_player.h"
#include "game/roster/unit_controller.h"
#include "game/scene/event_scene.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"

using namespace event_action;

namespace {

// The outcome request kinds of the two request types.
constexpr std::int32_t kRequestEventScene = 0;
constexpr std::int32_t kRequestProgressValue = 1;
// The types that queue outcome requests; the last of them in an event works the queue off.
constexpr std::uint32_t kRequestTypes[] = {18, 42, 153};
constexpr std::uint8_t kNoMusicOverride = 255;
// Controller events that a mission does not raise for the players.
constexpr std::uint16_t kNoEvent = 0;
constexpr std::uint16_t kSkippedEvent = 4;

bool IsRequestType(std::uint32_t type) {
    for (const std::uint32_t requestType : kRequestTypes) {
        if (type == requestType) return true;
    }
    return false;
}

// Whether the action is the last request-queuing action of the event with its event index in the first
// group: the requests of an event are taken together once all of them are queued.
bool IsLastRequestAction(const CEventAction& action) {
    // The queue flag depends on finding this very action in the mission's first event group. If
    // the mission, the group or the event is missing the answer is false, and the request is
    // queued without being marked as last.
    const CBattleMission* mission = GetBattleMission();
    const CMissionEventGroup* group = mission != nullptr ? mission->FindEventGroup(0) : nullptr;
    const CMissionEvent* event = group != nullptr ? group->GetEvent(action.eventIndex) : nullptr;
    if (event == nullptr) return false;
    const CEventAction* last = nullptr;
    // The walk does not stop at the first match, because the latest one is wanted. With action
    // types 18, 5 and 42 in one event, last ends on the 42.
    for (std::uint32_t i = 0; i < event->actionCount; ++i) {
        const CEventAction* listed = event->GetAction(i);
        if (listed != nullptr && IsRequestType(listed->type)) last = listed;
    }
    // Addresses are compared rather than types, so two requests of the same type in one event are
    // told apart and only the later one closes the queue.
    return last == &action;
}

void QueueRequest(const CEventAction& action, std::int32_t kind, std::uint16_t value, bool flag) {
    if (IBattleRequestService* requests = GetBattleRequestService())
        requests->QueueBattleRequest(kind, value, flag ? 1 : 0, IsLastRequestAction(action) ? 1 : 0);
}

}  // namespace

int QueueOutcomeRequest::Init(const std::uint8_t* /*entry*/) {
    value = GetParam(1);
    flag = GetParam(2);
    return 1;
}

int QueueOutcomeRequest::Execute(std::uint8_t /*mask*/) {
    // The switch is inverted here: a P2 of 1 passes false, and every other value, 0 included,
    // passes true.
    QueueRequest(*this, kRequestProgressValue, value, flag != 1);
    return 1;
}

int QueueOutcomeRequestZero::Init(const std::uint8_t* /*entry*/) {
    value = GetParam(1);
    flag = GetParam(2);
    return 1;
}

int QueueOutcomeRequestZero::Execute(std::uint8_t /*mask*/) {
    // Here the switch is passed straight, so any nonzero P2 counts as true, the opposite sense to
    // QueueOutcomeRequest.
    QueueRequest(*this, kRequestEventScene, value, flag != 0);
    return 1;
}

int PlayMusic::Init(const std::uint8_t* /*entry*/) {
    track = GetParam(1);
    fade = GetParam(2);
    delay = Seconds(GetParam(3));
    stop = GetParam(4);
    return 1;
}

int PlayMusic::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int PlayMusic::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    CProgressRecord* record = GetProgressRecord();
    // A stop request wins over everything else in the action: P1 and P2 are not looked at, and the
    // fade time is the fixed kStopFadeMs.
    if (stop == 1) {
        // The record forgets its track only when the player reports a nonzero result, so it is
        // left alone if Stop returns 0.
        if (music.Stop(kStopFadeMs) != 0 && record != nullptr)
            record->battle.musicTrack = static_cast<std::uint8_t>(CBgmPlayer::kNoTrack);
        return 1;
    }
    // When the requested track is already the current one it is restarted, and neither the
    // override nor the recorded track is touched.
    if (music.GetCurrentTrack() == track) {
        music.Restart(track, fade);
        return 1;
    }
    const bool overridden = record != nullptr && record->battle.musicOverride != kNoMusicOverride;
    music.Play(overridden ? record->battle.musicOverride : track, fade);
    // The track the event asked for is recorded, not the override that may be playing instead.
    // With P1 at 3 and an override of 12, the player gets 12 and the record gets 3.
    if (record != nullptr) record->battle.musicTrack = static_cast<std::uint8_t>(track);
    return 1;
}

int RequestEventCamera::Init(const std::uint8_t* /*entry*/) {
    // One pass reads a coordinate of each point: the eye comes from parameters 1 to 3 and the
    // target from 4 to 6. The fourth component of both is set to 1 below.
    for (std::uint32_t i = 0; i < 3; ++i) {
        eye[i] = static_cast<float>(GetParam(1 + i));
        target[i] = static_cast<float>(GetParam(4 + i));
    }
    eye[3] = 1.0f;
    target[3] = 1.0f;
    unusedValue = GetParam(7);
    flyTime = Seconds(GetParam(8));
    holdTime = Seconds(GetParam(9));
    unusedTime = Seconds(GetParam(10));
    unusedWord = GetParam(11);
    keepSounds = GetParam(12);
    keepPlay = GetParam(13);
    return 1;
}

int RequestEventCamera::Execute(std::uint8_t /*mask*/) {
    // This leaves before anything is changed, so in these modes the battle is not paused and no
    // sound is faded either.
    if (PresentationOff() || SplitPlay()) return 1;
    // Online, the local player is player 0 of its own camera director.
    constexpr std::int32_t player = 0;
    CBattleManager* battle = GetBattleManager();
    if (CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr) {
        director->BeginCameraRequests(player, kRequestPriority, 1);
        CCameraKeyframeSet keyframes;
        CCameraKeyframe& key = keyframes.keys[0];
        key.to.eye = {eye[0], eye[1], eye[2], eye[3]};
        key.to.target = {target[0], target[1], target[2], target[3]};
        key.duration = flyTime;
        key.hold = holdTime;
        key.kind = 0;
        keyframes.startFromView = 1;
        keyframes.playSound = 1;
        if (director->HasPlayerCamera(player)) {
            director->QueueKeyframeRequest(player, keyframes);
            // The camera is tested again after the request has been queued, because the last line
            // of this block uses the camera set's pointer without a null test.
            if (director->HasPlayerCamera(player)) {
                // The return request is queued after the keyframe, so the view goes back once the
                // event shot has had its turn.
                director->QueueReturnRequest(player);
                director->GetPlayerCameraSet(player)->flags |= kCameraSetEventFlag;
            }
        }
    }
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return 1;
    // Pausing and the sound handling below depend only on the mission, so they also happen when
    // there was no camera director to take the shot. Any nonzero keepPlay leaves handlersPaused as
    // it was.
    if (keepPlay == 0) mission->handlersPaused = 1;
    mission->eventCameraActive = 1;
    // Only a value of exactly 1 keeps the sounds; it also resets quietSounds, which an earlier
    // event camera may have set.
    if (keepSounds == 1) {
        mission->quietSounds = 0;
        return 1;
    }
    mission->quietSounds = 1;
    CSeRequestPool& sounds = GetSeManager().GetRequestPool();
    // The range includes its last id. The flag is already set when the fades of the sounds in this
    // range are requested.
    for (std::int32_t id = kFirstQuietSound; id <= kLastQuietSound; ++id)
        sounds.FadeOutById(id, kQuietFadeTime);
    return 1;
}

int StartEventScene::Init(const std::uint8_t* /*entry*/) {
    scene = GetParam(1);
    const auto low = static_cast<std::uint8_t>(GetParam(2));
    // Zero is kept because it stands for any variant, while other values move up by one: 3 becomes
    // 4. The sum is cut to a byte, so 255 also ends as 0.
    variant = low != 0 ? static_cast<std::uint8_t>(low + 1) : 0;
    unused = GetParam(3);
    return 1;
}

int StartEventScene::Execute(std::uint8_t /*mask*/) {
    if (TwoPlayerGame()) return 1;
    RequestEventScene(scene, 0);
    // The request clears the variant: the wanted one (1-based, 0 any) goes in after it, for the load to take.
    EventSceneRequest.variant = variant;
    if (CBattleManager* battle = GetBattleManager()) battle->eventScene.BeginLoad(scene);
    return 1;
}

int UnlockCollectionEntry::Init(const std::uint8_t* /*entry*/) {
    collectionEntry = GetParam(1);
    delay = Seconds(GetParam(2));
    return 1;
}

int UnlockCollectionEntry::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int UnlockCollectionEntry::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    // The modes are tested when the delay has run out, not when the event fires. An entry skipped
    // for this reason is not marked as seen.
    if (PresentationOff() || QuietPlayMode()) return 1;
    // The flag byte is taken by reference, so MarkEntrySeen below changes the stored progress and
    // a second action for the same entry stops at the test.
    std::uint8_t& flags = ProgressEntryFlag(collectionEntry);
    if ((flags & kEntrySeen) != 0) return 1;
    if (IBattleHudService* hud = GetBattleHudService())
        hud->ShowUnlockNotice(collectionEntry, kUnlockNoticeKind);
    // The entry is marked even when no HUD service was there to show the notice, so it will not be
    // announced later.
    MarkEntrySeen(flags);
    return 1;
}

int ShowNotice::Init(const std::uint8_t* /*entry*/) {
    text = GetParam(1);
    show = GetParam(2);
    time = GetParam(3);
    entryMode = GetParam(4);
    collectionEntry = GetParam(5);
    colourMode = GetParam(6);
    colourSlots[0] = GetParam(7);
    colourSlots[1] = GetParam(8);
    return 1;
}

int ShowNotice::Execute(std::uint8_t /*mask*/) {
    if (PresentationOff() || QuietPlayMode()) return 1;
    // A null pointer means the notice is not tied to a collection entry; entryMode has to be
    // exactly 1 for the progress flag to be read or changed.
    std::uint8_t* flags = entryMode == 1 ? &ProgressEntryFlag(collectionEntry) : nullptr;
    // This comes before the show test, so an action tied to an entry already seen does nothing at
    // all, closing the box included.
    if (flags != nullptr && (*flags & kEntrySeen) != 0) return 1;
    IBattleHudService* hud = GetBattleHudService();
    if (show != 1) {
        if (hud != nullptr) hud->CloseNotice();
        return 1;
    }
    std::int32_t id = -1;
    if (flags != nullptr) {
        // Marking happens before the HUD test, so the entry counts as seen even if no box can be
        // opened. A notice without an entry passes -1 as its id.
        MarkEntrySeen(*flags);
        id = collectionEntry;
    }
    if (hud == nullptr) return 1;
    // A time of 0 is passed as -1 and not as zero seconds, which keeps "no time given" apart from
    // a real duration.
    hud->ShowNotice(GetMissionNoticeText(text), id, time == 0 ? -1.0f : Seconds(time));
    // The two colour masks are joined into one, and they are set after ShowNotice so that they
    // apply to the box just opened.
    if (colourMode == 1)
        hud->SetNoticeColours(GetPlayerColorMask(colourSlots[1]) | GetPlayerColorMask(colourSlots[0]));
    return 1;
}

int RaisePlayerControllerEvent::Init(const std::uint8_t* /*entry*/) {
    event = GetParam(1);
    delay = Seconds(GetParam(2));
    return 1;
}

int RaisePlayerControllerEvent::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int RaisePlayerControllerEvent::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    if (event == kNoEvent || event == kSkippedEvent || roster == nullptr) return 1;
    const std::int32_t players = TwoPlayerGame() ? 2 : 1;
    // The loop is bounded by both the number of players in this game and the table's count, so a
    // two-player game with one table entry visits just that one.
    for (std::int32_t p = 0; p < players && p < roster->playerTable.count; ++p) {
        const CBattlePlayer* player = roster->GetPlayer(static_cast<std::uint32_t>(p));
        // A player may have no controller at this moment; it is passed over and the other player
        // still gets the event.
        if (player != nullptr && player->controller != nullptr)
            player->controller->RaiseEventIfOfficerDefeated(event, 1);
    }
    return 1;
}

int CompleteObjectiveSlot::Init(const std::uint8_t* /*entry*/) {
    objectiveId = GetParam(1);
    // An id at or above kFreeKey is refused with 0, which keeps an objective from using the key
    // value reserved by the slot class.
    return objectiveId < CGroupSlot::kFreeKey ? 1 : 0;
}

// The objective's own flag in the progress record says whether this battle completes it.
int CompleteObjectiveSlot::Execute(std::uint8_t /*mask*/) {
    if (IsProgressEntryEnabled(objectiveId) != 0) {
        if (CGroupSlot* slot = FindOrClaimGroupSlot(objectiveId)) {
            // The state is only ever moved up to kDone. A slot whose state is already above it
            // keeps that state, though the map still focuses on it.
            if (slot->state <= SetObjectiveSlotState::kDone) slot->state = SetObjectiveSlotState::kDone;
            if (IBattleHudService* hud = GetBattleHudService()) hud->FocusMapObjective(slot->key, 0);
        }
        // The players are notified even when no slot could be found or claimed, since the notice
        // does not depend on one.
        NotifyObjectivePlayers(kObjectiveNoticeDone);
    } else {
        NotifyObjectivePlayers(kObjectiveNoticeOther);
    }
    // The request goes out on both paths, so the objective's id is queued whether or not its
    // progress flag was enabled.
    QueueRequest(*this, kRequestObjective, objectiveId, false);
    return 1;
}
