// The engine lies beneath the seam log: its least forms tell an observer of their calls instead, which the
// root or a test installs.
#pragma once

namespace zuno {

using EffectLeastFormObserver = void (*)(const char* name);
void SetEffectLeastFormObserver(EffectLeastFormObserver observer);
void NoteEffectLeastFormCall(const char* name);

}  // namespace zuno
