"""User-interactive authentication: single-stage flows answered with a 401 challenge."""

import secrets

from .errors import MatrixError


def _challenge(state, stage, session=None, completed=(), error=None):
    if session is None:
        session = secrets.token_urlsafe(12)
        state.uia_sessions[session] = {"stage": stage, "completed": []}
    body = {"flows": [{"stages": [stage]}], "params": {}, "session": session}
    if completed:
        body["completed"] = list(completed)
    if error:
        return MatrixError(401, error[0], error[1], **body)
    return MatrixError(401, None, None, **body)


def _session_of(state, auth, stage):
    session = auth.get("session")
    if session is None:
        return None
    if not isinstance(session, str) or session not in state.uia_sessions or state.uia_sessions[session]["stage"] != stage:
        raise MatrixError(400, "M_UNKNOWN", "Unknown interactive-authentication session")
    return session


def require_dummy(state, body):
    """Registration: a first call (or one without a session) is challenged; a dummy stage
    inside a known session completes it."""
    auth = body.get("auth")
    if not isinstance(auth, dict) or auth.get("session") is None:
        raise _challenge(state, "m.login.dummy")
    session = _session_of(state, auth, "m.login.dummy")
    if auth.get("type") != "m.login.dummy":
        raise _challenge(state, "m.login.dummy", session,
                         error=("M_UNRECOGNIZED", "Unsupported authentication type"))
    del state.uia_sessions[session]


def require_password(state, body, user):
    """Sensitive account actions: the caller proves the account's password."""
    auth = body.get("auth")
    if not isinstance(auth, dict) or "type" not in auth:
        raise _challenge(state, "m.login.password",
                         auth.get("session") if isinstance(auth, dict) and auth.get("session") in state.uia_sessions else None)
    session = _session_of(state, auth, "m.login.password")
    if auth.get("type") != "m.login.password":
        raise _challenge(state, "m.login.password", session,
                         error=("M_UNRECOGNIZED", "Unsupported authentication type"))
    ident = auth.get("identifier")
    name = ident.get("user") if isinstance(ident, dict) and ident.get("type") == "m.id.user" else auth.get("user")
    if not isinstance(name, str) or state.user_id_for(name) != user.user_id or not user.check_password(auth.get("password")):
        raise _challenge(state, "m.login.password", session,
                         error=("M_FORBIDDEN", "Invalid username or password"))
    if session:
        del state.uia_sessions[session]
