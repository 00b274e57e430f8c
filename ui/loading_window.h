// The loading window that the loading screens show while a session loads. Its state lives with the load
// progress; for now showing it is recorded with its argument.
#pragma once

// Clears the window's state words and shows it. The argument is 0 or 1.
void ShowLoadingWindow(int flag);
