// Least form: the background loads and draws nothing yet; Load only marks it loaded and Release unmarks it.
// The animated menu background, one of the UI resource group sets. Loaded on the "CStateMenuLoad" worker
// thread while the main thread reads the loaded flag.
#pragma once

#include <atomic>
#include <cstdint>

class CMenuBackground {
public:
    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }
    int Load();
    void Release();

private:
    std::atomic<std::int32_t> loaded{0};
};

CMenuBackground& GetMenuBackground();
