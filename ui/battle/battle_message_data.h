// Least form: loads no message file and frees nothing.
// The battle message data of the current mode, which the battle message generators show from: loaded at
// mission reset, freed at release. Main thread only.
#pragma once

void LoadBattleMessageData(int mode);
void FreeBattleMessageData();
