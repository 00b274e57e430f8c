// The store platform client as the game uses it: a short start at launch to read the interface language,
// then the connection for the rest of the run with its per-frame callback pump. While no client runs,
// every store query answers none and the game goes on without it.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

// Starts the client for the language read, which comes before the pools exist; true when it runs.
bool StartPlatformClient();
// Shuts the client down again after the language read.
void ShutdownPlatformClient();
// The interface language text ("english", "french", ...), or null while the client does not run.
const char* GetPlatformInterfaceLanguage();

// Once: makes the connection holder on the allocator and starts the client for the rest of the run, its
// holder on the same allocator; false when the client does not run (everything is released again).
bool StartPlatformConnection(zuno::IMemoryAllocator* allocator);
// Shuts the client down and frees both holders; nothing when there is no connection.
void ReleasePlatformConnection();
// Once per present, on the main thread: delivers the client's queued results to the registered callbacks.
void RunPlatformCallbacks();
