// What the menu states that run screen families on the screen manager share: registering their pages, the
// portrait plate requests they serve, the plate pictures they load, the first page's history rule and the
// replace they leave by.
#pragma once

#include <cstdint>

class CHubScreen;
class CScreenManager;

// Registers a page made on the UI allocator: created, then held by the manager when its id is at most 69
// and its slot is empty; otherwise destroyed and freed. 1 when the manager holds it.
std::int32_t RegisterMenuScreen(CHubScreen* screen);

// A page is current or a move to one is under way; a move back that left no page ends with neither.
bool HasScreenOrRequest(const CScreenManager& screens);

// The three plate request flags (queued, showing, done) and the overlay requests cleared.
void ResetPlateRequests();
// A queued plate request becomes showing; a done one is reset; a showing plate is updated with the step and
// done once its update answers 2. True while a plate shows: the screens are not updated then.
bool ServePlate(float step);
bool IsPlateShowing();

// The record says plate picture 45 was seen (bit 0 or 1 of its entry).
bool IsFirstPlatePictureSeen();
// The plate pictures afresh: the table reset, picture 45 marked unless the record says it was seen, and
// the marked pictures loaded.
void LoadPlatePictures();

// When the first page is not the family's top page and no page was visited, the top page goes into the
// history so that back leads to it.
void PutTopScreenFirst(std::int32_t topScreen, std::int32_t firstScreen);

// The manager's reset bit: the menus leave for the main menu.
bool IsMenuResetRequested();

// Pops the current state with the result arguments; a request already pending is committed instead.
void PopMenuState(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
// Replaces the current state by id with the arguments; a request already pending is committed instead.
void ReplaceMenuState(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
