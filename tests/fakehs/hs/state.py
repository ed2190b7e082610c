"""All server state behind one condition variable: every handler runs while holding it,
and long-polling /sync waits on it until a change bumps the stream position."""

import hashlib
import secrets
import threading
import time

from .errors import MatrixError


def now_ms():
    return int(time.time() * 1000)


def random_id(n=16):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    return "".join(secrets.choice(alphabet) for _ in range(n))


class Token:
    def __init__(self, token, user_id, device_id, expires_at=None, refresh=None):
        self.token = token
        self.user_id = user_id
        self.device_id = device_id
        self.expires_at = expires_at  # ms since epoch, None = never
        self.refresh = refresh
        self.superseded = None  # access token that stays valid until this one is first used


class Device:
    def __init__(self, device_id, display_name=None):
        self.device_id = device_id
        self.display_name = display_name
        self.last_seen_ts = now_ms()
        self.keys = None
        self.one_time_keys = {}  # "algorithm:key_id" -> key object
        self.fallback_keys = {}  # algorithm -> {"key_id", "key", "used"}
        self.to_device = []  # [(pos, message)]


class User:
    def __init__(self, user_id, password):
        self.user_id = user_id
        self.localpart = user_id[1:].split(":", 1)[0]
        self.set_password(password)
        self.displayname = self.localpart
        self.avatar_url = None
        self.profile_extra = {}  # extended profile fields ("m.bio", "m.tz", ...)
        self.deactivated = False
        self.devices = {}
        self.account_data = {}  # type -> content
        self.room_account_data = {}  # room_id -> {type -> content}
        self.account_data_pos = {}  # (room_id or None, type) -> pos
        self.presence = {"presence": "offline", "status_msg": None, "last_active_ts": None}
        self.presence_pos = 0
        self.cross_signing = {}  # "master" / "self_signing" / "user_signing" -> key object
        self.filters = {}
        self.key_backups = {}  # version -> {"algorithm", "auth_data", "rooms", "etag", "deleted"}
        self.forgotten = set()

    def set_password(self, password):
        self._salt = secrets.token_bytes(16)
        self._hash = self._digest(password)

    def _digest(self, password):
        return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), self._salt, 1000)

    def check_password(self, password):
        return isinstance(password, str) and secrets.compare_digest(self._digest(password), self._hash)


