// Least form: no event scene is prepared, loaded or played; the context only exists once created.
// The event-scene context that scene states prepare in the background, and the battle manager's
// event-scene player.
#pragma once

#include <cstdint>

class CEventSceneContext {
public:
    // 0 on failure.
    int Prepare(std::int32_t option);
    void LoadScene(std::int32_t scene);
};

// Set by the scene states that post the context's background jobs; the jobs clear them when they end.
inline std::int32_t EventSceneContextBusy = 0;
inline std::int32_t EventSceneBusy = 0;

// Creates the context once; 0 on failure.
int CreateEventSceneContext(std::int32_t option);
// The context, or null.
CEventSceneContext* GetEventSceneContext();
// Forgets the context; nothing when there is none.
void ReleaseEventSceneContext();
// Releases the event-scene interface texture and loads it again.
void LoadEventSceneTexture();
// The battle manager's event-scene player loads a scene, and finishes its loading.
void LoadEventScene(std::int32_t scene);
void FinishEventSceneLoad();
