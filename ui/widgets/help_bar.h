// The help bar along the bottom of the screen. For now a stand-in that records its calls.
#pragma once

class CHelpBar {
public:
    // Closes the bar's window.
    void Close();

    bool open = false;
};

CHelpBar& GetHelpBar();
