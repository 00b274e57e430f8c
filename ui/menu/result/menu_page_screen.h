// Least form: a page shows, draws and computes nothing; it is finished at its first update, and its create,
// enter and update record the call.
// The battle result's pages (screen ids 28 to 35): the result state owns them, creates them when it starts
// and runs the one it shows once a frame until that page is finished.
#pragma once

#include <cstdint>

class CMenuPageScreen {
public:
    static constexpr std::int32_t kGrade = 28;
    static constexpr std::int32_t kExperience = 29;
    static constexpr std::int32_t kBonds = 30;
    static constexpr std::int32_t kGrowthItems = 31;
    static constexpr std::int32_t kRecordSlots = 32;
    static constexpr std::int32_t kMoneyTally = 33;
    static constexpr std::int32_t kCompletion = 34;
    static constexpr std::int32_t kOnlinePoints = 35;

    explicit CMenuPageScreen(std::int32_t id) : id(id) {}
    std::int32_t GetId() const { return id; }
    // 1 when the page could be made.
    std::int32_t Create();
    void Destroy();
    // Starts the page over with its five parameters.
    void OnEnter(const std::int32_t (&params)[5]);
    // Non-zero once the page is finished.
    std::int32_t Update(float step);
    void Draw();
    // The sub-state the help popups and the help text follow.
    std::int32_t GetMode() const { return mode; }

private:
    std::int32_t id;
    std::int32_t mode = 0;
};
