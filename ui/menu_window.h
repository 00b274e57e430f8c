// Least form: the window has no frame art and draws nothing; it only keeps whether it is open.
// The menu windows' shared frame and the backdrop behind full-screen questions, as far as the movie's skip
// question uses them.
#pragma once

#include <cstdint>

class CMenuWindow {
public:
    // Flag bits the movie clears when its question closes: the window's highlight and its cursor.
    static constexpr std::uint32_t kFlagHighlight = 0x8;
    static constexpr std::uint32_t kFlagCursor = 0x10;

    virtual ~CMenuWindow() = default;
    // Step in nominal frames.
    virtual void Update(float step);
    virtual void Draw(std::int32_t mode);

    void Close();
    // Opens the window at once, without its opening animation.
    void ForceOpen();

    std::uint32_t flags = 0;
    std::int32_t open = 0;
};

// The shared backdrop window, made on first request.
CMenuWindow* GetBackdropWindow();
// The two full-screen backdrop images and the overlay, in the engine colour given.
void DrawBackdrop(std::uint32_t colour, float value);
