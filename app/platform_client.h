// The store platform client as the game uses it: a short start at launch to read the interface language,
// the connection for the rest of the run, and the per-frame callback pump. Achievements and statistics
// come later; for now the calls are recorded for tests.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

// Starts the client for the language read; true when it runs.
bool StartPlatformClient();
void ShutdownPlatformClient();
// The interface language text ("english", "french", ...), or null while the client does not run.
const char* GetPlatformInterfaceLanguage();

// Starts the client for the rest of the run, its holder on the allocator; false when it does not run (the
// game goes on without it).
bool StartPlatformConnection(zuno::IMemoryAllocator* allocator);
// Shuts the client down and frees the holder; nothing when there is none.
void ReleasePlatformConnection();
// Once per present: delivers the client's queued results.
void RunPlatformCallbacks();
