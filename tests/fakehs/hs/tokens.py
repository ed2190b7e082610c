"""Pagination tokens: "s<pos>" marks a point in the stream; events at or before it lie behind."""

from .errors import MatrixError


def make(pos):
    return f"s{pos}"


def parse(token, name="from"):
    if isinstance(token, str) and token.startswith("s") and token[1:].isdigit():
        return int(token[1:])
    raise MatrixError(400, "M_INVALID_PARAM", f"Invalid {name} token")
