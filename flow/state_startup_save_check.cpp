/*
 * Runs the start-up save check as a step machine driven by Update. The usual path is 0, 1, 2, 3,
 * 5, 4 and then 6 or 7: step 5 begins the check request that step 4 polls, so the numbers do not
 * follow the order of play. States pushed over this one answer through Resume, which keeps their
 * result in resumeValue for the next step to read. Steps 7 to 12 settle what happens without
 * usable save data, 13 to 15 ask the first-run question, and 16 to 19 load the content and replace
 * this state.
 */
#include "flow/state_startup_save_check.h"

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "spine/save_manager.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/widgets/loading_indicator.h"

namespace {

constexpr std::int32_t kLoaderLevel = 3;
constexpr std::uint32_t kLoaderStack = 0x8000;
constexpr const char* kLoaderName = "StartupContentLoader";
// The message and the first save check, then the texts of the questions (the dialog text table).
constexpr std::uint32_t kMessageText = 1;
constexpr std::uint32_t kAskCreate = 18;
constexpr std::uint32_t kAskUnreadable = 25;
constexpr std::uint32_t kAskSaveFailed = 8;
constexpr std::uint32_t kAskGoOnWithoutSaving = 22;
constexpr std::uint32_t kAskGoOnWithoutChecking = 23;
constexpr std::uint32_t kAskFirstRun = 101;
constexpr float kMessageStep = 1.0f;
// Save-data state requests and results.
constexpr std::int32_t kSaveDataCreate = 0;
constexpr std::int32_t kSaveDataLoad = 1;
constexpr std::int32_t kSaveDataRetry = 2;
constexpr std::int32_t kResultDone = 0;
constexpr std::int32_t kResultSaved = 1;
constexpr std::int32_t kResultFailedAgain = 2;
constexpr std::int32_t kResultNoData = 3;

// Update and Draw both return early on this, so a reset freezes the sequence at its current step;
// a loader still running is then ended by the destructor.
bool IsAborted() {
    return GetApplication().resetRequest.load() != 0;
}

CScreenFxManager* Fx() {
    return GetScreenFxManager();
}

void ClearFade() {
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->ClearFade();
}

void CoverScreen() {
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->SetCovered();
}

// The argument is the address of the state's own loader member, so the state must outlive the
// thread.
std::uint32_t RunLoader(CNamedThread* /*thread*/, void* loader) {
    RunStartupContentLoader(static_cast<SStartupContentLoader*>(loader));
    return 0;
}

}  // namespace

CStateStartupSaveCheck::~CStateStartupSaveCheck() {
    question.Close();
    message.Close();
    // A state dropped while the loader runs (a reset) waits for it: the loader stops at its next step.
    if (loaderThread != nullptr) {
        loaderThread->Destroy(GetPool(15));
        GetPool(15)->Free(loaderThread);
    }
}

void CStateStartupSaveCheck::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // step is not set here: the sequence relies on the member default 0 of a newly made object.
    question.LayoutYesNo(0, 0);
    message.Close();
    // The state fades in from black.
    if (CScreenFxManager* fx = Fx(); fx != nullptr) {
        fx->SetCovered();
        fx->StartFadeIn();
    }
}

void CStateStartupSaveCheck::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // Overwrites the previous result, so a step has to read it before the next push. Steps 6 and 9
    // read it on the first Update after their push and rely on the pushed state having popped by
    // then; the initial 0 would otherwise pass for kResultDone.
    resumeValue = a;
}

void CStateStartupSaveCheck::Ask(std::uint32_t text, std::int32_t defaultChoice) {
    question.LayoutYesNo(defaultChoice, 0);
    question.SetText(GetDialogText(text), CSystemDialog::kWrapWidth);
    question.Open();
}

// Needs calling once per frame while a question is open, since it also advances the dialog.
// Closing on the answer means that one press is taken by one step only; callers must treat -1 as
// "stay in this step".
std::int32_t CStateStartupSaveCheck::TakeAnswer(float step) {
    question.Update(step);
    if (question.GetState() != CSystemDialog::kStateAnswered) return -1;
    const std::int32_t choice = question.IsAnsweredWithChoice0() ? 0 : 1;
    question.Close();
    return choice;
}

