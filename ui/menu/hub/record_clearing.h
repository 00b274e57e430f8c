// Clearing of two small records: a player's short record in the battle manager and the counters of a
// stage view's scene.
#pragma once

struct SPlayerShortRecord;
class CStageView;

// Zeroes the four words and the 16-bit word; returns the record.
SPlayerShortRecord* ClearShortRecord(SPlayerShortRecord* record);
// Zeroes the view's draw counter and its four state words.
void ClearViewSceneCounters(CStageView* view);
