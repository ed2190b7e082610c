#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>

namespace quillo::matrix::crypto {

// Owns the memory of one libolm object. libolm objects live in caller-provided buffers;
// on destruction the object is cleared by libolm and the whole buffer wiped, so no key
// material survives in freed memory.
template <typename T, size_t (*Size)(), T *(*Init)(void *), size_t (*Clear)(T *)>
class OlmHandle
{
public:
    OlmHandle() : m_size(Size()), m_memory(new std::byte[m_size]), m_object(Init(m_memory.get())) {}
    ~OlmHandle() { reset(); }

    OlmHandle(const OlmHandle &) = delete;
    OlmHandle &operator=(const OlmHandle &) = delete;
    OlmHandle(OlmHandle &&other) noexcept
        : m_size(other.m_size), m_memory(std::move(other.m_memory)), m_object(other.m_object)
    {
        other.m_object = nullptr;
    }
    OlmHandle &operator=(OlmHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_size = other.m_size;
            m_memory = std::move(other.m_memory);
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }

    T *get() const { return m_object; }

private:
    void reset()
    {
        if (m_object)
            Clear(m_object);
        if (m_memory)
            OPENSSL_cleanse(m_memory.get(), m_size);
        m_memory.reset();
        m_object = nullptr;
    }

    size_t m_size = 0;
    std::unique_ptr<std::byte[]> m_memory;
    T *m_object = nullptr;
};

} // namespace quillo::matrix::crypto
