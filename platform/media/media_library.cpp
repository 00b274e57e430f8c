#include "platform/media/media_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "platform/media/media_headless.h"
#include "platform/win32/win32_debug.h"

namespace media {

const char* const kMediaLibraryNames[kMediaLibraryCount] = {
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
};

namespace {

// Taken alone, around the first load. What loaded stays for the process's life, as a linked library would.
std::mutex g_loadLock;
bool g_loadTried = false;
const SMediaLibrary* g_loaded = nullptr;
SMediaLibrary g_library;
std::atomic<bool> g_missingForTest{false};

template <class TFunction>
bool Find(void* handle, const char* name, TFunction* function) {
    *function = reinterpret_cast<TFunction>(::dlsym(handle, name));
    return *function != nullptr;
}

}  // namespace

bool OpenMediaLibrary(const char* const (&names)[kMediaLibraryCount], SMediaLibrary* library,
                      std::string* failure) {
    void* handles[kMediaLibraryCount] = {};
    bool found = true;
    for (int i = 0; i < kMediaLibraryCount && found; ++i) {
        handles[i] = ::dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        found = handles[i] != nullptr;
    }
    SMediaLibrary table;
#define VARNHOLT_MEDIA_FIND(which, name) found = found && Find(handles[which], #name, &table.name);
    VARNHOLT_MEDIA_FUNCTIONS(VARNHOLT_MEDIA_FIND)
#undef VARNHOLT_MEDIA_FIND
    if (!found) {
        const char* reason = ::dlerror();
        *failure = reason != nullptr ? reason : "a library is missing";
        for (void* handle : handles) {
            if (handle != nullptr) ::dlclose(handle);
        }
        return false;
    }
    *library = table;
    return true;
}

const SMediaLibrary* GetMediaLibrary() {
    if (g_missingForTest.load()) return nullptr;
    std::lock_guard lock(g_loadLock);
    if (!g_loadTried) {
        g_loadTried = true;
        std::string failure;
        if (OpenMediaLibrary(kMediaLibraryNames, &g_library, &failure)) {
            g_loaded = &g_library;
        } else {
            win32::OutputDebugStringA(("movies and xWMA sounds will not load: " + failure).c_str());
        }
    }
    return g_loaded;
}

void SetMediaLibraryMissingForTest(bool missing) {
    g_missingForTest.store(missing);
}

}  // namespace media
