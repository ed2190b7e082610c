"""Calls need: TURN server details and OpenID tokens (plus the federation check of those tokens,
which a token service on the same machine may call)."""

import secrets

from .account import check_own
from .errors import MatrixError
from .router import CLIENT
from .state import now_ms

OPENID_LIFETIME_S = 3600


def register(router):
    @router.route("GET", CLIENT + r"/voip/turnServer")
    def turn_server(req):
        return dict(req.state.turn_config)

    @router.route("POST", CLIENT + r"/user/([^/]+)/openid/request_token")
    def openid(req, user_id):
        check_own(req, user_id)
        token = secrets.token_urlsafe(24)
        req.state.openid_tokens[token] = (req.user_id, now_ms() + OPENID_LIFETIME_S * 1000)
        return {"access_token": token, "token_type": "Bearer",
                "matrix_server_name": req.state.server_name, "expires_in": OPENID_LIFETIME_S}

    @router.route("GET", r"/_matrix/federation/v1/openid/userinfo", auth=False)
    def userinfo(req):
        entry = req.state.openid_tokens.get(req.arg("access_token") or "")
        if entry is None or entry[1] <= now_ms():
            raise MatrixError(401, "M_UNKNOWN_TOKEN", "Access token unknown or expired")
        return {"sub": entry[0]}
