"""Writes the demo workspace into the server state with the server's own helpers: users with
pictures and presence, rooms and their events. Events are appended in order and given
timestamps afterwards, walking back from "now" by gaps that fit what each event is."""

import html
import re

from ..accountdata import set_account_data
from ..presence import set_presence
from ..receipts import put_receipt
from ..rooms import change_membership, create_room
from ..state import now_ms, random_id
from . import pictures
from .markup import to_html
from .people import EVERYONE

MINUTE = 60 * 1000
HOUR = 60 * MINUTE
# Gap before an event, in ms, by kind: (shortest, longest).
GAPS = {
    "state": (1000, 4000),
    "react": (20 * 1000, 5 * MINUTE),
    "burst": (20 * 1000, 150 * 1000),
    "chat": (3 * MINUTE, 45 * MINUTE),
    "day": (14 * HOUR, 22 * HOUR),
}
MENTION = re.compile(r"@\{(\w+)\}")
PERMALINK = "https://matrix.to/#/"


class Builder:
    def __init__(self, state, password, rng):
        self.state = state
        self.rng = rng
        self.now = now_ms()
        self.users = {}  # localpart -> User
        for person in EVERYONE:
            user = state.create_user(person.localpart, password, person.name)
            if person.colour:
                user.avatar_url = self.upload(pictures.avatar(person.colour, person.shape), "image/png",
                                              f"{person.localpart}.png")
            self.users[person.localpart] = user

    def uid(self, localpart):
        return self.users[localpart].user_id

    def upload(self, data, content_type, filename=None, owner=None):
        media_id = random_id(24)
        self.state.media[media_id] = (content_type, filename, data, owner)
        return f"mxc://{self.state.server_name}/{media_id}"

    def set_presence(self, person):
        user = self.users[person.localpart]
        set_presence(self.state, user, person.presence, person.status)
        user.presence["last_active_ts"] = self.now - person.idle_minutes * MINUTE

    def account_data(self, localpart, etype, content, room_id=None):
        set_account_data(self.state, self.users[localpart], room_id, etype, content)

    def room(self, creator, members=(), invited=(), direct=False, **body):
        """A room made by `creator` through the server's createRoom, then joined by `members`
        and with invitations for `invited`."""
        if direct:
            body.update(preset="trusted_private_chat", is_direct=True, invite=[self.uid(m) for m in members])
        room = create_room(self.state, self.uid(creator), body)
        script = RoomScript(self, room)
        for m in members:
            change_membership(self.state, room, self.uid(m), self.uid(m), "join")
        for m in invited:
            change_membership(self.state, room, self.uid(creator), self.uid(m), "invite")
        return script


