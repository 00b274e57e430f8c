/*
 * Finds attached game controllers through DirectInput, keeps them in a linked list and rewrites
 * their reports into a common button and stick layout. CreateNext enumerates until TakeController
 * opens a controller without a pad, SetUpDevice configures it, and the constructor links the pad
 * and picks its slot and decoder. Update then polls the device and runs the decoder on the fresh
 * report, which the stick getters read. The list head, pad count and slot mask are shared, so
 * creation and destruction change them under the global lock.
 */
#include "engine/core/dx9_standard_pad.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "engine/core/dx9_system.h"

namespace zuno {

namespace {

using dinput::DIJOYSTATE2;

// The pad list: changed and walked only under the engine's global lock.
CDX9StandardPad* g_head = nullptr;
std::uint8_t g_count = 0;
std::uint16_t g_slotMask = 0;

// ---- report decoders --------------------------------------------------------------------------------------

constexpr S_PAD_BUTTON_MOVE kSwappedStickMoves[] = {{0, 3}, {1, 0},  {3, 1},  {4, 6},  {5, 7}, {6, 4},
                                                    {7, 5}, {8, 10}, {9, 11}, {10, 8}, {11, 9}};

// Any controller the engine does not know: its own layout, directions from the left stick.
void DecodeGeneric(DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow, std::int32_t xHigh,
                   std::int32_t yHigh) {
    SetPadDirectionsFromStick(report, xLow, yLow, xHigh, yHigh);
}

// 8888:0308: the right stick's axes come swapped.
void DecodeSwappedRightStick(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    MovePadButtons(report, kSwappedStickMoves);
    std::swap(report->lZ, report->lRz);
    SetPadDirectionsFromHat(report);
}

// Packs the ids like the first field of a DirectInput product GUID: vendor 0x045E with product
// 0x028E gives 0x028E045E. The product is widened first because 0xA021 shifted by 16 would not fit
// a signed int.
constexpr std::uint32_t ProductWord(std::uint16_t vendor, std::uint16_t productId) {
    return vendor | (std::uint32_t{productId} << 16);
}

struct SDecoderEntry {
    std::uint32_t productWord;
    PadReportDecoder decoder;
};

constexpr SDecoderEntry kDecoders[] = {
    {ProductWord(0x0583, 0xA021), DecodeRightStickOnRzAndSlider},
    {ProductWord(0x8888, 0x0308), DecodeSwappedRightStick},
    {ProductWord(0x045E, 0x028E), DecodeSharedTriggerAxis},
    {ProductWord(0x045E, 0x02A1), DecodeSharedTriggerAxis},
    {ProductWord(0x054C, 0x0268), DecodeDirectionButtons},
};

PadReportDecoder DecoderFor(std::uint32_t productWord) {
    for (const SDecoderEntry& entry : kDecoders) {
        if (entry.productWord == productWord) return entry.decoder;
    }
    return DecodeGeneric;
}

// ---- creation ---------------------------------------------------------------------------------------------

struct SFoundController {
    dinput::IDirectInput8* directInput;
    dinput::IDirectInputDevice8* device;
    win32::GUID instance;
    win32::GUID product;
};

// Compares instances rather than products, so two controllers of the same model each get a pad.
bool HasPad(const win32::GUID& instance) {
    for (CDX9StandardPad* pad = g_head; pad != nullptr; pad = pad->GetNext()) {
        if (win32::IsEqualGUID(pad->GetInstance(), instance)) return true;
    }
    return false;
}

// Stops at the first controller without a pad that opens and answers its capabilities.
win32::BOOL TakeController(const dinput::DIDEVICEINSTANCE* instance, void* context) {
    auto* found = static_cast<SFoundController*>(context);
    if (HasPad(instance->guidInstance)) return dinput::DIENUM_CONTINUE;
    dinput::IDirectInputDevice8* device = nullptr;
    if (found->directInput->CreateDevice(instance->guidInstance, &device, nullptr) != dinput::DI_OK ||
        device == nullptr) {
        return dinput::DIENUM_CONTINUE;
    }
    dinput::DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    if (device->GetCapabilities(&caps) != dinput::DI_OK) {
        device->Release();
        return dinput::DIENUM_CONTINUE;
    }
    found->device = device;
    found->instance = instance->guidInstance;
    found->product = instance->guidProduct;
    return dinput::DIENUM_STOP;
}

struct SAxisSetup {
    dinput::IDirectInputDevice8* device;
    bool failed;
};

// Every axis reports -128..127.
win32::BOOL SetAxisRange(const dinput::DIDEVICEOBJECTINSTANCE* object, void* context) {
    auto* setup = static_cast<SAxisSetup*>(context);
    dinput::DIPROPRANGE range{};
    range.diph = {sizeof(dinput::DIPROPRANGE), sizeof(dinput::DIPROPHEADER), object->dwType,
                  dinput::DIPH_BYID};
    range.lMin = -128;
    range.lMax = 127;
    if (setup->device->SetProperty(dinput::DIPROP_RANGE, &range.diph) != dinput::DI_OK) {
        // EnumObjects does not report an early stop as an error, so a rejected range has to be
        // passed back through this flag.
        setup->failed = true;
        return dinput::DIENUM_STOP;
    }
    return dinput::DIENUM_CONTINUE;
}

bool SetUpDevice(dinput::IDirectInputDevice8* device, const S_DX9_PAD_CREATE_CONTEXT& context) {
    // DirectInput accepts the data format and the cooperative level only while the device is
    // unacquired, so CreateNext calls Acquire after this function has returned.
    if (device->SetDataFormat(&dinput::c_dfDIJoystick2) != dinput::DI_OK) return false;
    if (device->SetCooperativeLevel(context.window, static_cast<dinput::DWORD>(context.cooperativeFlags)) !=
        dinput::DI_OK) {
        return false;
    }
    SAxisSetup axes{device, false};
    if (device->EnumObjects(SetAxisRange, &axes, dinput::DIDFT_AXIS) != dinput::DI_OK || axes.failed)
        return false;
    dinput::DIPROPDWORD mode{};
    mode.diph = {sizeof(dinput::DIPROPDWORD), sizeof(dinput::DIPROPHEADER), 0, dinput::DIPH_DEVICE};
    mode.dwData = dinput::DIPROPAXISMODE_ABS;
    return device->SetProperty(dinput::DIPROP_AXISMODE, &mode.diph) == dinput::DI_OK;
}

constexpr float kStickScale = 0.0078125f;  // 1/128

}  // namespace

// ---- direction rules --------------------------------------------------------------------------------------

void SetPadDirectionsFromHat(DIJOYSTATE2* report) {
    dinput::BYTE* buttons = report->rgbButtons;
    const dinput::DWORD pov = report->rgdwPOV[0];
    if ((pov & 0xFFFFu) == 0xFFFFu) {
        std::fill(buttons + kPadButtonUp, buttons + kPadButtonLeft + 1, dinput::BYTE{0});
        return;
    }
    // The angle is in hundredths of a degree, clockwise from up. Neighbouring ranges share their
    // end points, so 4500 sets both up and right while 9000 sets right alone. A value above 35999
    // is clamped and counts as up.
    const dinput::DWORD p = std::min<dinput::DWORD>(pov, 35999);
    buttons[kPadButtonUp] = (p == 0 || p >= 31500 || p <= 4500) ? 1 : 0;
    buttons[kPadButtonRight] = (p >= 4500 && p <= 13500) ? 1 : 0;
    buttons[kPadButtonDown] = (p >= 13500 && p <= 22500) ? 1 : 0;
    buttons[kPadButtonLeft] = (p >= 22500 && p <= 31500) ? 1 : 0;
}

void SetPadDirectionsFromStick(DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow, std::int32_t xHigh,
                               std::int32_t yHigh) {
    const auto lowByte = [](dinput::LONG value) { return static_cast<dinput::BYTE>(value & 0xFF); };
    dinput::BYTE* buttons = report->rgbButtons;
    // A pushed direction stores the low byte of its axis instead of 1: lY at -100 leaves 156 in
    // the up button, and lX at 100 leaves 100 in the right one. Readers should therefore test for
    // nonzero.
    buttons[kPadButtonUp] = report->lY < yLow ? lowByte(report->lY) : 0;
    buttons[kPadButtonRight] = report->lX > xHigh ? lowByte(report->lX) : 0;
    buttons[kPadButtonDown] = report->lY > yHigh ? lowByte(report->lY) : 0;
    buttons[kPadButtonLeft] = report->lX < xLow ? lowByte(report->lX) : 0;
}

// ---- shared layouts ---------------------------------------------------------------------------------------

void MovePadButtons(DIJOYSTATE2* report, const S_PAD_BUTTON_MOVE* moves, int count) {
    // The snapshot lets entries swap or rotate buttons: without it, {0, 2} followed by {2, 0}
    // would leave both with button 2's value. Buttons that are no entry's target keep what they
    // held.
    dinput::BYTE before[std::size(report->rgbButtons)];
    std::memcpy(before, report->rgbButtons, sizeof(before));
    for (int i = 0; i < count; ++i) report->rgbButtons[moves[i].to] = before[moves[i].from];
}

void DecodeRightStickOnRzAndSlider(DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                                   std::int32_t xHigh, std::int32_t yHigh) {
    static constexpr S_PAD_BUTTON_MOVE kMoves[] = {{0, 2},  {1, 3},  {2, 0},  {3, 1},
                                                   {8, 10}, {9, 11}, {10, 8}, {11, 9}};
    MovePadButtons(report, kMoves);
    // Z has to take Rz before the slider overwrites Rz, or one axis of the right stick would be
    // lost.
    report->lZ = report->lRz;
    report->lRz = report->rglSlider[0];
    SetPadDirectionsFromStick(report, xLow, yLow, xHigh, yHigh);
}

void DecodeSharedTriggerAxis(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    static constexpr S_PAD_BUTTON_MOVE kMoves[] = {{0, 2}, {1, 3}, {2, 0}, {3, 1}, {10, 6}, {11, 7}};
    MovePadButtons(report, kMoves);
    // The moves have already copied buttons 6 and 7 to 10 and 11, so both are free for the
    // triggers. Z at 100 sets button 6, Z at -100 sets button 7, and -30 to 30 sets neither. This
    // must precede the reuse of Z for the right stick.
    report->rgbButtons[6] = report->lZ > 30 ? 1 : 0;
    report->rgbButtons[7] = report->lZ < -30 ? 1 : 0;
    report->lZ = report->lRx;
    report->lRz = report->lRy;
    report->lRx = 0;
    report->lRy = 0;
    SetPadDirectionsFromHat(report);
}

void DecodeDirectionButtons(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    static constexpr S_PAD_BUTTON_MOVE kMoves[] = {{0, 15}, {1, 12}, {2, 14}, {3, 13}, {4, 10}, {5, 11},
                                                   {6, 8},  {7, 9},  {8, 1},  {9, 2},  {10, 0}, {11, 3},
                                                   {21, 4}, {22, 5}, {23, 6}, {24, 7}};
    // The directions come straight from raw buttons 4 to 7, so the dead-zone bounds are not
    // needed. Raw buttons 12 to 15 are copied to 1, 3, 2 and 0 but also keep their own values.
    MovePadButtons(report, kMoves);
}

// ---- the pad list -----------------------------------------------------------------------------------------

CDX9StandardPad* CDX9StandardPad::GetHead() {
    return g_head;
}

int CDX9StandardPad::GetCount() {
    return g_count;
}

CDX9StandardPad* CDX9StandardPad::CreateNext(const S_DX9_PAD_CREATE_CONTEXT* context) {
    CDX9System* system = CDX9System::GetSystem();
    if (system == nullptr || context == nullptr || context->directInput == nullptr) return nullptr;
    // Held from the count check to the linking in the constructor, so two threads cannot take the
    // same controller or pass the limit of 16.
    CGlobalLock guard;
    if (g_count >= kMaxPads) return nullptr;

    SFoundController found{context->directInput, nullptr, {}, {}};
    const win32::HRESULT enumerated = context->directInput->EnumDevices(
        dinput::DI8DEVCLASS_GAMECTRL, TakeController, &found, dinput::DIEDFL_ATTACHEDONLY);
    if (enumerated != dinput::DI_OK || found.device == nullptr) {
        if (found.device != nullptr) found.device->Release();
        return nullptr;
    }
    if (!SetUpDevice(found.device, *context)) {
        found.device->Release();
        return nullptr;
    }
    void* memory = system->GetAllocator()->AllocateZeroed(sizeof(CDX9StandardPad), &kAllocInfo);
    if (memory == nullptr) {
        found.device->Release();
        return nullptr;
    }
    // From here the pad owns the device reference and Destroy gives it up; the exits above have to
    // release it themselves.
    auto* pad = new (memory) CDX9StandardPad(found.device, found.instance, found.product);
    pad->AddRef();
    // A foreground pad may not get the device now; Update keeps asking.
    found.device->Acquire();
    return pad;
}

CDX9StandardPad::CDX9StandardPad(dinput::IDirectInputDevice8* openedDevice, const win32::GUID& instanceGuid,
                                 const win32::GUID& productGuid)
    : device(openedDevice), instance(instanceGuid), product(productGuid) {
    next = g_head;
    if (g_head != nullptr) g_head->prev = this;
    g_head = this;
    decoder = DecoderFor(product.Data1);
    // Takes the lowest free slot: with slots 0 and 2 in use the mask is 0b101 and the new pad gets
    // 1. CreateNext has already refused a seventeenth pad, so a free bit exists.
    for (int index = 0; index < kMaxPads; ++index) {
        if ((g_slotMask & (1u << index)) == 0) {
            slot = index;
            g_slotMask = static_cast<std::uint16_t>(g_slotMask | (1u << index));
            break;
        }
    }
    ++g_count;
    SetDeadZone(0.3f);
}

// Unlinks the pad and returns its slot for reuse before the object is destroyed and its memory
// freed. Members must not be touched after the destructor call.
void CDX9StandardPad::Destroy() {
    CGlobalLock guard;
    device->Unacquire();
    device->Release();
    if (prev != nullptr) prev->next = next;
    if (next != nullptr) next->prev = prev;
    if (g_head == this) g_head = next;
    --g_count;
    if (slot >= 0) g_slotMask = static_cast<std::uint16_t>(g_slotMask & ~(1u << slot));
    this->~CDX9StandardPad();
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

void CDX9StandardPad::ReleaseAll() {
    // Each Destroy takes the lock again, so the lock has to be re-entrant. Each one also moves
    // g_head on, which ends the loop.
    CGlobalLock guard;
    while (g_head != nullptr) g_head->Destroy();
}

// ---- reading ----------------------------------------------------------------------------------------------

bool CDX9StandardPad::Update() {
    previous = current;
    // Cleared before the read, so a failed poll leaves it at 0 while the state still holds the
    // older, already decoded report. Code that reads buttons has to check this flag first.
    current.hasData = 0;
    const win32::HRESULT polled = device->Poll();
    // DI_NOEFFECT means that the device needs no polling, which is not an error.
    if (polled == dinput::DI_OK || polled == dinput::DI_NOEFFECT) {
        current.hasData =
            device->GetDeviceState(sizeof(current.state), &current.state) == dinput::DI_OK ? 1 : 0;
    }
    if (current.hasData != 0) {
        decoder(&current.state, xLow, yLow, xHigh, yHigh);
    } else {
        device->Acquire();
    }
    return current.hasData != 0;
}

void CDX9StandardPad::SetDeadZone(float fraction) {
    deadZone = fraction;
    // With the default of 0.3 the casts truncate 38.4, giving x bounds of -38 and 38 and y bounds
    // of -37 and 39. The y shift matches StickInt, whose 1 - rawY maps -37..39 onto 38..-38.
    xLow = static_cast<std::int32_t>(fraction * -128.0f);
    xHigh = static_cast<std::int32_t>(fraction * 128.0f);
    yLow = xLow + 1;
    yHigh = xHigh + 1;
}

// Each axis is tested on its own, and values outside the dead zone are not rescaled: with a high
// bound of 38, x steps from 0 to 39. Y is flipped, so a rawY of -128 gives 129 and 127 gives -126.
void CDX9StandardPad::StickInt(std::int32_t rawX, std::int32_t rawY, std::int32_t* x, std::int32_t* y) const {
    if (current.hasData == 0) {
        *x = 0;
        *y = 0;
        return;
    }
    *x = (rawX >= xLow && rawX <= xHigh) ? 0 : rawX;
    *y = (rawY >= yLow && rawY <= yHigh) ? 0 : 1 - rawY;
}

void CDX9StandardPad::GetLeftStickInt(std::int32_t* x, std::int32_t* y) const {
    StickInt(current.state.lX, current.state.lY, x, y);
}

void CDX9StandardPad::GetRightStickInt(std::int32_t* x, std::int32_t* y) const {
    // Z serves as the horizontal axis and Rz as the vertical one, which is why several decoders
    // rewrite them.
    StickInt(current.state.lZ, current.state.lRz, x, y);
}

void CDX9StandardPad::GetLeftStick(float* x, float* y) const {
    std::int32_t rawX = 0;
    std::int32_t rawY = 0;
    GetLeftStickInt(&rawX, &rawY);
    *x = static_cast<float>(rawX) * kStickScale;
    *y = static_cast<float>(rawY) * kStickScale;
}

void CDX9StandardPad::GetRightStick(float* x, float* y) const {
    std::int32_t rawX = 0;
    std::int32_t rawY = 0;
    GetRightStickInt(&rawX, &rawY);
    *x = static_cast<float>(rawX) * kStickScale;
    *y = static_cast<float>(rawY) * kStickScale;
}

}  // namespace zuno
