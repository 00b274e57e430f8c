/*
 * Gives a video renderer its reference counting and interface lookup, with defaults for the calls
 * a derived renderer may leave alone: SetMediaType accepts the type without looking at it, and a
 * first sample is ignored.
 */
#include "platform/dshow/dshow_base_renderer.h"

namespace dshow {

CBaseRenderer::CBaseRenderer(REFCLSID /*classId*/, const wchar_t* /*name*/, win32::IUnknown* outer,
                             HRESULT* result) {
    if (outer != nullptr && result != nullptr) *result = CLASS_E_NOAGGREGATION;
}

CBaseRenderer::~CBaseRenderer() = default;

HRESULT CBaseRenderer::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    if (!win32::IsEqualGUID(iid, IID_IBaseFilter)) {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return win32::S_OK;
}

ULONG CBaseRenderer::AddRef() {
    return ++refs;
}

ULONG CBaseRenderer::Release() {
    // The decrement's own result is used, since reading the count again could race with another
    // thread or touch a deleted object.
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CBaseRenderer::FindPin(const wchar_t* id, IPin** pin) {
    if (pin == nullptr) return win32::E_POINTER;
    *pin = nullptr;
    return id == nullptr ? win32::E_POINTER : VFW_E_NOT_FOUND;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType* /*type*/) {
    return win32::S_OK;
}

void CBaseRenderer::OnReceiveFirstSample(IMediaSample* /*sample*/) {}

}  // namespace dshow
