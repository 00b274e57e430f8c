// What every public object of the pavo library shares: its result codes and the small helpers its parts
// use for vectors and locks.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"

// Library results: 0 success, negative failures (a few calls pass a COM HRESULT through instead).
inline constexpr int kPavoOk = 0;
inline constexpr int kPavoNoDevice = -1;       // the device core has no mastering voice
inline constexpr int kPavoNoSlot = -2;         // no free registration slot, or already initialised
inline constexpr int kPavoMissingPart = -3;    // a needed submix, or the stream file is not open
inline constexpr int kPavoDeviceFailure = -4;  // engine, voice or effect failure; refused parameters
inline constexpr int kPavoBadArgument = -5;    // null pointer, value out of range, too little memory
inline constexpr int kPavoStaleHandle = -6;    // stale or foreign handle
inline constexpr int kPavoNoRequestSlot = -7;  // no free request slot
inline constexpr int kPavoAlreadyOpen = -8;    // stream file already open
inline constexpr int kPavoOpenFailed = -9;     // stream file open failed
inline constexpr int kPavoReadFailed = -10;    // read failed or short
inline constexpr int kPavoNotSupported = -11;  // not supported, or a bank header without its magic

// x, y and z are finite (w is not looked at): each with its sign bit removed is at most the largest
// finite float's bit pattern, tested in that order.
bool IsFiniteVector3(const float* vector);

// Stores four words into a four-float vector.
void PavoSetVector4(float* vector, float x, float y, float z, float w);

// Every early exit leaves the locks it took, in the reverse order of taking, through these.
void PavoLeaveLock(win32::CRITICAL_SECTION* lock);
void PavoDeleteLock(win32::CRITICAL_SECTION* lock);
