// Least form: no motion is sampled, no bone matrix composed and no job queued; the step only records.
// The motion step of a model instance: its parts' poses into this frame's matrix block, the jobs of the
// skinning and cloth work on the model-object channel.
#include "game/render/model_instance.h"

#include "game/seams/seam_log.h"

void CModelInstance::UpdateMotion(zuno::CModelObjectChannel* /*channel*/, SBumpArena* /*arena*/,
                                  float /*step*/, float /*alternateStep*/) {
    RecordSeamCall("CModelInstance::UpdateMotion");
}
