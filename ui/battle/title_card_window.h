// Least form: the card shows no stage title and holds no texture; it only keeps whether it is open.
// The battle's title card: the stage's name over a white backdrop while the battle waits to start.
#pragma once

#include <cstdint>

class CTitleCardWindow {
public:
    void Open();
    void Close();
    // Drops the card's texture reference once the card has closed.
    void ReleaseTexture();
    // Step in nominal frames.
    void Update(float step);
    void Draw();

    std::int32_t open = 0;
};

CTitleCardWindow& GetTitleCardWindow();
