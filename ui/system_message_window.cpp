#include "ui/system_message_window.h"

#include "game/seams/seam_log.h"

bool CSystemMessageWindow::IsConnectionLost() {
    RecordSeamCall("CSystemMessageWindow::IsConnectionLost");
    return connectionLost != 0;
}