// The request number travels as the first Enter argument of the save-data state; the caller sets
// the step that will read the result.
void CStateStartupSaveCheck::PushSaveData(std::int32_t request) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPush(kSaveDataId);
    manager.CommitTransition(request, 0, 0, 0);
}

void CStateStartupSaveCheck::StartContentLoader() {
    // Both flags are cleared before the thread exists. Cleared afterwards, the 0 could overwrite
    // the done flag of a loader that ended quickly, and step 18 would wait for ever.
    loader.running.store(0);
    loader.done.store(0);
    loaderThread = CreateNamedThread(GetPool(15), &loader, &RunLoader, kLoaderLevel, true, kLoaderStack, kLoaderName);
    // Without a thread the loader runs here, so that the start-up still goes on.
    if (loaderThread == nullptr) RunStartupContentLoader(&loader);
}

bool CStateStartupSaveCheck::ContentLoaderDone() {
    // The acquire load pairs with the loader's store, so that what the loader wrote before it is
    // visible once done reads non-zero.
    if (loader.done.load(std::memory_order_acquire) == 0) return false;
    // The pointer is null when the loader ran inline. Setting it to null after the free keeps the
    // destructor from destroying the thread a second time.
    if (loaderThread != nullptr) {
        loaderThread->Destroy(GetPool(15));
        GetPool(15)->Free(loaderThread);
        loaderThread = nullptr;
    }
    return true;
}

