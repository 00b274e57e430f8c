// The base of every scene state: fourteen operations that the scene state manager and the application call
// over a state's life. State objects live in game pool 15 and are deleted through their destructor.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory of a state object from game pool 15 with the game's allocation tag; null when the pool is full.
void* AllocSceneState(std::int32_t size);
// Gives a state object's memory back to game pool 15.
void FreeSceneState(void* memory);

class CSceneState {
public:
    static constexpr std::int32_t kId = 10;
    static constexpr std::uint32_t kClearFlags = 63;

    CSceneState() = default;
    CSceneState(const CSceneState&) = delete;
    CSceneState& operator=(const CSceneState&) = delete;

    // States are built in memory from AllocSceneState by the state factory, never by a plain new.
    static void* operator new(std::size_t) = delete;
    static void operator delete(void* memory) { FreeSceneState(memory); }

    virtual ~CSceneState() = default;
    virtual std::int32_t GetId() { return kId; }
    // Entry after a replace or push, with the four arguments of the commit.
    virtual void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    virtual void Start() {}
    // The state is replaced or popped (or, on a reset, terminated first).
    virtual void Leave() {}
    // Once per frame while visible; step in nominal frames. The result is not used.
    virtual std::int32_t Update(float step);
    virtual void PreDraw() {}
    virtual void Draw() {}
    virtual void PostDraw() {}
    // Entry after a pop uncovered this state, with the popped state's result arguments.
    virtual void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    virtual void OnResume() {}
    // A push is about to cover this state.
    virtual void Suspend() {}
    // The stack is cleared for a reset; Leave follows.
    virtual void Terminate() {}
    virtual std::uint32_t GetClearFlags() { return kClearFlags; }
};
