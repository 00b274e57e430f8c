// The engine's built-in effects, made by CoCreateInstance (xaudio2.h) and placed in effect chains:
// the reverb (1 channel in and 1 or 6 out, or 2 in and 2 or 6 out; other layouts fail with
// XAUDIO2_E_XAPO_CREATION_FAILED) with its native parameter block and the conversion from I3DL2 values,
// and the volume meter, which reports peak and RMS levels per channel.
#pragma once

#include "platform/win32/win32_unknown.h"
#include "platform/xaudio2/wave_format.h"

namespace xaudio2 {

// {6A93130E-1D53-41D1-A9CF-E758800BB179}
inline constexpr win32::GUID CLSID_AudioReverb = {
    0x6A93130E, 0x1D53, 0x41D1, {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}};
// {CAC1105F-619B-4D04-831A-44E1CBF12D57}
inline constexpr win32::GUID CLSID_AudioVolumeMeter = {
    0xCAC1105F, 0x619B, 0x4D04, {0x83, 0x1A, 0x44, 0xE1, 0xCB, 0xF1, 0x2D, 0x57}};

#pragma pack(push, 1)

// The reverb's native block, 52 bytes. SetEffectParameters answers E_INVALIDARG, and changes nothing,
// for another size or a field outside its range: WetDryMix 0..100; ReflectionsDelay 0..300 ms;
// ReverbDelay 0..85 ms; RearDelay 0..5 ms; the four positions 0..30; diffusions 0..15; LowEQGain 0..12;
// LowEQCutoff 0..9; HighEQGain 0..8; HighEQCutoff 0..14; RoomFilterFreq 20..20000 Hz; RoomFilterMain and
// RoomFilterHF -100..0 dB; ReflectionsGain and ReverbGain -100..20 dB; DecayTime at least 0.1 s;
// Density 0..100 %; RoomSize 0..100 feet. NaN fails every float range.
struct XAUDIO2FX_REVERB_PARAMETERS {
    float WetDryMix;
    UINT32 ReflectionsDelay;
    BYTE ReverbDelay;
    BYTE RearDelay;
    BYTE PositionLeft;
    BYTE PositionRight;
    BYTE PositionMatrixLeft;
    BYTE PositionMatrixRight;
    BYTE EarlyDiffusion;
    BYTE LateDiffusion;
    BYTE LowEQGain;
    BYTE LowEQCutoff;
    BYTE HighEQGain;
    BYTE HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
};

// Levels in hundredths of a decibel, times in seconds, diffusion and density in percent.
struct XAUDIO2FX_REVERB_I3DL2_PARAMETERS {
    float WetDryMix;
    win32::INT Room;
    win32::INT RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    win32::INT Reflections;
    float ReflectionsDelay;
    win32::INT Reverb;
    float ReverbDelay;
    float Diffusion;
    float Density;
    float HFReference;
};

#pragma pack(pop)

static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 52);
static_assert(sizeof(XAUDIO2FX_REVERB_I3DL2_PARAMETERS) == 52);

// The published conversion from I3DL2 values to the native block.
void ReverbConvertI3DL2ToNative(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2,
                                XAUDIO2FX_REVERB_PARAMETERS* native);

// GetEffectParameters of the volume meter with sizeof this record: ChannelCount must be the meter's
// channel count (else E_INVALIDARG); either array may be null. The meter has no settings to set.
struct XAUDIO2FX_VOLUMEMETER_LEVELS {
    float* pPeakLevels;
    float* pRMSLevels;
    UINT32 ChannelCount;
};

}  // namespace xaudio2
