// What the menu scene states share: their screens are registered with the one screen manager, the title and
// help bars are opened only when they are not open already, the portrait plate is served before the screens
// run, the current screen draws its 3D part before the frame's 2D pass, and they leave by a pop or a replace
// that commits a request already pending instead. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

class CCharacterPreview;
class CHubScreen;
class CScreenManager;

// Registers the screen when its id is at most 69 and the manager's slot for it is empty (the manager then
// holds it); otherwise the screen is destroyed and given back to the UI allocator. 1 when registered.
std::int32_t RegisterMenuScreen(CScreenManager& screens, CHubScreen* screen);
// Makes and registers each screen of the list in order; a screen that cannot be made is skipped.
void RegisterMenuScreens(CScreenManager& screens, std::initializer_list<std::int32_t> ids,
                         CHubScreen* (*make)(std::int32_t id));

// Open unless open: the title bar slowly, unless it is open with its chain enabled.
void OpenTitleBarUnlessOpen();
// The help bar, unless it is open with its chain enabled or it is not closing and its chain is active.
void OpenHelpBarUnlessOpen();
// The title bar shows the menu's mark.
void MarkTitleBar();

// The portrait plate's three request flags: queued, showing, done.
inline constexpr std::int32_t kPlateQueued = 0;
inline constexpr std::int32_t kPlateShowing = 1;
inline constexpr std::int32_t kPlateDone = 2;
// Clears the three plate flags and the overlay requests.
void ResetPlateRequests();
// A queued plate starts showing; a done plate is cleared with the overlay requests; a showing plate is
// updated with the step and is done when its update answers 2. True while a plate shows.
bool ServePlate(float step);
bool IsPlateShowing();

// The record says plate picture 45 was seen (bit 0 or 1 of its entry); true without a record.
bool IsFirstPlatePictureSeen();
// The plate pictures start over: released, unmarked, picture 45 marked while its entry is unseen, loaded.
void LoadPlatePictures();

// When the first screen is not the family's top screen and no screen was visited, the top screen goes into
// the history so that back leads to it.
void PutTopScreenFirst(std::int32_t topScreen, std::int32_t firstScreen);

// True while an effect of the screen-effect manager sits in a slot and runs.
bool IsScreenEffectRunning();
// True while the screen manager has a current screen or a request that has not been carried out.
bool HasScreenOrRequest(const CScreenManager& screens);
// The application or the scene state manager asked for a reset.
bool IsMenuResetRequested();

// While the growth screen (10) is current, the achievement flags its growth earned in the game-system
// manager's array go to the achievement manager: the screens cannot reach it themselves.
void PassGrowthAchievements(const CScreenManager& screens);

// The shared PreDraw: the current screen's 3D part, when a screen is current.
void PreDrawCurrentScreen();

// The character preview the menu screens share, made on pool 5 with its owner value when none exists; null
// when there is no room.
CCharacterPreview* CreateMenuPreview(std::int32_t ownerValue);
// The play session goes, and the device's shader state with it.
void ReleaseMenuSession();

// Replaces the state by `target` with the arguments; a request already pending is committed instead.
void ReplaceMenuState(std::int32_t target, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
// Leaves through the menu loader (29) to the main menu (23).
void ReplaceWithMainMenu();
// Pops the state with the arguments; a request already pending is committed instead. A pop of the last state
// is refused and nothing is committed.
void PopMenuState(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
