#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

namespace quillo::matrix {

// The one asynchronous style of this library: an operation takes a Callback bound to a context
// object and calls it exactly once when it is done. The callback is skipped when its context has
// been destroyed in the meantime, so an answer never reaches an owner that is gone (a stopped
// client, a closed view). Multi-step flows are written as small named member functions that each
// hand the next step a Callback, not as nested lambdas.
template <typename T>
class Callback
{
public:
    Callback() = default;
    template <typename F>
    Callback(QObject *context, F &&fn)
        : m_context(context), m_guarded(context != nullptr),
          m_fn(std::make_shared<std::function<void(T)>>(std::forward<F>(fn)))
    {
    }

    explicit operator bool() const { return m_fn && *m_fn; }

    // Runs the function unless its context is gone; later calls do nothing.
    void operator()(T value) const
    {
        if (!m_fn || !*m_fn)
            return;
        auto fn = std::move(*m_fn);
        *m_fn = nullptr;
        if (m_guarded && !m_context)
            return;
        fn(std::move(value));
    }

private:
    QPointer<QObject> m_context;
    bool m_guarded = false;
    std::shared_ptr<std::function<void(T)>> m_fn;
};

} // namespace quillo::matrix
