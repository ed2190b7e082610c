"""End-to-end encryption keys: device keys, one-time and fallback keys, cross-signing."""

import copy

from . import tokens, uia
from .errors import MatrixError
from .router import CLIENT

CROSS_SIGNING = (("master_key", "master"), ("self_signing_key", "self_signing"), ("user_signing_key", "user_signing"))


def _check_map(value, name):
    if value is not None and not isinstance(value, dict):
        raise MatrixError(400, "M_BAD_JSON", f"{name} must be an object")
    return value or {}


def _is_key_map(keys):
    return isinstance(keys, dict) and all(isinstance(k, str) and isinstance(v, str) for k, v in keys.items())


def _merge_signatures(target, signed):
    signatures = signed.get("signatures")
    for signer, sigs in (signatures.items() if isinstance(signatures, dict) else ()):
        if isinstance(sigs, dict):
            target.setdefault("signatures", {}).setdefault(signer, {}).update(sigs)


def one_time_key_counts(device):
    counts = {"signed_curve25519": 0}
    for key_id in device.one_time_keys:
        algorithm = key_id.split(":", 1)[0]
        counts[algorithm] = counts.get(algorithm, 0) + 1
    return counts


def device_lists_between(state, user_id, since, upto=None):
    now_shared = state.shared_users(user_id, upto)
    then_shared = state.shared_users(user_id, since)
    changed = {u for p, u in state.key_changes if p > since and (upto is None or p <= upto) and u in now_shared}
    changed |= now_shared - then_shared
    return {"changed": sorted(changed), "left": sorted(then_shared - now_shared - {user_id})}


