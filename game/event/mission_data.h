// The load of a battle's mission data from the files the progress record names.
#pragma once

class CBattleMission;
struct SMissionFileNumbers;

// CBattleMission::LoadMissionData over the given files.
int LoadMissionDataFrom(CBattleMission& mission, const SMissionFileNumbers& files, int rebuild);
