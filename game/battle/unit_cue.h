// Least form: Start only records its call; no focus request, colour or screen size is set yet.
// The unit cue: a short presentation that points the view at one unit (a mission event hands it the unit of
// an officer's body).
#pragma once

class CUnit;

class CUnitCue {
public:
    // Resets the cue and starts it on the unit; nothing for null.
    static void Start(CUnit* unit);
};