def register(router):
    K = CLIENT + r"/keys"

    @router.route("POST", K + r"/upload")
    def upload(req):
        state = req.state
        user = state.users[req.user_id]
        device = user.devices.get(req.device_id)
        if device is None:
            raise MatrixError(400, "M_UNKNOWN", "Device not found")
        body = req.json()
        device_keys = _check_map(body.get("device_keys"), "device_keys")
        otks = _check_map(body.get("one_time_keys"), "one_time_keys")
        fallback = _check_map(body.get("fallback_keys", body.get("org.matrix.msc2732.fallback_keys")), "fallback_keys")
        if device_keys:
            if device_keys.get("user_id") != req.user_id or device_keys.get("device_id") != req.device_id:
                raise MatrixError(400, "M_INVALID_PARAM", "device_keys do not belong to this device")
            if not _is_key_map(device_keys.get("keys")):
                raise MatrixError(400, "M_INVALID_PARAM", "device_keys need a map of keys")
        for key_id, key in otks.items():
            if ":" not in key_id:
                raise MatrixError(400, "M_INVALID_PARAM", f"Bad one-time key id {key_id}")
            if key_id in device.one_time_keys and device.one_time_keys[key_id] != key:
                raise MatrixError(400, "M_INVALID_PARAM", f"One time key {key_id} already exists")
        if device_keys and device.keys != device_keys:
            device.keys = copy.deepcopy(device_keys)
            state.device_list_changed(req.user_id)
        device.one_time_keys.update(otks)
        for key_id, key in fallback.items():
            algorithm, _, kid = key_id.partition(":")
            device.fallback_keys[algorithm] = {"key_id": kid, "key": key, "used": False}
        return {"one_time_key_counts": one_time_key_counts(device)}

    @router.route("POST", K + r"/query")
    def query(req):
        state = req.state
        wanted = _check_map(req.json().get("device_keys"), "device_keys")
        out = {"device_keys": {}, "failures": {}, "master_keys": {}, "self_signing_keys": {},
               "user_signing_keys": {}}
        for user_id, device_ids in wanted.items():
            user = state.users.get(user_id)
            if user is None:
                out["device_keys"][user_id] = {}
                continue
            devices = {}
            for device in user.devices.values():
                if device.keys is None or (device_ids and device.device_id not in device_ids):
                    continue
                keys = copy.deepcopy(device.keys)
                keys["unsigned"] = {"device_display_name": device.display_name} if device.display_name else {}
                devices[device.device_id] = keys
            out["device_keys"][user_id] = devices
            for name, slot in CROSS_SIGNING:
                if slot in user.cross_signing and (slot != "user_signing" or user_id == req.user_id):
                    out[f"{slot}_keys"][user_id] = copy.deepcopy(user.cross_signing[slot])
        return out

    @router.route("POST", K + r"/claim")
    def claim(req):
        state = req.state
        wanted = _check_map(req.json().get("one_time_keys"), "one_time_keys")
        out = {}
        for user_id, devices in wanted.items():
            user = state.users.get(user_id)
            if user is None or not isinstance(devices, dict):
                continue
            for device_id, algorithm in devices.items():
                device = user.devices.get(device_id)
                if device is None or not isinstance(algorithm, str):
                    continue
                key_id = next((k for k in device.one_time_keys if k.split(":", 1)[0] == algorithm), None)
                if key_id is not None:
                    key = device.one_time_keys.pop(key_id)
                    out.setdefault(user_id, {})[device_id] = {key_id: key}
                elif algorithm in device.fallback_keys:
                    fk = device.fallback_keys[algorithm]
                    fk["used"] = True
                    key = copy.deepcopy(fk["key"])
                    if isinstance(key, dict):
                        key["fallback"] = True
                    out.setdefault(user_id, {})[device_id] = {f"{algorithm}:{fk['key_id']}": key}
        return {"one_time_keys": out, "failures": {}}

    @router.route("GET", K + r"/changes")
    def changes(req):
        since = tokens.parse(req.arg("from"), "from") if req.arg("from") else None
        if since is None:
            raise MatrixError(400, "M_MISSING_PARAM", "from is required")
        upto = tokens.parse(req.arg("to"), "to") if req.arg("to") else None
        return device_lists_between(req.state, req.user_id, since, upto)

    @router.route("POST", K + r"/device_signing/upload")
    def device_signing(req):
        state = req.state
        user = state.users[req.user_id]
        body = req.json()
        new = {slot: body[name] for name, slot in CROSS_SIGNING if isinstance(body.get(name), dict)}
        for key in new.values():
            if key.get("user_id") != req.user_id:
                raise MatrixError(400, "M_INVALID_PARAM", "Cross-signing key belongs to another user")
            if not _is_key_map(key.get("keys")):
                raise MatrixError(400, "M_INVALID_PARAM", "Cross-signing key needs a map of keys")
        existing = user.cross_signing.get("master")
        if existing is not None and "master" in new and new["master"].get("keys") != existing.get("keys"):
            # Replacing an identity needs the password; the first upload does not.
            uia.require_password(state, body, user)
        if "master" not in new and "master" not in user.cross_signing:
            raise MatrixError(400, "M_MISSING_PARAM", "master_key is required first")
        user.cross_signing.update(copy.deepcopy(new))
        state.device_list_changed(req.user_id)
        return {}

    @router.route("POST", K + r"/signatures/upload")
    def signatures(req):
        state = req.state
        failures = {}
        touched = set()
        for user_id, objects in req.json().items():
            user = state.users.get(user_id)
            if user is None or not isinstance(objects, dict):
                failures[user_id] = {"*": {"errcode": "M_NOT_FOUND", "error": "Unknown user"}}
                continue
            for key_id, signed in objects.items():
                if not isinstance(signed, dict):
                    continue
                target = None
                device = user.devices.get(key_id)
                if device is not None and device.keys is not None:
                    target = device.keys
                else:
                    for slot in ("master", "self_signing", "user_signing"):
                        key = user.cross_signing.get(slot)
                        if key is not None and any(k.endswith(":" + key_id) for k in key.get("keys", {})):
                            target = key
                if target is None:
                    failures.setdefault(user_id, {})[key_id] = {"errcode": "M_NOT_FOUND", "error": "Unknown key"}
                    continue
                _merge_signatures(target, signed)
                touched.add(user_id)
        for user_id in touched:
            state.device_list_changed(user_id)
        return {"failures": failures}
