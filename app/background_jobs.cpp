#include "app/background_jobs.h"

#include <algorithm>
#include <iterator>

#include "app/spine/background_job_kinds.h"
#include "game/data/progress_record.h"

namespace {

constexpr std::uint8_t kJobPriority = CBackReadJob::kDefaultPriority;

}  // namespace

void CBackgroundJobRequest::Submit() const {
    const std::uint32_t kind = words[kKindWord];
    if (kind < kFirstBackgroundJobKind || kind > kLastBackgroundJobKind) return;
    if (CBackReadMgr* reads = GetBackReadMgr()) {
        S_BACK_READ_ARGS arguments = {};
        std::copy(std::begin(words), std::end(words), arguments.words);
        CBackReadJob job;
        job.Init(BackgroundJobKinds[kind - kFirstBackgroundJobKind], nullptr, &arguments, kJobPriority);
        reads->AddJob(job);
    }
    CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && std::find(std::begin(kCharacterJobKinds), std::end(kCharacterJobKinds), kind) !=
                                 std::end(kCharacterJobKinds)) {
        record->battle.NoteJobRequest(reinterpret_cast<const std::uint8_t*>(words));
    }
}

void SubmitBackgroundJob(std::uint32_t kind, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                         std::uint32_t a3, std::uint32_t a4, std::uint32_t a5) {
    const CBackgroundJobRequest request = {{0, kind, a0, a1, a2, a3, a4, a5, 0, 0}};
    request.Submit();
}

int IsResourceLoadIdle(std::int32_t character) {
    const CBackReadMgr* reads = GetBackReadMgr();
    if (reads == nullptr) return 1;
    for (const std::uint32_t kind : kCharacterJobKinds) {
        if (reads->HasJobPair(kind, static_cast<std::uint32_t>(character))) return 0;
    }
    return 1;
}