std::int32_t CStateStartupSaveCheck::Update(float frameStep) {
    if (IsAborted()) return 0;
    CSaveManager* saves = GetSaveManager();
    switch (step) {
        case 0:
            // Falls into step 1, so the request gets its first Step in the same frame. Without a
            // save manager both steps pass at once, and step 4 later treats that case as no save
            // data.
            if (saves != nullptr) saves->BeginRequest(kSaveKindCheck, GetPool(11));
            step = 1;
            [[fallthrough]];
        case 1:
            // A non-zero Step means the request is still at work; EndRequest must wait until it
            // returns 0.
            if (saves != nullptr && saves->Step() != 0) break;
            if (saves != nullptr) saves->EndRequest();
            step = 2;
            break;
        case 2: {
            CSceneStateManager& manager = GetSceneStateManager();
            manager.RequestPush(kAchievementSyncId);
            manager.CommitTransition(0, 0, 0, 0);
            step = 3;
            break;
        }
        case 3:
            message.LayoutOk();
            message.SetText(GetMenuText(kMessageText), CSystemDialog::kWrapWidth);
            message.Open();
            step = 5;
            break;
        case 5:
            // Goes on when the box's Update returns 0 or the box is answered. Steps 8 and 9 come
            // back here rather than to step 3, to reach the new check request below without
            // opening the message again.
            if (message.Update(kMessageStep) != 0 && message.GetState() != CSystemDialog::kStateAnswered) break;
            message.Close();
            if (saves != nullptr) saves->BeginRequest(kSaveKindCheck, GetPool(11));
            step = 4;
            break;
        case 4:
            if (saves != nullptr && saves->Step() != 0) break;
            // The outcome is read while the request is still open; EndRequest follows after both
            // branches.
            if (saves == nullptr || (saves->GetOutcome() & kSaveOutcomeNoData) != 0) {
                Ask(kAskCreate, 0);
                ClearFade();
                step = 7;
            } else {
                PushSaveData(kSaveDataLoad);
                step = 6;
            }
            if (saves != nullptr) saves->EndRequest();
            break;
        case 6:
            // Three ways on: loaded data goes straight to step 13, missing data joins the create
            // question of step 4, and any other result asks about unreadable data.
            if (resumeValue == kResultDone) {
                step = 13;
            } else if (resumeValue == kResultNoData) {
                Ask(kAskCreate, 0);
                ClearFade();
                step = 7;
            } else {
                Ask(kAskUnreadable, 0);
                ClearFade();
                step = 8;
            }
            break;
        case 7:
        case 8: {
            // Both questions share choice 0, which creates save data; only choice 1 depends on
            // which question was asked.
            const std::int32_t choice = TakeAnswer(frameStep);
            if (choice == 0) {
                PushSaveData(kSaveDataCreate);
                step = 9;
            } else if (choice == 1) {
                // No save data: go on without it; unreadable data: check again.
                if (step == 7) {
                    // nextStep tells step 11 which confirmation to show and step 12 where a
                    // refusal leads: 9 means back to creating the save data.
                    nextStep = 9;
                    step = 11;
                } else {
                    step = 5;
                }
            }
            break;
        }
        case 9:
            if (resumeValue == kResultSaved) {
                nextStep = 9;
                step = 11;
            } else if (resumeValue == kResultFailedAgain) {
                // The result of this retry is not read: step 5 begins a fresh check, and its
                // outcome decides.
                PushSaveData(kSaveDataRetry);
                step = 5;
            } else {
                Ask(kAskSaveFailed, 0);
                step = 10;
            }
            break;
        case 10: {
            const std::int32_t choice = TakeAnswer(frameStep);
            if (choice == 0) {
                nextStep = 9;
                step = 11;
            } else if (choice == 1) {
                PushSaveData(kSaveDataCreate);
                step = 9;
            }
            break;
        }
        case 11:
            // Reached after a successful save as well as after the player declined one. With a
            // bound save there is nothing to confirm, so the screen is covered and step 13 follows
            // directly.
            if (saves != nullptr && saves->IsBound() != 0) {
                CoverScreen();
                step = 13;
                nextStep = 20;
                break;
            }
            if (nextStep == 9) {
                // The default is choice 1, so going on without saving takes a deliberate move to
                // the other choice.
                Ask(kAskGoOnWithoutSaving, 1);
            } else if (nextStep == 5) {
                Ask(kAskGoOnWithoutChecking, 1);
            } else {
                question.LayoutYesNo(1, 0);
                question.Open();
            }
            step = 12;
            break;
        case 12: {
            const std::int32_t choice = TakeAnswer(frameStep);
            if (choice == 0) {
                CoverScreen();
                step = 13;
            } else if (choice == 1) {
                if (nextStep == 20) {
                    step = 13;
                } else if (nextStep == 9) {
                    // Refusing to go on without saving tries the creation again, and step 9 judges
                    // its result.
                    PushSaveData(kSaveDataCreate);
                    step = 9;
                } else {
                    step = nextStep;
                }
            }
            break;
        }
        case 13: {
            CProgressRecord* record = GetProgressRecord();
            if (record != nullptr && (record->FlagWord() & kFlagFirstRunAsked) == 0) {
                // The flag is set before the question is shown, so the question counts as asked
                // whatever the answer. Without a record the question is left out.
                record->FlagWord() |= kFlagFirstRunAsked;
                step = 14;
            } else {
                step = 16;
            }
            // Lifts the cover that step 11 or 12 may have set, before the question or the loading
            // indicator has to be seen.
            ClearFade();
            break;
        }
        case 14:
            Ask(kAskFirstRun, 1);
            step = 15;
            break;
        case 15: {
            const std::int32_t choice = TakeAnswer(frameStep);
            if (choice == 0) {
                if (CProgressRecord* record = GetProgressRecord(); record != nullptr) record->leadingBytes[0] = 0;
            }
            if (choice >= 0) step = 16;
            break;
        }
        case 16:
            StartContentLoader();
            step = 17;
            break;
        case 17:
            ClearFade();
            step = 18;
            break;
        case 18:
            if (ContentLoaderDone()) step = 19;
            break;
        case 19: {
            CSceneStateManager& manager = GetSceneStateManager();
            manager.RequestReplace(kNextId);
            manager.CommitTransition(0, 0, 0, 0);
            break;
        }
        default:
            break;
    }
    return 0;
}

void CStateStartupSaveCheck::Draw() {
    if (IsAborted()) return;
    message.DrawOk();
    question.DrawYesNo();
    // Step 18 can last many frames while the worker runs; the indicator is pumped from here, not
    // by the loader.
    if (step >= 16 && step <= 18) PumpLoadingIndicator();
}
