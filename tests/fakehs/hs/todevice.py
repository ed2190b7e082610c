"""Send-to-device messages: queued per device until a later /sync acknowledges them."""

from .errors import MatrixError
from .router import CLIENT


def register(router):
    @router.route("PUT", CLIENT + r"/sendToDevice/([^/]+)/([^/]+)")
    def send_to_device(req, etype, txn_id):
        state = req.state
        key = (req.user_id, req.device_id, "to_device", txn_id)
        if key in state.txns:
            return {}
        messages = req.json().get("messages")
        if not isinstance(messages, dict):
            raise MatrixError(400, "M_BAD_JSON", "messages must be an object")
        for user_id, per_device in messages.items():
            user = state.users.get(user_id)
            if user is None or not isinstance(per_device, dict):
                continue
            for device_id, content in per_device.items():
                targets = user.devices.values() if device_id == "*" else \
                    [user.devices[device_id]] if device_id in user.devices else []
                for device in targets:
                    msg = {"type": etype, "sender": req.user_id, "content": content}
                    device.to_device.append((state.bump(), msg))
        state.txns[key] = True
        return {}
