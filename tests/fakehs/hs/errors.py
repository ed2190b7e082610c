"""Matrix-format errors raised by handlers and turned into responses by the router."""


class MatrixError(Exception):
    def __init__(self, status, errcode, error, **extra):
        super().__init__(error)
        self.status = status
        self.errcode = errcode
        self.error = error
        self.extra = extra

    def body(self):
        out = {"errcode": self.errcode, "error": self.error} if self.errcode else {}
        out.update(self.extra)
        return out


def forbidden(msg="Forbidden"):
    return MatrixError(403, "M_FORBIDDEN", msg)


def not_found(msg="Not found"):
    return MatrixError(404, "M_NOT_FOUND", msg)


def bad_param(msg, code="M_INVALID_PARAM"):
    return MatrixError(400, code, msg)


def missing_param(name):
    return MatrixError(400, "M_MISSING_PARAM", f"Missing parameter: {name}")
