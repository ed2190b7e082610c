#pragma once

#include "matrix/Async.h"

#include <QObject>
#include <QTest>

#include <optional>

namespace quillo::test {

// Collects one answer of a callback-style operation.
template <typename T>
struct Answer
{
    std::optional<T> value;
    QObject context;

    matrix::Callback<T> callback()
    {
        return matrix::Callback<T>(&context, [this](T v) { value = std::move(v); });
    }
    bool wait(int ms = 15000)
    {
        return QTest::qWaitFor([&] { return value.has_value(); }, ms);
    }
};

// Runs `op` with a callback and waits for its answer (nothing when none came in time).
template <typename T, typename Op>
std::optional<T> answerOf(Op &&op, int ms = 20000)
{
    Answer<T> answer;
    op(answer.callback());
    (void)answer.wait(ms);
    return std::move(answer.value);
}

} // namespace quillo::test
