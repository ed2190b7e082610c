import json

from harness import ServerTest, q


class MalformedInputTest(ServerTest):
    """Odd shapes from clients get a 4xx answer, never a fixture crash (500 or a dropped line)."""

    def test_malformed_bodies(self):
        a = self.user("alice")
        room = a.create_room(preset="public_chat")
        event = a.send(room, "hi")
        a.c("POST", "/room_keys/version", {"algorithm": "m.megolm_backup.v1.curve25519-aes-sha2", "auth_data": {}})
        bad_filter = {"room": {"timeline": {"limit": "x", "types": "m.room.message"}, "rooms": "x", "ephemeral": 5},
                      "presence": [], "account_data": 3}
        cases = [
            ("GET", "/sync?filter=" + q(json.dumps(bad_filter)), None),
            ("GET", "/sync?filter=" + q("[1, 2]"), None),
            ("POST", "/keys/upload", {"device_keys": {"user_id": a.user_id, "device_id": a.device_id, "keys": 5}}),
            ("POST", "/keys/device_signing/upload", {"master_key": {"user_id": a.user_id, "keys": "k"}}),
            ("POST", "/keys/signatures/upload", {a.user_id: {a.device_id: {"signatures": 5}}}),
            ("POST", "/keys/claim", {"one_time_keys": {a.user_id: {a.device_id: 5}, "x": []}}),
            ("PUT", "/sendToDevice/m.test/1", {"messages": {a.user_id: {"*": 5}, "junk": 5}}),
            ("PUT", "/room_keys/keys?version=1", {"rooms": {"!r": {"sessions": {"s": {"first_message_index": "x"}}}}}),
            ("POST", "/register", {"username": "zed", "password": "long-enough-1", "auth": {"session": []}}),
            ("POST", "/createRoom", {"initial_state": [{"type": "m.room.name", "state_key": 5}]}),
            ("PUT", f"/rooms/{q(room)}/state/m.room.power_levels/", {"users": 5, "events": 5}),
            ("POST", f"/rooms/{q(room)}/receipt/m.read/{q(event)}", {"thread_id": "$not-in-room"}),
            ("PUT", "/pushrules/global/override/x", {"actions": ["notify"], "conditions": [5, {"kind": "nope"}]}),
            ("POST", "/login", {"type": "m.login.password", "identifier": {"type": "m.id.user", "user": 5}}),
        ]
        for method, path, body in cases:
            with self.subTest(method=method, path=path[:60]):
                r = a.c(method, path, body)
                self.assertTrue(200 <= r.status < 500, r)
        # The server still serves everyone afterwards.
        self.assertEqual(a.c("GET", "/sync").status, 200)
