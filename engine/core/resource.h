// The base of every engine object, and its reference-counted kind.
#pragma once

#include <cstdint>

namespace zuno {

// Memory never goes back through the destructor: Destroy runs it and returns the object's memory to the
// allocator it came from.
class CResource {
public:
    CResource() = default;
    CResource(const CResource&) = delete;
    CResource& operator=(const CResource&) = delete;

    virtual bool IsSafeResource() const { return false; }
    virtual void Destroy() = 0;

protected:
    virtual ~CResource() = default;
};

// A resource whose holders change its plain count without a lock (render or loading thread only); the
// release that reaches 0 destroys it.
class CCountedResource : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release() {
        const std::int32_t left = --refCount;
        if (left == 0) Destroy();
        return left;
    }
    std::int32_t GetRefCount() const { return refCount; }

protected:
    std::int32_t refCount = 1;
};

// The count is changed only under the engine system's global lock; the release that reaches 0 destroys
// the object after leaving the lock.
class CSafeResource : public CResource {
public:
    bool IsSafeResource() const override { return true; }
    std::int32_t AddRef();
    std::int32_t Release();
    std::int32_t GetRefCount() const { return refCount; }

protected:
    std::int32_t refCount = 0;
};

}  // namespace zuno
