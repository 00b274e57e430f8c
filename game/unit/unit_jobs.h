// Least form: the reaction, action and attachment jobs and the draw submission record their call; of them only
// the reaction job (the pose steps after sampling, without the controller's reaction step) and the attachment
// update (the steps after skinning, without the attach points) change the unit.
// The per-unit jobs of the battle's movement pass, run on a worker channel (or at once on the main
// thread): the frame block copy of their channel (the frame record for the model jobs run at once), the
// unit as the data word, the job's argument block.
#pragma once

#include <cstdint>

class CUnit;
struct BattleFrameRecord;

// Job 10's argument block: the battle's frame record with the views, which a channel's own block (its copy
// of the session frame block) does not hold. The record stays unchanged until the unit jobs are done.
struct SModelSubmissionArguments {
    const BattleFrameRecord* record;
    std::uint64_t padding;  // a call node copies a whole 16-byte argument block
};

// Job 1: the unit's think pass (game/unit/unit_think_pass.h) on the channel's action context, started
// fresh for the unit.
void UnitThinkPass(void* frameBlock, std::uintptr_t unit, void* arguments);
// Job 2: the motion pass (game/unit/unit_motion_pass.h), after the think pass on the same channel and with
// its context.
void UnitMotionPass(void* frameBlock, std::uintptr_t unit, void* arguments);
// Job 3: the model's pose from the unit's motion (game/camera/unit_pose.h). Jobs 3, 8 and 10 leave a model
// that cannot be posed (no bone map) alone.
void UnitModelStep(void* frameBlock, std::uintptr_t unit, void* arguments);
// (Job 4, the collision step, is game/unit/unit_collision_step.h.)
// Job 5: the controller's reaction job, then the unit's pose steps after sampling.
void UnitReactionJob(void* frameBlock, std::uintptr_t unit, void* arguments);
// (Job 6, the stage contact, is the stage's: game/stage/unit_stage_contact.h.)
// The unit's action step, after its movement jobs.
void UnitActionJob(void* frameBlock, std::uintptr_t unit, void* arguments);
// Jobs 8 to 10: the model's bone matrices from its pose, the unit's attachment update (with its steps after
// skinning), and the model instance's classification for the frame record's views.
void UnitBoneUpdate(void* frameBlock, std::uintptr_t unit, void* arguments);
void UnitAttachmentUpdate(void* frameBlock, std::uintptr_t unit, void* arguments);
void UnitModelSubmission(void* frameBlock, std::uintptr_t unit, void* arguments);

// Steps of a deferred unit, run at once on the main thread: the model's colour fade and the unit's draw
// submission.
void StepUnitColourFade(CUnit* unit);
void SubmitUnitDraw(CUnit* unit);
