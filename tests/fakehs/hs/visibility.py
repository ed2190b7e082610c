"""Which events of a room a user may see, by the room's history visibility at each event."""

from .errors import forbidden


class Visibility:
    """Callable on a stored event. Members see by the visibility rules; former members see
    nothing after they left; someone who never joined is refused outright."""

    def __init__(self, room, user_id):
        self.user_id = user_id
        membership = room.membership(user_id)
        ever_joined = any(ev.type == "m.room.member" and ev.state_key == user_id
                          and ev.content.get("membership") == "join" for ev in room.events)
        if membership != "join" and not (membership in ("leave", "ban") and ever_joined):
            raise forbidden(f"User {user_id} not in room {room.room_id}")
        self.until = float("inf") if membership == "join" else room.membership_event(user_id).pos
        self._visible = set()
        history, mine = "shared", None
        for ev in room.events:
            if ev.pos > self.until:
                break
            own_member_event = ev.type == "m.room.member" and ev.state_key == user_id
            if own_member_event:
                mine = ev.content.get("membership")
            if own_member_event or history in ("shared", "world_readable") or mine == "join" \
                    or (history == "invited" and mine == "invite"):
                self._visible.add(ev.pos)
            if ev.type == "m.room.history_visibility" and ev.state_key == "":
                history = ev.content.get("history_visibility", "shared")

    def __call__(self, ev):
        return ev.pos in self._visible
