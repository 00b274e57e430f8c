// A fresh process shell for each test: a working folder of its own with the sample content, an empty
// registry, the platform's test settings at their defaults, and the window, the application, the scene
// state manager and the seam log at their start values, and the game's services registered as the run
// registers them. Helpers run the entry point's steps one by one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flow/scene_state.h"
#include "game/seams/seam_log.h"

class CApplication;

// Records its frame operations in the seam log as "State::Operation".
class CRecordingState final : public CSceneState {
public:
    explicit CRecordingState(std::int32_t stateId) : id(stateId) {}

    std::int32_t GetId() override { return id; }
    std::int32_t Update(float step) override;
    void PreDraw() override { RecordSeamCall("State::PreDraw"); }
    void Draw() override { RecordSeamCall("State::Draw"); }
    void PostDraw() override { RecordSeamCall("State::PostDraw"); }
    void Leave() override { RecordSeamCall("State::Leave"); }
    void Terminate() override { RecordSeamCall("State::Terminate"); }

    float lastStep = 0.0f;

private:
    std::int32_t id;
};

class CSpineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window, then the arenas with the engine, the device and DirectInput.
    void StartShell();
    // The frame lock and InitializeApp, as the run does before its first frame.
    void StartApplication();
    // The application's shutdown and the frame lock; the shell stays.
    void StopApplication();
    // One pass of the frame loop: render (not on the first pass), update, present.
    void RunFrame();
    // Replaces the stack by one recording state with this id, committed and entered.
    CRecordingState* PutRecordingState(std::int32_t id);

    // The names recorded since the last take, and those recorded on the calling thread or on others.
    static std::vector<std::string> TakeNames();
    static void TakeNamesByThread(std::vector<std::string>* mainThread,
                                  std::vector<std::string>* otherThreads);
    // The application's lifecycle steps since the last take, as "Name" or "Name value", and those run on
    // the calling thread or on others.
    static std::vector<std::string> TakeLifecycleSteps();
    static void TakeLifecycleStepsByThread(std::vector<std::string>* mainThread,
                                           std::vector<std::string>* otherThreads);

    std::filesystem::path folder;
    std::filesystem::path previousFolder;
    bool shellStarted = false;
    bool applicationStarted = false;
    int framesRun = 0;
};

// Names of the calls in `names` that appear in `wanted`, in order: the calls of interest among others.
std::vector<std::string> Filter(const std::vector<std::string>& names,
                                const std::vector<std::string>& wanted);