class State:
    def __init__(self, server_name="localhost", base_url=""):
        self.cond = threading.Condition(threading.RLock())
        self.server_name = server_name
        self.base_url = base_url
        # Lifetime of access tokens that come with a refresh token; None = never expire.
        self.default_token_lifetime_ms = 5 * 60 * 1000
        with self.cond:
            self.reset()

    def reset(self):
        """Forgets everything; called with the lock held."""
        self.pos = 1
        self.token_lifetime_ms = self.default_token_lifetime_ms
        self.users = {}
        self.tokens = {}  # access token -> Token
        self.refresh_tokens = {}  # refresh token -> access token
        self.rooms = {}
        self.aliases = {}  # alias -> room_id
        self.public_rooms = set()
        self.key_changes = []  # [(pos, user_id)]
        self.uia_sessions = {}
        self.txns = {}  # (user_id, device_id, kind, txn_id) -> result
        self.media = {}  # media id -> (content_type, filename, bytes, owner)
        self.typing = {}  # room_id -> {user_id: expires_at_ms}
        self.typing_pos = {}  # room_id -> pos
        self.receipts = {}  # room_id -> {(user, type, thread_id or None): (event_id, ts, pos)}
        self.well_known_extra = {}
        self.turn_config = {}
        self.url_previews = {}  # url -> Open Graph data
        self.versions_override = None  # the whole /versions answer, when told
        self.unrecognized_status = 404  # older servers answer an unknown endpoint with 400
        self.unrecognized = set()  # stable endpoints that answer M_UNRECOGNIZED ("hierarchy", "summary")
        self.openid_tokens = {}  # token -> (user_id, expires_at_ms)
        self.send_hooks = []  # fn(room, stored_event), called after a client sent an event
        self.cond.notify_all()

    # -- stream -------------------------------------------------------------------
    def bump(self):
        """Advances the stream and wakes every waiting /sync."""
        self.pos += 1
        self.cond.notify_all()
        return self.pos

    # -- users and devices ---------------------------------------------------------
    def user_id_for(self, name):
        if name.startswith("@"):
            return name
        return f"@{name}:{self.server_name}"

    def create_user(self, localpart, password, displayname=None):
        user_id = self.user_id_for(localpart)
        if user_id in self.users:
            raise MatrixError(400, "M_USER_IN_USE", "User ID already taken.")
        user = User(user_id, password)
        if displayname:
            user.displayname = displayname
        self.users[user_id] = user
        return user

    def user(self, user_id):
        user = self.users.get(user_id)
        if user is None:
            raise MatrixError(404, "M_NOT_FOUND", "Unknown user")
        return user

    def create_device(self, user, device_id=None, display_name=None):
        device_id = device_id or random_id(10).upper()
        existing = user.devices.get(device_id)
        if existing is not None:
            # Reusing a device id signs out its old tokens but keeps its keys.
            self.drop_tokens(user.user_id, device_id)
            if display_name:
                existing.display_name = display_name
            return existing
        device = Device(device_id, display_name)
        user.devices[device_id] = device
        self.device_list_changed(user.user_id)
        return device

    def remove_device(self, user, device_id):
        if user.devices.pop(device_id, None) is not None:
            self.drop_tokens(user.user_id, device_id)
            self.device_list_changed(user.user_id)

    def device_list_changed(self, user_id):
        self.key_changes.append((self.bump(), user_id))

    # -- tokens ----------------------------------------------------------------------
    def issue_tokens(self, user_id, device_id, refreshable):
        access = "syt_" + secrets.token_urlsafe(24)
        token = Token(access, user_id, device_id)
        out = {"access_token": access}
        if refreshable:
            token.refresh = "syr_" + secrets.token_urlsafe(24)
            self.refresh_tokens[token.refresh] = access
            out["refresh_token"] = token.refresh
            if self.token_lifetime_ms is not None:
                token.expires_at = now_ms() + self.token_lifetime_ms
                out["expires_in_ms"] = self.token_lifetime_ms
        self.tokens[access] = token
        return token, out

    def drop_tokens(self, user_id, device_id=None):
        for access, tok in list(self.tokens.items()):
            if tok.user_id == user_id and (device_id is None or tok.device_id == device_id):
                del self.tokens[access]
                if tok.refresh:
                    self.refresh_tokens.pop(tok.refresh, None)

    def expire_tokens(self, user_id):
        for tok in self.tokens.values():
            if tok.user_id == user_id:
                tok.expires_at = 0

    def authenticate(self, access):
        if not access:
            raise MatrixError(401, "M_MISSING_TOKEN", "Missing access token.")
        tok = self.tokens.get(access)
        if tok is None:
            raise MatrixError(401, "M_UNKNOWN_TOKEN", "Unknown access token.", soft_logout=False)
        if tok.expires_at is not None and tok.expires_at <= now_ms():
            raise MatrixError(401, "M_UNKNOWN_TOKEN", "Access token has expired.", soft_logout=True)
        if tok.superseded:
            # The refreshed token is in use: the one it replaced stops working.
            self.tokens.pop(tok.superseded, None)
            tok.superseded = None
        device = self.users[tok.user_id].devices.get(tok.device_id)
        if device is not None:
            device.last_seen_ts = now_ms()
        return tok

    # -- rooms -------------------------------------------------------------------------
    def room(self, room_id):
        room = self.rooms.get(room_id)
        if room is None:
            raise MatrixError(404, "M_NOT_FOUND", "Unknown room")
        return room

    def rooms_of(self, user_id, memberships=("join",)):
        return [r for r in self.rooms.values() if r.membership(user_id) in memberships]

    def shared_users(self, user_id, at=None):
        """Users sharing a joined room with user_id (itself included) at stream position `at`."""
        users = {user_id}
        for room in self.rooms.values():
            members = room.members_at(at)
            if members.get(user_id) == "join":
                users.update(u for u, m in members.items() if m == "join")
        return users
