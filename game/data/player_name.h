// Least form: the progress record does not carry the player name yet; the name is empty.
// The player name of the progress record: what the corner name box and the online name plates show.
#pragma once

// A terminated text that stays valid until the record changes; empty without a record.
const char* GetProgressPlayerName();
