// The work routines of the background jobs (app/background_jobs.h): what each kind loads or releases
// through the game-system manager, the effect manager, the sound and the event scenes.
#pragma once

#include "app/background_job_service.h"
#include "app/background_jobs.h"

// The work routines, indexed by kind - 6; each answers non-zero for success.
extern const BackReadWork BackgroundJobKinds[kBackgroundJobKindCount];

// Runs a noted request of kind 6, 7 or 8 on the calling thread, kind 6 without its character images;
// nothing for other kinds.
void RunNotedJobRequest(const CBackgroundJobRequest& request);

// The queue's view of the routines and of the battle section (app/background_job_service.h).
class CBackgroundJobService final : public IBackgroundJobService {
public:
    BackReadWork GetRoutine(std::uint32_t kind) override;
    void NoteCharacterRequest(const CBackgroundJobRequest& request) override;
};
