"""Profiles: display name and avatar (mirrored into member events of joined rooms),
extended profile fields, and the user directory."""

import json

from .account import check_own
from .errors import MatrixError, not_found
from .rooms import change_membership
from .router import CLIENT

UNSTABLE = r"/_matrix/client/unstable/uk.tcpip.msc4133"
STANDARD = ("displayname", "avatar_url")
MAX_PROFILE_BYTES = 64 * 1024


def _profile_user(req, user_id):
    user = req.state.users.get(user_id)
    if user is None or user.deactivated:
        raise not_found("Profile was not found")
    return user


def profile_of(user):
    out = dict(user.profile_extra)
    for field in STANDARD:
        if getattr(user, field) is not None:
            out[field] = getattr(user, field)
    return out


def _set_standard(state, user, field, value):
    if value is not None and not isinstance(value, str):
        raise MatrixError(400, "M_INVALID_PARAM", f"{field} must be a string")
    if field == "avatar_url" and value and not value.startswith("mxc://"):
        raise MatrixError(400, "M_INVALID_PARAM", "avatar_url must be an mxc:// URI")
    if getattr(user, field) == (value or None):
        return
    setattr(user, field, value or None)
    for room in state.rooms_of(user.user_id):
        change_membership(state, room, user.user_id, user.user_id, "join")


def register(router):
    def get_profile(req, user_id):
        return profile_of(_profile_user(req, user_id))

    def get_field(req, user_id, key):
        value = profile_of(_profile_user(req, user_id)).get(key)
        if value is None:
            raise not_found(f"The user has no {key}")
        return {key: value}

    def put_field(req, user_id, key):
        check_own(req, user_id)
        body = req.json()
        if key not in body:
            raise MatrixError(400, "M_MISSING_PARAM", f"Missing {key}")
        user = req.state.users[req.user_id]
        if key in STANDARD:
            _set_standard(req.state, user, key, body[key])
            return {}
        trial = dict(user.profile_extra, **{key: body[key]})
        if len(json.dumps(trial).encode()) > MAX_PROFILE_BYTES:
            raise MatrixError(400, "M_PROFILE_TOO_LARGE", "Profile too large")
        user.profile_extra[key] = body[key]
        return {}

    def delete_field(req, user_id, key):
        check_own(req, user_id)
        user = req.state.users[req.user_id]
        if key in STANDARD:
            _set_standard(req.state, user, key, None)
        else:
            user.profile_extra.pop(key, None)
        return {}

    for prefix in (CLIENT, UNSTABLE):
        P = prefix + r"/profile/([^/]+)"
        router.add("GET", P, get_profile, auth=False)
        router.add("GET", P + r"/([^/]+)", get_field, auth=False)
        router.add("PUT", P + r"/([^/]+)", put_field)
        router.add("DELETE", P + r"/([^/]+)", delete_field)

    @router.route("POST", CLIENT + r"/user_directory/search")
    def search_users(req):
        body = req.json()
        term = body.get("search_term")
        if not isinstance(term, str):
            raise MatrixError(400, "M_INVALID_PARAM", "search_term is required")
        limit = body.get("limit") if isinstance(body.get("limit"), int) else 10
        term = term.lower()
        hits = [u for u in req.state.users.values() if not u.deactivated and
                (term in u.user_id.lower() or term in (u.displayname or "").lower())]
        hits.sort(key=lambda u: u.user_id)
        results = []
        for u in hits[:limit]:
            hit = {"user_id": u.user_id}
            if u.displayname is not None:
                hit["display_name"] = u.displayname
            if u.avatar_url is not None:
                hit["avatar_url"] = u.avatar_url
            results.append(hit)
        return {"results": results, "limited": len(hits) > limit}
