"""Sign-in, registration, token refresh and sign-out."""

import re

from . import uia, versions
from .errors import MatrixError, missing_param
from .router import CLIENT, Response
from .state import random_id

USERNAME_RE = re.compile(r"^[a-z0-9._=\-/]+$")
MIN_PASSWORD = 8
def _session_reply(state, user, device, refreshable):
    _, tokens = state.issue_tokens(user.user_id, device.device_id, refreshable)
    out = {"user_id": user.user_id, "device_id": device.device_id, "home_server": state.server_name}
    out.update(tokens)
    return out


def register(router):
    @router.route("GET", r"/_matrix/client/versions", auth=False)
    def versions_answer(req):
        return versions.answer(req.state)

    @router.route("GET", r"/\.well-known/matrix/client", auth=False)
    def well_known(req):
        out = {"m.homeserver": {"base_url": req.state.base_url}}
        out.update(req.state.well_known_extra)
        return out

    @router.route("GET", CLIENT + r"/login", auth=False)
    def login_flows(req):
        return {"flows": [{"type": "m.login.password"}]}

    @router.route("POST", CLIENT + r"/login", auth=False)
    def login(req):
        body = req.json()
        if body.get("type") != "m.login.password":
            raise MatrixError(400, "M_UNKNOWN", "Unknown login type")
        ident = body.get("identifier")
        if isinstance(ident, dict):
            if ident.get("type") != "m.id.user":
                raise MatrixError(400, "M_UNKNOWN", "Unknown identifier type")
            name = ident.get("user")
        else:
            name = body.get("user")
        if not isinstance(name, str) or not name:
            raise missing_param("identifier")
        state = req.state
        # Localparts are lower case; people type them in any case.
        local, _, server = name.lstrip("@").partition(":")
        user = state.users.get(f"@{local.lower()}:{server or state.server_name}")
        if user is None or not user.check_password(body.get("password")):
            raise MatrixError(403, "M_FORBIDDEN", "Invalid username or password")
        if user.deactivated:
            raise MatrixError(403, "M_USER_DEACTIVATED", "This account has been deactivated")
        device_id = body.get("device_id") if isinstance(body.get("device_id"), str) else None
        device = state.create_device(user, device_id, body.get("initial_device_display_name"))
        return _session_reply(state, user, device, body.get("refresh_token") is True)

    @router.route("GET", CLIENT + r"/register/available", auth=False)
    def available(req):
        name = req.arg("username") or ""
        _check_username(req.state, name)
        return {"available": True}

    @router.route("POST", CLIENT + r"/register", auth=False)
    def register_account(req):
        if req.arg("kind", "user") != "user":
            raise MatrixError(403, "M_GUEST_ACCESS_FORBIDDEN", "Guest access is disabled")
        state = req.state
        body = req.json()
        name = body.get("username")
        if name is None:
            name = "user" + random_id(8).lower()
        if not isinstance(name, str):
            raise MatrixError(400, "M_INVALID_USERNAME", "Username must be a string")
        _check_username(state, name)
        password = body.get("password")
        if not isinstance(password, str):
            raise missing_param("password")
        if len(password) < MIN_PASSWORD:
            raise MatrixError(400, "M_WEAK_PASSWORD", "Password too short")
        uia.require_dummy(state, body)
        user = state.create_user(name, password)
        if body.get("inhibit_login") is True:
            return {"user_id": user.user_id, "home_server": state.server_name}
        device_id = body.get("device_id") if isinstance(body.get("device_id"), str) else None
        device = state.create_device(user, device_id, body.get("initial_device_display_name"))
        return _session_reply(state, user, device, body.get("refresh_token") is True)

    @router.route("POST", CLIENT + r"/refresh", auth=False)
    def refresh_v3(req):
        # Stable from v1.3; older servers served MSC2918's path only.
        if not versions.advertises(req.state, 1, 3):
            raise versions.unrecognized(req.state)
        return refresh(req)

    @router.route("POST", r"/_matrix/client/v1/refresh", auth=False)
    def refresh(req):
        state = req.state
        old_refresh = req.json().get("refresh_token")
        if not isinstance(old_refresh, str):
            raise missing_param("refresh_token")
        old_access = state.refresh_tokens.pop(old_refresh, None)
        old = state.tokens.get(old_access) if old_access else None
        if old is None:
            raise MatrixError(401, "M_UNKNOWN_TOKEN", "Unknown refresh token", soft_logout=False)
        old.refresh = None
        tok, out = state.issue_tokens(old.user_id, old.device_id, True)
        tok.superseded = old_access
        out.pop("user_id", None)
        return out

    @router.route("POST", CLIENT + r"/logout")
    def logout(req):
        req.state.remove_device(req.state.users[req.user_id], req.device_id)
        return {}

    @router.route("POST", CLIENT + r"/logout/all")
    def logout_all(req):
        user = req.state.users[req.user_id]
        for device_id in list(user.devices):
            req.state.remove_device(user, device_id)
        req.state.drop_tokens(req.user_id)
        return {}

    @router.route("GET", CLIENT + r"/account/whoami")
    def whoami(req):
        return {"user_id": req.user_id, "device_id": req.device_id, "is_guest": False}


def _check_username(state, name):
    if not USERNAME_RE.match(name) or len(name) > 200:
        raise MatrixError(400, "M_INVALID_USERNAME",
                          "User ID can only contain characters a-z, 0-9, or '._=-/'")
    if state.user_id_for(name) in state.users:
        raise MatrixError(400, "M_USER_IN_USE", "User ID already taken.")
