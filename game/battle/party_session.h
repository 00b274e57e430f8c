// What the party panel reads of and tells the game session: the party's experience curve and the note that a
// player cycled to another partner. Main thread only.
#pragma once

// The curve's level ratios; the total follows them.
inline constexpr int kPartyExperienceRatios = 12;

// The session's experience curve: twelve level ratios, then the curve's total; null without a session.
const float* GetPartyExperienceCurve();
// The session hears that a player chose another partner; nothing without a session.
void NotePartnerChanged();
