#include "ui/system_message_window.h"

bool CSystemMessageWindow::IsConnectionLost() {
    return connectionLost != 0;
}
