#pragma once

#include "matrix/http/MatrixError.h"

#include <optional>

namespace quillo::matrix {

// The answer of an asynchronous operation: a value, or the error that stopped it.
template <typename T>
struct Result
{
    T value{};
    std::optional<MatrixError> error;

    bool ok() const { return !error.has_value(); }
    static Result failure(MatrixError e)
    {
        Result r;
        r.error = std::move(e);
        return r;
    }
};

struct Done
{
};
using VoidResult = Result<Done>;

} // namespace quillo::matrix
