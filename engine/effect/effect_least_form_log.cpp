/*
 * Passes the name of each noted call to one process-wide observer held in an atomic pointer;
 * without one, nothing happens.
 */
#include "engine/effect/effect_least_form_log.h"

#include <atomic>

namespace zuno {

namespace {
std::atomic<EffectLeastFormObserver> gObserver{nullptr};
}

void SetEffectLeastFormObserver(EffectLeastFormObserver observer) {
    gObserver.store(observer);
}

void NoteEffectLeastFormCall(const char* name) {
    if (EffectLeastFormObserver observer = gObserver.load()) observer(name);
}

}  // namespace zuno
