"""Account data (global and per room), room tags and stored filters."""

from .account import check_own
from .errors import MatrixError, not_found
from .router import CLIENT


def set_account_data(state, user, room_id, etype, content):
    if room_id is None:
        user.account_data[etype] = content
    else:
        user.room_account_data.setdefault(room_id, {})[etype] = content
    user.account_data_pos[(room_id, etype)] = state.bump()


def register(router):
    U = CLIENT + r"/user/([^/]+)"

    @router.route("PUT", U + r"/account_data/([^/]+)")
    def put_global(req, user_id, etype):
        check_own(req, user_id)
        if etype == "m.push_rules":
            raise MatrixError(400, "M_BAD_JSON", "Use the push rules API")
        set_account_data(req.state, req.state.users[req.user_id], None, etype, req.json())
        return {}

    @router.route("GET", U + r"/account_data/([^/]+)")
    def get_global(req, user_id, etype):
        check_own(req, user_id)
        content = req.state.users[req.user_id].account_data.get(etype)
        if content is None:
            raise not_found("Account data not found")
        return content

    @router.route("PUT", U + r"/rooms/([^/]+)/account_data/([^/]+)")
    def put_room(req, user_id, room_id, etype):
        check_own(req, user_id)
        req.state.room(room_id)
        set_account_data(req.state, req.state.users[req.user_id], room_id, etype, req.json())
        return {}

    @router.route("GET", U + r"/rooms/([^/]+)/account_data/([^/]+)")
    def get_room(req, user_id, room_id, etype):
        check_own(req, user_id)
        content = req.state.users[req.user_id].room_account_data.get(room_id, {}).get(etype)
        if content is None:
            raise not_found("Room account data not found")
        return content

    def tags_of(req, user_id, room_id):
        check_own(req, user_id)
        req.state.room(room_id)
        user = req.state.users[req.user_id]
        return user, dict(user.room_account_data.get(room_id, {}).get("m.tag", {}).get("tags", {}))

    @router.route("GET", U + r"/rooms/([^/]+)/tags")
    def get_tags(req, user_id, room_id):
        return {"tags": tags_of(req, user_id, room_id)[1]}

    @router.route("PUT", U + r"/rooms/([^/]+)/tags/([^/]+)")
    def put_tag(req, user_id, room_id, tag):
        user, tags = tags_of(req, user_id, room_id)
        body = req.json()
        order = body.get("order")
        if order is not None and (isinstance(order, bool) or not isinstance(order, (int, float))):
            raise MatrixError(400, "M_INVALID_PARAM", "order must be a number")
        tags[tag] = body
        set_account_data(req.state, user, room_id, "m.tag", {"tags": tags})
        return {}

    @router.route("DELETE", U + r"/rooms/([^/]+)/tags/([^/]+)")
    def delete_tag(req, user_id, room_id, tag):
        user, tags = tags_of(req, user_id, room_id)
        if tags.pop(tag, None) is not None:
            set_account_data(req.state, user, room_id, "m.tag", {"tags": tags})
        return {}

    @router.route("POST", U + r"/filter")
    def create_filter(req, user_id):
        check_own(req, user_id)
        user = req.state.users[req.user_id]
        filter_id = str(len(user.filters))
        user.filters[filter_id] = req.json()
        return {"filter_id": filter_id}

    @router.route("GET", U + r"/filter/([^/]+)")
    def get_filter(req, user_id, filter_id):
        check_own(req, user_id)
        stored = req.state.users[req.user_id].filters.get(filter_id)
        if stored is None:
            raise not_found("No such filter")
        return stored