class RoomScript:
    def __init__(self, builder, room):
        self.b = builder
        self.room = room
        self.room_id = room.room_id
        self.gaps = {}  # event id -> kind of gap before it
        self.thread_tail = {}  # thread root -> its latest reply

    def _append(self, sender, etype, content, gap, state_key=None):
        ev = self.room.append(self.b.state, self.b.uid(sender), etype, content, state_key=state_key)
        self.gaps[ev.event_id] = gap
        return ev.event_id

    def state(self, sender, etype, content, state_key=""):
        return self._append(sender, etype, content, "state", state_key)

    def join(self, who):
        ev = change_membership(self.b.state, self.room, self.b.uid(who), self.b.uid(who), "join")
        self.gaps[ev.event_id] = "chat"

    def message_content(self, text, msgtype="m.text"):
        """Body and HTML for `text`; @{localpart} becomes a mention of that member."""
        mentioned = []

        def plain(m):
            mentioned.append(m.group(1))
            return self.b.users[m.group(1)].displayname

        content = {"msgtype": msgtype, "body": MENTION.sub(plain, text)}
        # Mentions become links to the member once the rest is HTML.
        marked = MENTION.sub(lambda m: f"\x00{m.group(1)}\x00", text)
        formatted = to_html(marked)
        if mentioned:
            formatted = re.sub("\x00(\\w+)\x00", self._pill, formatted or html.escape(marked, quote=False))
            content["m.mentions"] = {"user_ids": sorted({self.b.uid(p) for p in mentioned})}
        if formatted:
            content["format"] = "org.matrix.custom.html"
            content["formatted_body"] = formatted
        return content

    def _pill(self, match):
        user = self.b.users[match.group(1)]
        return f'<a href="{PERMALINK}{user.user_id}">{html.escape(user.displayname)}</a>'

    def say(self, sender, text, reply_to=None, thread=None, msgtype="m.text", gap="chat"):
        content = self.message_content(text, msgtype)
        if thread is not None:
            last = self.thread_tail.get(thread, thread)
            content["m.relates_to"] = {"rel_type": "m.thread", "event_id": thread,
                                       "is_falling_back": reply_to is None,
                                       "m.in_reply_to": {"event_id": reply_to or last}}
        elif reply_to is not None:
            content["m.relates_to"] = {"m.in_reply_to": {"event_id": reply_to}}
        event_id = self._append(sender, "m.room.message", content, gap)
        if thread is not None:
            self.thread_tail[thread] = event_id
        return event_id

    def react(self, sender, target, key):
        content = {"m.relates_to": {"rel_type": "m.annotation", "event_id": target, "key": key}}
        return self._append(sender, "m.reaction", content, "react")

    def edit(self, sender, target, text):
        new = self.message_content(text)
        content = dict(new, body="* " + new["body"])
        if "formatted_body" in new:
            content["formatted_body"] = "* " + new["formatted_body"]
        content["m.new_content"] = new
        content["m.relates_to"] = {"rel_type": "m.replace", "event_id": target}
        return self._append(sender, "m.room.message", content, "burst")

    def image(self, sender, caption, width, height, gap="chat"):
        data = pictures.landscape(width, height)
        thumb = pictures.landscape(width // 2, height // 2)
        content = {"msgtype": "m.image", "body": caption,
                   "url": self.b.upload(data, "image/png", caption, self.b.uid(sender)),
                   "info": {"mimetype": "image/png", "w": width, "h": height, "size": len(data),
                            "thumbnail_url": self.b.upload(thumb, "image/png", "thumbnail.png", self.b.uid(sender)),
                            "thumbnail_info": {"mimetype": "image/png", "w": width // 2, "h": height // 2,
                                               "size": len(thumb)}}}
        return self._append(sender, "m.room.message", content, gap)

    def file(self, sender, name, data, mimetype, gap="chat"):
        content = {"msgtype": "m.file", "body": name, "filename": name,
                   "url": self.b.upload(data, mimetype, name, self.b.uid(sender)),
                   "info": {"mimetype": mimetype, "size": len(data)}}
        return self._append(sender, "m.room.message", content, gap)

    def pin(self, sender, *event_ids):
        return self.state(sender, "m.room.pinned_events", {"pinned": list(event_ids)})

    def finish(self, quiet_minutes, unread=0, readers=()):
        """Sets the timestamps so that the last event lies `quiet_minutes` ago; then the
        demo user's read receipt leaves the last `unread` messages of others unread, and
        `readers` have read everything."""
        ts = self.b.now - quiet_minutes * MINUTE
        for ev in reversed(self.room.events):
            ev.data["origin_server_ts"] = ts
            lo, hi = GAPS[self.gaps.get(ev.event_id, "state")]
            ts -= self.b.rng.randint(lo, hi)
        me = self.b.uid("demo")
        if self.room.membership(me) == "join":
            self.read("demo", self._read_point(me, unread))
        for who in readers:
            self.read(who, self.room.events[-1].event_id)

    def read(self, who, event_id, thread_id=None):
        put_receipt(self.b.state, self.room, self.b.uid(who), "m.read", event_id, thread_id)

    def _read_point(self, me, unread):
        """The event after which `unread` messages from others follow."""
        events = self.room.events
        left = unread
        for i in range(len(events) - 1, -1, -1):
            ev = events[i]
            if left == 0:
                return ev.event_id
            if ev.type == "m.room.message" and ev.sender != me and ev.relation()[0] not in ("m.replace", "m.thread"):
                left -= 1
        return events[0].event_id
