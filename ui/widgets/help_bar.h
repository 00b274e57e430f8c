// Least form: the bar is not drawn; closing it only clears its open flag.
// The help bar along the bottom of the screen.
#pragma once

class CHelpBar {
public:
    // Closes the bar's window.
    void Close();

    bool open = false;
};

CHelpBar& GetHelpBar();
