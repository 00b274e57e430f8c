/*
 * Turns a text script of timed input into events and replays them on the virtual pads and keyboard
 * as frames are presented. Loading parses the lines in file order into a local list, then swaps it
 * into the shared input state under the lock. Playback walks that list with one cursor and stops
 * at the first event not yet due or the first wait not yet met. Notes of entered scene states and
 * shown pages queue in the same state, and a wait that finds its match there sets the base frame
 * for the events behind it.
 */
#include "platform/dinput/dinput_script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dinput/dinput_local.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_headless.h"

namespace dinput {

namespace local {

namespace {

// A name's position here becomes the event's control number, which ApplyEvent casts to
// EVirtualAxis, so the order must stay that of the enum.
constexpr std::array<std::string_view, kVirtualAxisCount> kAxisControls = {"x",  "y",  "z",       "rx",
                                                                           "ry", "rz", "slider0", "slider1"};

// Accepts the text only if from_chars consumes it whole and the value fits T. "12a", " 12", "+12"
// and an empty text give none, and so does a minus sign for an unsigned T.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, int base = 10) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<float> ParseFloat(std::string_view text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan" as floats, hence the finite test. A NaN would slip
    // through the caller's range check, since both of its comparisons would be false.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One to four hex digits.
bool ParseHexWord(std::string_view text, WORD* value) {
    const char* end = text.data() + text.size();
    // May store a value even when the result is false: "12zz" writes 0x12 and then fails on the
    // leftover text. Callers must ignore the output on failure.
    const auto [stop, error] = std::from_chars(text.data(), end, *value, 16);
    return !text.empty() && text.size() <= 4 && error == std::errc() && stop == end;
}

// The number after a control's name ("button12" -> 12), within 0 .. limit - 1.
std::optional<int> ParseIndexedControl(std::string_view control, std::string_view name, int limit) {
    if (!control.starts_with(name)) return std::nullopt;
    const std::optional<int> index = ParseNumber<int>(control.substr(name.size()));
    if (!index || *index < 0 || *index >= limit) return std::nullopt;
    return index;
}

std::optional<bool> ParseUpDown(std::string_view text) {
    if (text == "down") return true;
    if (text == "up") return false;
    return std::nullopt;
}

// The fields are views into the line's own characters, so they are valid only as long as the
// caller's string is unchanged. Runs of blanks count as one separator.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // Reached when the line ends in blanks; without it an empty last field would be added and
        // the field count would be wrong.
        if (at == line.size()) break;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// What the lines so far have done to one script pad. The ids outlive an unplug because a later
// connect must repeat them: ApplyEvent re-attaches the old port and does not look at the ids
// again.
struct SPadParseState {
    bool connected = false;
    bool everConnected = false;
    WORD vendorId = 0;
    WORD productId = 0;
};

// Carries the last frame number and the plugged state of the pads from line to line, so lines must
// be fed in file order and each script needs a fresh parser.
class CScriptParser {
public:
    // The event of one line, or none for a blank line; the error is set when the line is wrong.
    std::optional<SScriptEvent> ParseLine(std::string_view line) {
        if (const std::size_t comment = line.find('#'); comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        // The file is read in binary mode, so lines ending in CR LF still hold the CR here. Left
        // in place it would become part of the last field, and "down" would no longer match.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> fields = SplitFields(line);
        if (fields.empty()) return std::nullopt;
        // Waits have two fields, so they must branch off before the check for four.
        if (fields[0] == "state" || fields[0] == "page") return ParseWait(fields);
        if (fields.size() != 4)
            return Fail("expected FRAME DEVICE CONTROL VALUE, found " + std::to_string(fields.size()) +
                        " fields");
        SScriptEvent event;
        const std::optional<std::uint64_t> frame = ParseNumber<std::uint64_t>(fields[0]);
        if (!frame) return Fail("bad frame number '" + std::string(fields[0]) + "'");
        // Equal frames are allowed, and such events play in line order. Playback relies on this
        // order, since it stops at the first event that is not due.
        if (*frame < lastFrame) {
            return Fail("frame " + std::to_string(*frame) + " comes before frame " +
                        std::to_string(lastFrame) + " of an earlier line");
        }
        lastFrame = *frame;
        event.frame = *frame;
        if (fields[1] == "keyboard") return ParseKey(event, fields[2], fields[3]);
        if (const std::optional<int> pad = ParseIndexedControl(fields[1], "pad", kScriptPads)) {
            event.pad = *pad;
            return ParsePad(event, fields[1], fields[2], fields[3]);
        }
        return Fail("unknown device '" + std::string(fields[1]) + "' (keyboard or pad0 .. pad15)");
    }

    // Nonempty once a line was wrong, and never cleared. This is how the caller tells a bad line
    // from a blank one, as both return none.
    std::string error;

private:
    std::optional<SScriptEvent> Fail(std::string message) {
        error = std::move(message);
        return std::nullopt;
    }

    // "state N" and "page N": the frames of the lines after it count again from 0.
    std::optional<SScriptEvent> ParseWait(const std::vector<std::string_view>& fields) {
        const bool page = fields[0] == "page";
        const std::string what = page ? "page" : "state";
        if (fields.size() != 2) {
            return Fail("expected " + what + " N, found " + std::to_string(fields.size()) + " fields");
        }
        const std::optional<std::int32_t> state = ParseNumber<std::int32_t>(fields[1]);
        if (!state || *state < 0) {
            return Fail(std::string(page ? "bad page '" : "bad scene state '") + std::string(fields[1]) + "'");
        }
        // Frames restart behind a wait, so "0 keyboard 28 down" is valid after "state 3" even if
        // the line before the wait had frame 500. The plugged state of the pads carries on.
        lastFrame = 0;
        SScriptEvent event;
        event.action = page ? EScriptAction::WaitForPage : EScriptAction::WaitForState;
        event.control = *state;
        return event;
    }

    std::optional<SScriptEvent> ParseKey(SScriptEvent& event, std::string_view control,
                                         std::string_view value) {
        // The prefix is cut off because from_chars does not accept it: "0x1C" is parsed as "1C"
        // and gives 28.
        const bool hex = control.starts_with("0x") || control.starts_with("0X");
        const std::optional<int> code =
            hex ? ParseNumber<int>(control.substr(2), 16) : ParseNumber<int>(control);
        // The upper bound keeps the code inside the 256-entry key array and makes the later cast
        // to BYTE lossless.
        if (!code || *code < 1 || *code > 255) return Fail("bad scan code '" + std::string(control) + "'");
        const std::optional<bool> down = ParseUpDown(value);
        if (!down) return Fail("bad key value '" + std::string(value) + "' (down or up)");
        event.action = EScriptAction::Key;
        event.control = *code;
        event.down = *down;
        return event;
    }

    std::optional<SScriptEvent> ParsePad(SScriptEvent& event, std::string_view device,
                                         std::string_view control, std::string_view value) {
        SPadParseState& pad = pads[static_cast<std::size_t>(event.pad)];
        const std::string name(device);
        // Handled before the plugged-in test, as connect is the one control an unplugged pad may
        // use.
        if (control == "connect") return ParseConnect(event, pad, name, value);
        if (!pad.connected) return Fail(name + " is not connected");
        for (int axis = 0; axis < kVirtualAxisCount; ++axis) {
            if (control != kAxisControls[static_cast<std::size_t>(axis)]) continue;
            const std::optional<float> position = ParseFloat(value);
            if (!position || *position < -1.0f || *position > 1.0f) {
                return Fail("bad axis position '" + std::string(value) + "' (-1 .. 1)");
            }
            event.action = EScriptAction::Axis;
            event.control = axis;
            event.position = *position;
            return event;
        }
        if (const std::optional<int> hat = ParseIndexedControl(control, "hat", kVirtualMaxPovs)) {
            std::optional<DWORD> pov =
                value == "centre" ? std::optional<DWORD>(kPovCentred) : ParseNumber<DWORD>(value);
            // The centred value is excepted from the range test by name, so "centre" passes while
            // 36000 is refused.
            if (!pov || (*pov != kPovCentred && *pov > 35999)) {
                return Fail("bad hat value '" + std::string(value) + "' (0 .. 35999 or centre)");
            }
            event.action = EScriptAction::Pov;
            event.control = *hat;
            event.pov = *pov;
            return event;
        }
        if (const std::optional<int> button = ParseIndexedControl(control, "button", kVirtualMaxButtons)) {
            const std::optional<bool> down = ParseUpDown(value);
            if (!down) return Fail("bad button value '" + std::string(value) + "' (down or up)");
            event.action = EScriptAction::Button;
            event.control = *button;
            event.down = *down;
            return event;
        }
        return Fail("unknown pad control '" + std::string(control) + "'");
    }

    // Checks the change against the pad's history before touching it, so a refused line leaves the
    // pad's parse state as it was. For example "12AB:34CD" gives vendor 0x12AB and product 0x34CD,
    // and a missing half or a second colon fails in ParseHexWord.
    std::optional<SScriptEvent> ParseConnect(SScriptEvent& event, SPadParseState& pad,
                                             const std::string& name, std::string_view value) {
        if (value == "off") {
            if (!pad.connected) return Fail(name + " is not connected");
            pad.connected = false;
            event.action = EScriptAction::Disconnect;
            return event;
        }
        WORD vendor = 0;
        WORD product = 0;
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos || !ParseHexWord(value.substr(0, colon), &vendor) ||
            !ParseHexWord(value.substr(colon + 1), &product)) {
            return Fail("bad connect value '" + std::string(value) + "' (VVVV:PPPP or off)");
        }
        if (pad.connected) return Fail(name + " is already connected");
        if (pad.everConnected && (pad.vendorId != vendor || pad.productId != product)) {
            return Fail(name + " was connected with other ids");
        }
        pad.connected = true;
        pad.everConnected = true;
        pad.vendorId = vendor;
        pad.productId = product;
        event.action = EScriptAction::Connect;
        event.vendorId = vendor;
        event.productId = product;
        return event;
    }

