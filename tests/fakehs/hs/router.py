"""Maps method + path to handler functions; parses bodies and checks access tokens."""

import json
import re
import sys
import traceback
from urllib.parse import unquote

from . import versions
from .errors import MatrixError

CLIENT = r"/_matrix/client/(?:v3|r0)"
CLIENT_V1 = r"/_matrix/client/v1"


class Request:
    def __init__(self, state, method, path, query, headers, raw_body):
        self.state = state
        self.method = method
        self.path = path
        self.query = query
        self.headers = headers
        self.raw_body = raw_body
        self.params = ()
        self.token = None  # the Token record of an authenticated request
        self._json = None

    @property
    def user_id(self):
        return self.token.user_id

    @property
    def device_id(self):
        return self.token.device_id

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default

    def int_arg(self, name, default):
        raw = self.arg(name)
        if raw is None:
            return default
        try:
            return int(raw)
        except ValueError:
            raise MatrixError(400, "M_INVALID_PARAM", f"{name} must be an integer")

    def json(self):
        if self._json is None:
            if not self.raw_body:
                self._json = {}
            else:
                try:
                    body = json.loads(self.raw_body.decode("utf-8"))
                except (ValueError, UnicodeDecodeError):
                    raise MatrixError(400, "M_NOT_JSON", "Content not JSON.")
                if not isinstance(body, dict):
                    raise MatrixError(400, "M_BAD_JSON", "Content must be a JSON object.")
                self._json = body
        return self._json

    def access_token(self):
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Bearer "):
            return auth[len("Bearer "):].strip()
        return self.arg("access_token")


class Response:
    """A JSON body, or raw bytes with their content type."""

    def __init__(self, body=None, status=200, raw=None, content_type="application/json", headers=None):
        self.status = status
        self.body = body if body is not None else {}
        self.raw = raw
        self.content_type = content_type
        self.headers = headers or {}

    def encode(self):
        if self.raw is not None:
            return self.raw
        return json.dumps(self.body, ensure_ascii=False).encode("utf-8")


class Router:
    def __init__(self):
        self._routes = []

    def add(self, method, pattern, fn, auth=True):
        self._routes.append((method, re.compile(pattern + r"/?$"), fn, auth))

    def route(self, method, pattern, auth=True):
        def wrap(fn):
            self.add(method, pattern, fn, auth)
            return fn
        return wrap

    def dispatch(self, req):
        """Runs the matching handler; always answers a Response, never raises."""
        try:
            return self._dispatch(req)
        except MatrixError as e:
            return Response(e.body(), status=e.status)
        except Exception:  # a fixture bug must show up as a 500 and a trace, not a dropped connection
            traceback.print_exc(file=sys.stderr)
            return Response({"errcode": "M_UNKNOWN", "error": "Internal server error"}, status=500)

    def _dispatch(self, req):
        path_matched = False
        for method, regex, fn, auth in self._routes:
            m = regex.match(req.path)
            if not m:
                continue
            path_matched = True
            if method != req.method:
                continue
            req.params = tuple(unquote(g) if g is not None else None for g in m.groups())
            if auth:
                req.token = req.state.authenticate(req.access_token())
            result = fn(req, *req.params)
            if isinstance(result, Response):
                return result
            return Response(result if result is not None else {})
        if path_matched:
            raise MatrixError(405, "M_UNRECOGNIZED", "Unrecognized request")
        raise versions.unrecognized(req.state)
