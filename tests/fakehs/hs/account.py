"""Password change, deactivation, the device list and capabilities."""

from . import uia
from .auth import MIN_PASSWORD
from .errors import MatrixError, forbidden, missing_param, not_found
from .rooms import change_membership
from .router import CLIENT


def _device_json(device):
    return {"device_id": device.device_id, "display_name": device.display_name,
            "last_seen_ip": "127.0.0.1", "last_seen_ts": device.last_seen_ts}


def register(router):
    @router.route("GET", CLIENT + r"/capabilities")
    def capabilities(req):
        return {"capabilities": {
            "m.change_password": {"enabled": True},
            "m.set_displayname": {"enabled": True},
            "m.set_avatar_url": {"enabled": True},
            "m.3pid_changes": {"enabled": False},
            "m.room_versions": {"default": "10", "available": {
                v: "stable" for v in ("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11")}},
        }}

    @router.route("POST", CLIENT + r"/account/password")
    def change_password(req):
        state = req.state
        body = req.json()
        user = state.users[req.user_id]
        new = body.get("new_password")
        if not isinstance(new, str):
            raise missing_param("new_password")
        uia.require_password(state, body, user)
        if len(new) < MIN_PASSWORD:
            raise MatrixError(400, "M_WEAK_PASSWORD", "Password too short")
        user.set_password(new)
        if body.get("logout_devices", True) is not False:
            for device_id in [d for d in user.devices if d != req.device_id]:
                state.remove_device(user, device_id)
        return {}

    @router.route("POST", CLIENT + r"/account/deactivate")
    def deactivate(req):
        state = req.state
        body = req.json()
        user = state.users[req.user_id]
        uia.require_password(state, body, user)
        for room in state.rooms_of(user.user_id, ("join", "invite")):
            change_membership(state, room, user.user_id, user.user_id, "leave")
        if body.get("erase") is True:
            user.displayname = None
            user.avatar_url = None
        user.deactivated = True
        for device_id in list(user.devices):
            state.remove_device(user, device_id)
        state.drop_tokens(user.user_id)
        return {"id_server_unbind_result": "no-support"}

    @router.route("GET", CLIENT + r"/devices")
    def devices(req):
        user = req.state.users[req.user_id]
        return {"devices": [_device_json(d) for d in user.devices.values()]}

    @router.route("GET", CLIENT + r"/devices/([^/]+)")
    def device(req, device_id):
        d = req.state.users[req.user_id].devices.get(device_id)
        if d is None:
            raise not_found("Device not found")
        return _device_json(d)

    @router.route("PUT", CLIENT + r"/devices/([^/]+)")
    def rename_device(req, device_id):
        user = req.state.users[req.user_id]
        d = user.devices.get(device_id)
        if d is None:
            raise not_found("Device not found")
        body = req.json()
        if "display_name" not in body:
            return {}
        name = body["display_name"]
        if name is not None and not isinstance(name, str):
            raise MatrixError(400, "M_INVALID_PARAM", "display_name must be a string")
        d.display_name = name
        req.state.device_list_changed(user.user_id)
        return {}

    @router.route("DELETE", CLIENT + r"/devices/([^/]+)")
    def delete_device(req, device_id):
        user = req.state.users[req.user_id]
        if device_id not in user.devices:
            raise not_found("Device not found")
        uia.require_password(req.state, req.json(), user)
        req.state.remove_device(user, device_id)
        return {}

    @router.route("POST", CLIENT + r"/delete_devices")
    def delete_devices(req):
        user = req.state.users[req.user_id]
        body = req.json()
        ids = body.get("devices")
        if not isinstance(ids, list) or not all(isinstance(d, str) for d in ids):
            raise missing_param("devices")
        uia.require_password(req.state, body, user)
        for device_id in ids:
            req.state.remove_device(user, device_id)
        return {}


def check_own(req, user_id):
    if user_id != req.user_id:
        raise forbidden("Cannot act for other users")
