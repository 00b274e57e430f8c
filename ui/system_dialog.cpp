#include "ui/system_dialog.h"

#include <cstring>

void CSystemDialog::Layout(std::int32_t buttons, std::int32_t selected) {
    width = kLayoutWidth;
    height = kLayoutHeight;
    buttonCount = buttons;
    choice = selected;
}

void CSystemDialog::LayoutYesNo(std::int32_t defaultChoice) {
    Layout(2, defaultChoice == 1 ? 1 : 0);
}

void CSystemDialog::LayoutOk() {
    Layout(1, 0);
}

void CSystemDialog::SetText(const char* newText, std::int32_t newWrapWidth) {
    if (newText == nullptr) return;
    const std::size_t length = ::strnlen(newText, kTextLimit + 1);
    if (length > kTextLimit) return;
    std::memcpy(text, newText, length + 1);
    wrapWidth = newWrapWidth;
}

void CSystemDialog::Open() {
    state = kStateOpen;
}

void CSystemDialog::Close() {
    state = kStateClosed;
}

std::int32_t CSystemDialog::Update(float /*step*/) {
    return state == kStateClosed ? 0 : 1;
}

bool CSystemDialog::Answer(std::int32_t button) {
    if (state != kStateOpen || button < 0 || button >= buttonCount) return false;
    choice = button;
    state = kStateAnswered;
    return true;
}
