/*
 * Opening, closing, releasing and drawing are logged through RecordSeamCall, but only the first
 * two change state, the open flag; the one card is built on the first GetTitleCardWindow call.
 */
#include "ui/battle/title_card_window.h"

#include "game/seams/seam_log.h"

void CTitleCardWindow::Open() {
    RecordSeamCall("CTitleCardWindow::Open");
    open = 1;
}

void CTitleCardWindow::Close() {
    RecordSeamCall("CTitleCardWindow::Close");
    open = 0;
}

void CTitleCardWindow::ReleaseTexture() {
    RecordSeamCall("CTitleCardWindow::ReleaseTexture");
}

void CTitleCardWindow::Update(float /*step*/) {}

void CTitleCardWindow::Draw() {
    RecordSeamCall("CTitleCardWindow::Draw");
}

CTitleCardWindow& GetTitleCardWindow() {
    static CTitleCardWindow window;
    return window;
}
