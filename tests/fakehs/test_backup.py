from harness import ServerTest, q


class KeyBackupTest(ServerTest):
    def test_versions_and_keys(self):
        alice = self.user("alice")
        self.assertError(alice.c("GET", "/room_keys/version"), 404, "M_NOT_FOUND")
        v1 = alice.c("POST", "/room_keys/version", {"algorithm": "m.megolm_backup.v1.curve25519-aes-sha2",
                                                    "auth_data": {"public_key": "pk1"}})["version"]
        room, session = "!r:localhost", "sess"

        def key(first_index, verified=False):
            return {"first_message_index": first_index, "forwarded_count": 0, "is_verified": verified,
                    "session_data": {"ciphertext": f"c{first_index}"}}

        put = alice.c("PUT", f"/room_keys/keys/{q(room)}/{session}?version={v1}", key(5))
        self.assertEqual(put["count"], 1)
        # A copy that starts later never replaces a better one; an earlier start does.
        alice.c("PUT", f"/room_keys/keys?version={v1}", {"rooms": {room: {"sessions": {session: key(9)}}}})
        self.assertEqual(alice.c("GET", f"/room_keys/keys/{q(room)}/{session}?version={v1}")["first_message_index"], 5)
        alice.c("PUT", f"/room_keys/keys/{q(room)}?version={v1}", {"sessions": {session: key(0)}})
        self.assertEqual(alice.c("GET", f"/room_keys/keys?version={v1}")["rooms"][room]["sessions"][session]
                         ["first_message_index"], 0)
        info = alice.c("GET", "/room_keys/version")
        self.assertEqual((info["version"], info["count"], info["auth_data"]), (v1, 1, {"public_key": "pk1"}))

        # A new version makes the old one stale for writes.
        v2 = alice.c("POST", "/room_keys/version", {"algorithm": "m.megolm_backup.v1.curve25519-aes-sha2",
                                                    "auth_data": {"public_key": "pk2"}})["version"]
        stale = alice.c("PUT", f"/room_keys/keys/{q(room)}/{session}?version={v1}", key(0))
        self.assertError(stale, 403, "M_WRONG_ROOM_KEYS_VERSION")
        self.assertEqual(stale["current_version"], v2)
        self.assertEqual(alice.c("GET", "/room_keys/version")["count"], 0)
        self.assertEqual(alice.c("DELETE", f"/room_keys/version/{v2}").status, 200)
        self.assertEqual(alice.c("GET", "/room_keys/version")["version"], v1)
        # Backups are per user.
        self.assertError(self.user("bob").c("GET", f"/room_keys/version/{v1}"), 404, "M_NOT_FOUND")