    std::uint64_t lastFrame = 0;
    std::array<SPadParseState, kScriptPads> pads{};
};

// Runs with the state's lock held. It does no checks of its own and relies on the parser for
// control ranges and for a pad's connect coming before its other events.
void ApplyEvent(SInputState& state, const SScriptEvent& event) {
    // Key events leave the pad number at 0, so this reference is formed for them too but goes
    // unused.
    int& port = state.script.ports[static_cast<std::size_t>(event.pad)];
    switch (event.action) {
        case EScriptAction::Connect:
            // The first connect creates the virtual pad and remembers its port; later ones plug
            // the same port back in, so a device keeps its place across an unplug.
            if (port < 0) {
                SVirtualPadDesc desc;
                desc.vendorId = event.vendorId;
                desc.productId = event.productId;
                desc.name = "Script pad " + std::to_string(event.pad);
                // One bit per axis: eight axes give 0x100 - 1 = 0xFF.
                desc.axisMask = (1u << kVirtualAxisCount) - 1u;
                desc.buttonCount = kVirtualMaxButtons;
                desc.povCount = kVirtualMaxPovs;
                port = AttachPad(state, desc);
            } else {
                SetPadAttached(state, port, true);
            }
            break;
        case EScriptAction::Disconnect:
            SetPadAttached(state, port, false);
            break;
        case EScriptAction::Axis:
            SetPadAxis(state, port, static_cast<EVirtualAxis>(event.control), event.position);
            break;
        case EScriptAction::Pov:
            SetPadPov(state, port, event.control, event.pov);
            break;
        case EScriptAction::Button:
            SetPadButton(state, port, event.control, event.down);
            break;
        case EScriptAction::Key:
            SetKey(state, static_cast<BYTE>(event.control), event.down);
            break;
        // PlayDueScriptEvents handles waits itself and does not pass them here; the cases keep the
        // switch complete.
        case EScriptAction::WaitForState:
        case EScriptAction::WaitForPage:
            break;
    }
}

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

bool IsWait(const SScriptEvent& event) {
    return event.action == EScriptAction::WaitForState || event.action == EScriptAction::WaitForPage;
}

// Meets the wait with the first entry of its state among those not yet looked at; the entries before it
// are passed over for good.
bool MeetWait(SScriptPlayer& script, bool page, std::int32_t wanted) {
    const auto found = std::find_if(
        script.entered.begin(), script.entered.end(),
        [page, wanted](const SSceneStateEntry& entry) { return entry.page == page && entry.state == wanted; });
    if (found == script.entered.end()) {
        // None of the queued entries fits, and later waits may use only entries that come after
        // this one's match, so they can be dropped. The wait is tried again on the next call with
        // whatever has been noted since.
        script.entered.clear();
        return false;
    }
    // With a match noted at frame 140 and the last event due at 120, the base is 140 and an event
    // at frame 10 falls due at 150. Had the last event been due at 200, the base would be 200 and
    // that event would fall due at 210.
    script.base = std::max(found->frame, script.played);
    script.played = script.base;
    // Removes the match as well, so two equal waits in a row need two entries.
    script.entered.erase(script.entered.begin(), found + 1);
    --script.waitsLeft;
    // With no wait left the note functions stop queueing, and nothing would read the remaining
    // entries.
    if (script.waitsLeft == 0) script.entered.clear();
    return true;
}

}  // namespace

// Needs the state's lock held. A single call may play many events and pass several waits, catching
// up on all that is due by now.
void PlayDueScriptEvents(SInputState& state) {
    SScriptPlayer& script = state.script;
    if (script.next == script.events.size()) return;
    // Read once, so the whole call is judged against the same frame count.
    const std::uint64_t presented = win32::GetPresentedFrameCount();
    while (script.next < script.events.size()) {
        const SScriptEvent& event = script.events[script.next];
        if (IsWait(event)) {
            // Returns without moving the cursor, so the next call looks at this same wait again.
            if (!MeetWait(script, event.action == EScriptAction::WaitForPage, event.control)) return;
        } else {
            // A frame so far on that the sum overflows is never reached.
            const std::uint64_t due = event.frame > kNever - script.base ? kNever : script.base + event.frame;
            if (due > presented) return;
            ApplyEvent(state, event);
            // Stores the frame the event was due, not the current count, so a late input call does
            // not shift the timing behind a following wait.
            script.played = due;
        }
        ++script.next;
    }
}

}  // namespace local

// Parses the whole file before taking the lock, so a failed load leaves the current script running
// and input calls are not blocked by file reading.
bool LoadInputScriptFile(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error != nullptr) *error = path + ": cannot read the input script";
        return false;
    }
    local::CScriptParser parser;
    std::vector<local::SScriptEvent> events;
    std::string line;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        if (std::optional<local::SScriptEvent> event = parser.ParseLine(line)) {
            events.push_back(*event);
        } else if (!parser.error.empty()) {
            if (error != nullptr) *error = path + ":" + std::to_string(number) + ": " + parser.error;
            return false;
        }
    }
    // getline ends the loop both at the end of the file and on a read error; this tells them
    // apart, so a half-read script is not accepted.
    if (file.bad()) {
        if (error != nullptr) *error = path + ": cannot read the input script";
        return false;
    }
    local::SInputState& state = local::InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Resets the cursor, base frame and queued entries, and also the pad ports, so a pad's first
    // connect in the new script attaches a pad again.
    state.script = local::SScriptPlayer{};
    // Must be counted before the events are moved away below. A nonzero count is what makes the
    // note functions record entries.
    state.script.waitsLeft = static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(),
        [](const local::SScriptEvent& event) { return local::IsWait(event); }));
    state.script.events = std::move(events);
    return true;
}

// Takes the state's lock, which is not recursive, so the caller must not hold it. Only queues the
// entry; the wait is met at the next playback.
void NoteSceneStateEntered(std::int32_t sceneState) {
    local::SInputState& state = local::InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    local::SScriptPlayer& script = state.script;
    // Keeps the queue from growing without a reader. It also means that states entered before a
    // script with waits is loaded cannot meet them.
    if (script.waitsLeft == 0) return;
    script.entered.push_back({false, sceneState, win32::GetPresentedFrameCount()});
}

// Shares one queue with the scene states, in the order noted. The page flag keeps page 3 from
// meeting a wait for state 3.
void NoteScreenPageShown(std::int32_t page) {
    local::SInputState& state = local::InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    local::SScriptPlayer& script = state.script;
    if (script.waitsLeft == 0) return;
    script.entered.push_back({true, page, win32::GetPresentedFrameCount()});
}

bool LoadInputScriptFromSettings(std::string* error) {
    const std::string path = win32::GetPlatformSetting("VARNHOLT_INPUT");
    // An empty setting counts as success, and the load is skipped with the error text left
    // untouched.
    return path.empty() || LoadInputScriptFile(path, error);
}

}  // namespace dinput
