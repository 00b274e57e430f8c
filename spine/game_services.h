// The services through which the lower floors call upwards (the window's screen targets, the players'
// options, the background jobs' routines, the canvas's shader passes, the battle HUD, the system message
// window, the loading screen's session), each implemented above its client. The run registers them before
// the application starts; tests that drive those paths register them from their fixtures.
#pragma once

// Registers every service. They keep no state, so registering again changes nothing.
void RegisterGameServices();
