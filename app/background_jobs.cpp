/*
 * Turns a ten-word request into a job for the background read manager. Submit takes the work
 * routine from the registered service and queues a copy of the words; IsResourceLoadIdle later
 * searches the queue for the same kind and first argument.
 */
#include "app/background_jobs.h"

#include <algorithm>
#include <iterator>

#include "app/background_job_service.h"

namespace {

constexpr std::uint8_t kJobPriority = CBackReadJob::kDefaultPriority;

IBackgroundJobService* g_service = nullptr;

}  // namespace

void CBackgroundJobRequest::Submit() const {
    const std::uint32_t kind = words[kKindWord];
    if (kind < kFirstBackgroundJobKind || kind > kLastBackgroundJobKind || g_service == nullptr) return;
    if (CBackReadMgr* reads = GetBackReadMgr()) {
        S_BACK_READ_ARGS arguments = {};
        // Widens each 32-bit word to a pointer-sized one at the same index, so the kind lands in
        // word 1, the job's key.
        std::copy(std::begin(words), std::end(words), arguments.words);
        CBackReadJob job;
        job.Init(g_service->GetRoutine(kind), nullptr, &arguments, kJobPriority);
        reads->AddJob(job);
    }
    // Reached even when the queue was full or there is no manager, so the request is noted
    // although its job was not queued.
    if (std::find(std::begin(kCharacterJobKinds), std::end(kCharacterJobKinds), kind) !=
        std::end(kCharacterJobKinds)) {
        g_service->NoteCharacterRequest(*this);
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
        // The cast matches the widening in Submit: -1 is stored as 0xFFFFFFFF, while a direct
        // conversion to a 64-bit word would set the upper half too and never match.
        if (reads->HasJobPair(kind, static_cast<std::uint32_t>(character))) return 0;
    }
    return 1;
}

void SetBackgroundJobService(IBackgroundJobService* service) {
    g_service = service;
}

IBackgroundJobService* GetBackgroundJobService() {
    return g_service;
}
