#include "platform/dshow/dshow_local.h"

#include <cwchar>

#include "platform/win32/win32_path.h"

namespace dshow {

namespace {

constexpr wchar_t kOutputPinName[] = L"Output";

// Game paths are wide; the host takes UTF-8.
std::string ToUtf8(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        const auto code = static_cast<std::uint32_t>(*text);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

CMovieSource::CMovieSource() = default;

CMovieSource::~CMovieSource() = default;

HRESULT CMovieSource::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    if (win32::IsEqualGUID(iid, IID_IBaseFilter)) {
        *object = static_cast<IBaseFilter*>(this);
    } else if (win32::IsEqualGUID(iid, IID_IFileSourceFilter)) {
        *object = static_cast<IFileSourceFilter*>(this);
    } else {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    AddRef();
    return win32::S_OK;
}

ULONG CMovieSource::AddRef() {
    return ++refs;
}

ULONG CMovieSource::Release() {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CMovieSource::FindPin(const wchar_t* id, IPin** pin) {
    if (pin == nullptr) return win32::E_POINTER;
    *pin = nullptr;
    if (id == nullptr) return win32::E_POINTER;
    if (!decoder || !decoder->Info().hasVideo || std::wcscmp(id, kOutputPinName) != 0) return VFW_E_NOT_FOUND;
    *pin = new CMovieSourcePin(this);
    return win32::S_OK;
}

HRESULT CMovieSource::Load(const wchar_t* fileName, const AM_MEDIA_TYPE* /*type*/) {
    if (fileName == nullptr) return win32::E_POINTER;
    if (decoder) return win32::E_UNEXPECTED;
    win32::SHostPath path;
    if (win32::ResolveGamePath(ToUtf8(fileName).c_str(), path) != win32::ERROR_SUCCESS || !path.Exists()) {
        loadFailure = "the file is missing";
        return kMovieFileNotFound;
    }
    decoder = CMovieDecoder::Open(path.path, loadFailure);
    return decoder ? win32::S_OK : kMovieFileNotFound;
}

CMovieSourcePin::CMovieSourcePin(CMovieSource* source) : source(source) {
    source->AddRef();
}

CMovieSourcePin::~CMovieSourcePin() {
    source->Release();
}

HRESULT CMovieSourcePin::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    if (!win32::IsEqualGUID(iid, IID_IPin)) {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    *object = static_cast<IPin*>(this);
    AddRef();
    return win32::S_OK;
}

ULONG CMovieSourcePin::AddRef() {
    return ++refs;
}

ULONG CMovieSourcePin::Release() {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

}  // namespace dshow
