/*
 * Answers the stage contact's questions by forwarding them to the query object the caller passes
 * in, where the work and the results stay. The one shared instance keeps no state, so callers
 * share it freely in turn.
 */
#include "game/stage/stage_contact_queries.h"

#include "game/seams/seam_log.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"

namespace {

class CStageCollisionQueries final : public IStageContactQueries {
public:
    void SweepUnit(SweepQuery& sweep) override { sweep.Run(); }
    std::int32_t FindOverlap(SweepQuery& sweep, zuno::S_VECTOR4* push) override {
        return sweep.ProbePushOut(push);
    }
    void SweepShape(SweepQuery& sweep, std::int32_t) override {
        RecordSeamCall("CStageSweep::SweepShape");
        sweep.Run();
    }
    void SweepMover(SweepQuery& sweep, std::int32_t unitMode) override { sweep.RunMover(unitMode); }
    std::int32_t QueryPoint(CStagePointQuery& query, const void* owner) override {
        // Resolve needs a query that Begin accepted; a zero skips it and goes back to the caller
        // as it is.
        const std::int32_t begun = query.Begin(owner);
        if (begun != 0) query.Resolve();
        return begun;
    }
};

CStageCollisionQueries g_stageQueries;

}  // namespace

IStageContactQueries& GetStageCollisionQueries() {
    return g_stageQueries;
}
