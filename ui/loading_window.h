// Least form: the window is not drawn; showing it only clears its state words and opens it.
// The loading window that the loading screens show while a session loads. Its state lives with the load
// progress.
#pragma once

// Clears the window's state words and shows it. The argument is 0 or 1.
void ShowLoadingWindow(int flag);
