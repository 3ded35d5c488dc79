// ComPtr<T>: an owning interface pointer. Copying adds a reference, moving
// hands it over, destruction releases it.
#pragma once

#include <mevoaudec/unknown.h>

#include <type_traits>
#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    explicit ComPtr(T* p) noexcept : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& o) noexcept
    {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // For out-parameters: releases what is held and gives the slot.
    T** ReleaseAndGetAddressOf() noexcept
    {
        Reset();
        return &m_p;
    }
    T** operator&() noexcept { return ReleaseAndGetAddressOf(); }

    // Adopts a reference the caller already owns.
    void Attach(T* p) noexcept
    {
        Reset();
        m_p = p;
    }
    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    void Reset() noexcept
    {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    void Swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }

    template <class Q>
    HRESULT As(ComPtr<Q>& out) const noexcept
    {
        return m_p ? m_p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()))
                   : E_POINTER;
    }
    // Hands out a new reference through a raw out-pointer.
    HRESULT CopyTo(T** pp) const noexcept
    {
        if (!pp) return E_POINTER;
        *pp = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }

private:
    T* m_p = nullptr;
};
