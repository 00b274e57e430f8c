// The battle voice lines of the characters: the line, pair, reaction and cue-group tables (files 4 to 7, with
// 9 and 10 kept beside them), the voice banks a battle loads with only the cues it can use, and the weighted
// choice of the line a unit says. Bank loads run on the battle set-up's loading thread, the play calls on
// the main thread.
#pragma once

#include <cstdint>

class CSeRequest;
class CUnit;

class CVoiceLineTable {
public:
    static constexpr int kCharacterCount = 91;
    static constexpr int kSetsPerCharacter = 4;
    static constexpr int kPairListLength = 16;
    static constexpr int kFileCount = 6;

    CVoiceLineTable();

    // Loads files 4, 5, 6, 7, 9 and 10 from the sound pool, no pairs, no voice sets; whether file 4 loaded.
    int Load();
    // Frees the six images.
    void Free();
    // Clears the wanted groups and the pairs and forgets every voice set.
    void Reset();
    // Clears the wanted groups and the pairs.
    void ClearRequests();
    // Sides and list -1, count 0.
    void ClearPairs();
    // Side 0 := side; the list character is appended (at most 16).
    void AddPair(std::int32_t side, std::int32_t listed);
    // Mode 0: set 0's slot; other modes the first present of sets 1, 0, 3, 2; -1 for none or a character
    // above 90.
    std::int32_t GetVoiceSet(std::int32_t character, std::int32_t mode) const;
    // Kind 0: slot 46 + side; kind 1: 48 + the character's place in the pair list; else -1.
    std::int32_t GetPairBankSlot(std::int32_t kind, std::int32_t side, std::int32_t character) const;

    // Loads set 0 of each wanted character without one (every cue with allCues, else the cues of its
    // wanted groups) into the first free slot 9..45 and unloads the sets of the others; 0 when a character
    // found no free slot.
    int LoadCharacterBanks(std::int32_t allCues);
    // Loads the banks of the pair sides (slots 46, 47) and of the pair list (48..63); when both sides are
    // set the pairs are cleared instead. 0 when a bank does not load.
    int LoadPairBanks(std::int32_t allCues);

    // The cue selections (byte j above 0 keeps cue j) of a character's bank, of a side's bank and of a
    // listed character's bank.
    void SelectCharacterCues(std::int32_t character, std::int32_t allCues, std::uint8_t* selection) const;
    void SelectSideCues(std::int32_t character, std::int32_t allCues, std::uint8_t* selection) const;
    void SelectListCues(std::int32_t character, std::int32_t allCues, std::uint8_t* selection) const;

    // Picks the line of (character, situation) for the unit and plays it as its current line; null when
    // nothing plays.
    CSeRequest* PlayLine(std::int32_t character, std::int32_t situation, std::int32_t mode, CUnit* unit);
    // The sound test's line: one draw of the game's generator picks a choice of (character, situation) by its
    // player weight and plays it on the character's first bank, a line the bank lacks becoming the entry's
    // fallback; null when nothing plays. No draw for a character above 90 or a situation above 114.
    CSeRequest* PlayRandomLine(std::int32_t character, std::int32_t situation);
    // Plays the cue as the unit's current line.
    CSeRequest* PlayLineById(std::int32_t character, std::int32_t cue, std::int32_t mode, CUnit* unit);
    // 1 when the pair tables hold a line `caller` says to `called` (an entry of table 2 with a choice), with
    // *line := the call-out line: the bank slot of `called` in the pair list (48 + its place), or -1 when it is
    // not listed; else 0.
    int FindCallOut(std::int32_t caller, std::int32_t called, std::int32_t* line) const;
    // Picks a line that character a says to b (kind 1) or of b (kind 0) from the pair tables.
    CSeRequest* PlayPairLine(std::int32_t side, std::int32_t a, std::int32_t b, std::int32_t kind,
                             CUnit* unit);
    // A line 0..254 of the reaction table, or -1.
    std::int32_t PickReaction(std::int32_t row, std::int32_t column) const;

    // The images of files 4, 5, 6, 7, 9 and 10, null when not loaded, and their sizes.
    std::uint8_t* files[kFileCount] = {};
    std::uint32_t fileSizes[kFileCount] = {};
    // Bank slot of each character's four voice sets, -1 = none.
    std::int16_t voiceSets[kCharacterCount][kSetsPerCharacter] = {};
    // Per character, the voice groups a battle needs (0: not needed); the low byte selects cue groups.
    std::uint16_t wantedGroups[kCharacterCount] = {};
    std::int32_t pairCount = 0;
    std::int16_t pairSides[2] = {-1, -1};
    std::int16_t pairList[kPairListLength] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

private:
    void ForgetVoiceSets();
    // The pair tables' entry of a line a says to b (kind 1: table 2 of b's block) or of b (kind 0: table 1 of
    // a's block); null for another kind, a character past the tables or an entry past the file.
    const std::uint8_t* PairEntry(std::int32_t kind, std::int32_t a, std::int32_t b) const;
    // The bytes [offset, offset + count) of file i, or null when they leave it.
    const std::uint8_t* FileBytes(int i, std::uint64_t offset, std::uint32_t count) const;
    // Situation `situation`'s entry of the character's line table; null past the table.
    const std::uint8_t* LineEntry(std::int32_t character, std::int32_t situation) const;
    // The cue the roll falls on, the choices' weights read at byte weightAt; -1 when it falls past them all.
    static std::int32_t ChooseCue(const std::uint8_t* entry, std::int32_t roll, std::uint32_t weightAt);
    // Steps 5, 7, 8 and 9 of a line: the cue of the unit's set, unless its current line outranks it.
    CSeRequest* PlayCue(std::int32_t character, std::int32_t cue, std::int32_t fallback, std::int32_t mode,
                        CUnit* unit);
    int LoadSideBank(std::int32_t side, std::int32_t character, std::int32_t allCues);
    int LoadListBank(std::int32_t slot, std::int32_t character, std::int32_t allCues);
    void SelectPairCues(std::int32_t character, std::uint32_t table, const std::int16_t* others,
                        std::int32_t otherCount, std::int32_t allCues, std::uint8_t* selection) const;
};

// The sound-effect manager's table; null before its Init and after its Shutdown.
CVoiceLineTable* GetVoiceLineTable();
