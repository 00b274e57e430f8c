// The record of the scene an event scene continues with.
#pragma once

#include <cstdint>

// Loads the record of follow-up scene `number` (archive file 14543 + number; numbers 25 to 58 are lowered by
// 8, numbers above 58 and below 0 taken as 0) into *out from game pool 1, giving back the record *out held.
// Nothing when there is no event-scene context holding a scene table; *out is null when the file is missing.
void LoadSceneFollowUpData(std::int32_t number, void** out);
