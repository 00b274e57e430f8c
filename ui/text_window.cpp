#include "ui/text_window.h"

#include "game/seams/seam_log.h"

void CTextWindow::Reset(std::int32_t newKind, std::int32_t newPlayer) {
    RecordSeamCall("CTextWindow::Reset");
    kind = newKind;
    player = newPlayer;
    lineCount = 0;
}

void CTextWindow::ClearText() {
    RecordSeamCall("CTextWindow::ClearText");
    lineCount = 0;
}

std::int32_t CTextWindow::Update(float /*step*/) {
    RecordSeamCall("CTextWindow::Update");
    return 0;
}

void CTextWindow::DrawText() {
    RecordSeamCall("CTextWindow::DrawText");
}
