// Least form: the stage sub-object holds only the resume word it was created with.
#pragma once

#include <cstdint>

// Creates the stage sub-object once on pool 8; 0 on failure.
int CreateStageSubObject(std::int32_t resume);
// Frees it on pool 8; nothing when there is none.
void FreeStageSubObject();
bool HasStageSubObject();
