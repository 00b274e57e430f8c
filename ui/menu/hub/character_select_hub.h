// Least form: the hub has no pages, board, models, loader thread or sub-states of its own: once started it
// opens the two-player hub word, allows a reset and, at its first update, asks for the way back to the main
// menu through the menu loader.
// The character-select hub: where the player picks characters and prepares the next battle. The
// character-select state owns it on pool 7 for its whole life and drives it each frame; the hub requests
// the next scene state itself. Main thread only.
#pragma once

#include <cstdint>

class CCharacterSelectHub {
public:
    // 1 when the hub could be set up.
    std::int32_t Init();
    void Start(std::int32_t page, std::int32_t argument, std::int32_t eventMode);
    void Update(float step);
    // The hub's 3D pass.
    void PreDraw();
    void Draw(std::int32_t layer);
    // Frees what the hub holds; the owner frees the object.
    void Release();
    // The answer of a state the hub pushed.
    void SetResumeValue(std::int32_t value) { resumeValue = value; }
    void RefreshCurrentPage();
    // After the hub sub-menu: the pages are read again, and the selection refreshed when asked.
    void RereadPages(std::int32_t refreshSelection);

    std::int32_t started = 0;
    std::int32_t startArgument = 0;
    std::int32_t eventMode = 0;
    std::int32_t resumeValue = 0;
    // 1 while the two-player hub is open.
    std::int32_t resultWord = 0;
    // Set when the hub may be left for a reset.
    std::int32_t resetReady = 0;
    std::int32_t leaveRequested = 0;
};
