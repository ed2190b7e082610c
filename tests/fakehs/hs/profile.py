"""Profiles: display name and avatar, mirrored into member events of joined rooms."""

from .account import check_own
from .errors import MatrixError, not_found
from .rooms import change_membership
from .router import CLIENT

FIELDS = {"displayname": "displayname", "avatar_url": "avatar_url"}


def register(router):
    P = CLIENT + r"/profile/([^/]+)"

    @router.route("GET", P, auth=False)
    def profile(req, user_id):
        user = req.state.users.get(user_id)
        if user is None or user.deactivated:
            raise not_found("Profile was not found")
        out = {}
        if user.displayname is not None:
            out["displayname"] = user.displayname
        if user.avatar_url is not None:
            out["avatar_url"] = user.avatar_url
        return out

    @router.route("GET", P + r"/(displayname|avatar_url)", auth=False)
    def profile_field(req, user_id, field):
        user = req.state.users.get(user_id)
        if user is None or user.deactivated:
            raise not_found("Profile was not found")
        value = getattr(user, field)
        if value is None:
            raise not_found(f"The user has no {field}")
        return {field: value}

    @router.route("PUT", P + r"/(displayname|avatar_url)")
    def set_field(req, user_id, field):
        check_own(req, user_id)
        value = req.json().get(field)
        if value is not None and not isinstance(value, str):
            raise MatrixError(400, "M_INVALID_PARAM", f"{field} must be a string")
        if field == "avatar_url" and value and not value.startswith("mxc://"):
            raise MatrixError(400, "M_INVALID_PARAM", "avatar_url must be an mxc:// URI")
        state = req.state
        user = state.users[req.user_id]
        if getattr(user, field) == value:
            return {}
        setattr(user, field, value or None)
        for room in state.rooms_of(user.user_id):
            change_membership(state, room, user.user_id, user.user_id, "join")
        return {}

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
        results = [{"user_id": u.user_id, "display_name": u.displayname, "avatar_url": u.avatar_url}
                   for u in hits[:limit]]
        return {"results": results, "limited": len(hits) > limit}
