// State 8: the two start-up pictures between white and black fades, then the opening movie, then the
// title through the menu loader.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "flow/startup_picture_format.h"

namespace zuno {
class CDX9TexContext;
}

class CStateStartupLogos final : public CSceneState {
public:
    static constexpr std::int32_t kId = 8;
    static constexpr std::int32_t kMovieId = 2;
    static constexpr std::int32_t kMenuLoadId = 29;
    static constexpr std::int32_t kOpeningMovie = 23;
    static constexpr std::int32_t kTitleId = 9;
    static constexpr float kFadeSeconds = 0.5f;
    static constexpr float kHoldSeconds = 2.0f;

    // The file records: the first picture in record 0, the second in record 2.
    struct SFileRecord {
        std::int32_t size;
        void* image;
    };
    static constexpr std::int32_t kRecordCount = 5;

    ~CStateStartupLogos() override;

    std::int32_t GetId() override { return kId; }
    void Start() override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    float pictureRect[4] = {};
    std::uint32_t tint = 0xFFFFFFFFu;
    std::int32_t step = 0;
    zuno::CDX9TexContext* picture = nullptr;
    float timer = 0.0f;
    SFileRecord files[kRecordCount] = {};
    // A picture file could not be read: neither picture shows and no movie plays.
    bool readFailed = false;

private:
    void ReleasePicture();
    // Makes the picture from the file of the record and frees the file.
    void ShowPicture(std::int32_t record);
    void FreeFiles();
};
