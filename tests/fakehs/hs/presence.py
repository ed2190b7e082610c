"""Presence: PUT/GET status, and the m.presence events /sync hands out."""

from .account import check_own
from .errors import MatrixError
from .router import CLIENT
from .state import now_ms

STATES = ("online", "offline", "unavailable")


def set_presence(state, user, presence, status_msg=None, keep_status=False):
    """Stores a presence; moves the stream only when something visible changed."""
    current = user.presence
    new_status = current["status_msg"] if keep_status else status_msg
    was_active = current["presence"] == "online"
    current["last_active_ts"] = now_ms() if presence == "online" else current["last_active_ts"]
    if current["presence"] != presence or current["status_msg"] != new_status or not was_active and presence == "online":
        current["presence"] = presence
        current["status_msg"] = new_status
        user.presence_pos = state.bump()


def presence_content(user):
    p = user.presence
    content = {"presence": p["presence"], "currently_active": p["presence"] == "online"}
    if p["last_active_ts"] is not None:
        content["last_active_ago"] = max(0, now_ms() - p["last_active_ts"])
    if p["status_msg"] is not None:
        content["status_msg"] = p["status_msg"]
    if user.displayname is not None:
        content["displayname"] = user.displayname
    if user.avatar_url is not None:
        content["avatar_url"] = user.avatar_url
    return content


def presence_event(user):
    return {"type": "m.presence", "sender": user.user_id, "content": presence_content(user)}


def register(router):
    @router.route("PUT", CLIENT + r"/presence/([^/]+)/status")
    def put_status(req, user_id):
        check_own(req, user_id)
        body = req.json()
        presence = body.get("presence")
        if presence not in STATES:
            raise MatrixError(400, "M_INVALID_PARAM", "presence must be online, offline or unavailable")
        status = body.get("status_msg")
        if status is not None and not isinstance(status, str):
            raise MatrixError(400, "M_INVALID_PARAM", "status_msg must be a string")
        set_presence(req.state, req.state.users[req.user_id], presence, status)
        return {}

    @router.route("GET", CLIENT + r"/presence/([^/]+)/status")
    def get_status(req, user_id):
        user = req.state.user(user_id)
        content = presence_content(user)
        content.pop("displayname", None)
        content.pop("avatar_url", None)
        return content
