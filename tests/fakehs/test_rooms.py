from harness import ServerTest, q


class RoomTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")

    def state(self, client, room, etype, key=""):
        return client.c("GET", f"/rooms/{q(room)}/state/{etype}/{key}")

    def test_create_room_options(self):
        room = self.alice.create_room(
            preset="trusted_private_chat", name="Plans", topic="Q3", is_direct=True, invite=[self.bob.user_id],
            room_alias_name="plans", creation_content={"type": "m.space"}, room_version="11",
            initial_state=[{"type": "m.room.encryption", "content": {"algorithm": "m.megolm.v1.aes-sha2"}}],
            power_level_content_override={"events_default": 10})
        a = self.alice
        self.assertEqual(self.state(a, room, "m.room.create").body, {"room_version": "11", "type": "m.space"})
        self.assertEqual(self.state(a, room, "m.room.encryption")["algorithm"], "m.megolm.v1.aes-sha2")
        self.assertEqual(self.state(a, room, "m.room.join_rules")["join_rule"], "invite")
        power = self.state(a, room, "m.room.power_levels").body
        self.assertEqual(power["users"], {self.alice.user_id: 100, self.bob.user_id: 100})
        self.assertEqual(power["events_default"], 10)
        invite = self.state(a, room, "m.room.member", self.bob.user_id)
        self.assertEqual((invite["membership"], invite["is_direct"]), ("invite", True))
        self.assertEqual(a.c("GET", f"/directory/room/{q('#plans:localhost')}")["room_id"], room)
        self.assertEqual(self.bob.c("POST", f"/join/{q('#plans:localhost')}", {})["room_id"], room)
        self.assertEqual(sorted(a.c("GET", f"/rooms/{q(room)}/joined_members")["joined"]),
                         [self.alice.user_id, self.bob.user_id])
        self.assertError(a.c("POST", "/createRoom", {"room_alias_name": "plans"}), 400, "M_ROOM_IN_USE")
        self.assertError(a.c("POST", "/createRoom", {"room_version": "99"}), 400, "M_UNSUPPORTED_ROOM_VERSION")

    def test_membership_rules(self):
        room = self.alice.create_room()  # private: invite only
        carol = self.user("carol")
        self.assertError(self.bob.c("POST", f"/join/{q(room)}", {}), 403, "M_FORBIDDEN")
        self.assertError(self.bob.c("POST", f"/rooms/{q(room)}/invite", {"user_id": carol.user_id}), 403, "M_FORBIDDEN")
        self.assertEqual(self.alice.c("POST", f"/rooms/{q(room)}/invite", {"user_id": self.bob.user_id}).status, 200)
        self.bob.join(room)
        self.assertError(self.alice.c("POST", f"/rooms/{q(room)}/invite", {"user_id": self.bob.user_id}), 403, "M_FORBIDDEN")
        # A member cannot remove the admin; the admin can ban, and a ban keeps them out.
        self.assertError(self.bob.c("POST", f"/rooms/{q(room)}/kick", {"user_id": self.alice.user_id}), 403, "M_FORBIDDEN")
        self.assertEqual(self.alice.c("POST", f"/rooms/{q(room)}/ban", {"user_id": self.bob.user_id, "reason": "spam"}).status, 200)
        self.assertError(self.bob.c("POST", f"/join/{q(room)}", {}), 403, "M_FORBIDDEN")
        self.assertEqual(self.state(self.alice, room, "m.room.member", self.bob.user_id)["reason"], "spam")
        self.assertEqual(self.alice.c("POST", f"/rooms/{q(room)}/unban", {"user_id": self.bob.user_id}).status, 200)
        self.assertEqual(self.state(self.alice, room, "m.room.member", self.bob.user_id)["membership"], "leave")
        self.assertError(self.alice.c("POST", f"/join/{q('!missing:localhost')}", {}), 404, "M_NOT_FOUND")
        # Forgetting needs leaving first.
        self.assertError(self.alice.c("POST", f"/rooms/{q(room)}/forget", {}), 400, "M_UNKNOWN")

    def test_state_permissions(self):
        room = self.alice.create_room(preset="public_chat")
        self.bob.join(room)
        path = f"/rooms/{q(room)}/state/m.room.name/"
        self.assertError(self.bob.c("PUT", path, {"name": "mine"}), 403, "M_FORBIDDEN")
        first = self.alice.c("PUT", path, {"name": "Ours"})["event_id"]
        # Re-sending the same state stores nothing new.
        self.assertEqual(self.alice.c("PUT", path, {"name": "Ours"})["event_id"], first)
        self.assertEqual(self.state(self.bob, room, "m.room.name")["name"], "Ours")
        full = self.bob.c("GET", f"/rooms/{q(room)}/state")
        self.assertIn("m.room.name", [e["type"] for e in full.body])
        # Members cannot hand out power above their own.
        pl_path = f"/rooms/{q(room)}/state/m.room.power_levels/"
        power = self.state(self.alice, room, "m.room.power_levels").body
        power["users"][self.bob.user_id] = 50
        power["events"]["m.room.power_levels"] = 50
        self.assertEqual(self.alice.c("PUT", pl_path, power).status, 200)
        cases = [("raise self", {"users": {self.bob.user_id: 100}}, 403),
                 ("demote the admin", {"users": {self.alice.user_id: 0}}, 403),
                 ("raise a level above own", {"ban": 100}, 403),
                 ("lower a level above own", {"events": {"m.room.tombstone": 0}}, 403),
                 ("promote a member to own level", {"users": {"@carol:localhost": 50}}, 200),
                 ("change a level within reach", {"kick": 40}, 200)]
        for name, change, status in cases:
            with self.subTest(name):
                current = self.state(self.bob, room, "m.room.power_levels").body
                attempt = dict(current)
                for key, value in change.items():
                    attempt[key] = dict(current[key], **value) if isinstance(value, dict) else value
                self.assertEqual(self.bob.c("PUT", pl_path, attempt).status, status)
        members = self.bob.c("GET", f"/rooms/{q(room)}/members?membership=join")["chunk"]
        self.assertEqual(sorted(m["state_key"] for m in members), [self.alice.user_id, self.bob.user_id])
        stranger = self.user("carol")
        self.assertError(self.state(stranger, room, "m.room.name"), 403, "M_FORBIDDEN")


class EventTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")
        self.room = self.alice.create_room(preset="public_chat")
        self.bob.join(self.room)

    def test_transaction_is_idempotent(self):
        first = self.alice.send(self.room, "once", txn="same")
        self.assertEqual(self.alice.send(self.room, "once", txn="same"), first)
        self.assertEqual(self.control("GET", f"/txn_count?txn_id=same&room_id={q(self.room)}")["count"], 1)
        # Another user's identical transaction id is a different message.
        self.assertNotEqual(self.bob.send(self.room, "mine", txn="same"), first)
        # The sender's own device sees its transaction id; nobody else does.
        mine = self.alice.c("GET", f"/rooms/{q(self.room)}/event/{q(first)}")
        theirs = self.bob.c("GET", f"/rooms/{q(self.room)}/event/{q(first)}")
        self.assertEqual(mine["unsigned"]["transaction_id"], "same")
        self.assertNotIn("transaction_id", theirs["unsigned"])
        tl = self.alice.sync()["rooms"]["join"][self.room]["timeline"]["events"]
        self.assertEqual([e["unsigned"].get("transaction_id") for e in tl if e["event_id"] == first], ["same"])

    def test_redaction(self):
        msg = self.bob.send(self.room, "oops")
        self.assertError(self.bob.c("PUT", f"/rooms/{q(self.room)}/redact/{q('$nope')}/r0", {}), 404, "M_NOT_FOUND")
        red = self.alice.c("PUT", f"/rooms/{q(self.room)}/redact/{q(msg)}/r1", {"reason": "typo"})
        self.assertEqual(red.status, 200, red)
        again = self.alice.c("PUT", f"/rooms/{q(self.room)}/redact/{q(msg)}/r1", {"reason": "typo"})
        self.assertEqual(again["event_id"], red["event_id"])
        ev = self.bob.c("GET", f"/rooms/{q(self.room)}/event/{q(msg)}").body
        self.assertEqual(ev["content"], {})
        self.assertEqual(ev["unsigned"]["redacted_because"]["content"], {"reason": "typo"})
        # A member cannot redact someone else's message.
        other = self.alice.send(self.room, "keep")
        self.assertError(self.bob.c("PUT", f"/rooms/{q(self.room)}/redact/{q(other)}/r2", {}), 403, "M_FORBIDDEN")
        # Redacting a member event keeps what authorisation needs.
        member = self.bob.c("GET", f"/rooms/{q(self.room)}/state/m.room.member/{q(self.bob.user_id)}?format=event")
        self.alice.c("PUT", f"/rooms/{q(self.room)}/redact/{q(member['event_id'])}/r3", {})
        self.assertEqual(self.bob.c("GET", f"/rooms/{q(self.room)}/state/m.room.member/{q(self.bob.user_id)}").body,
                         {"membership": "join"})

    def test_bundled_threads_and_edits(self):
        root = self.alice.send(self.room, "root")
        thread = {"rel_type": "m.thread", "event_id": root}
        self.bob.send(self.room, content={"msgtype": "m.text", "body": "r1", "m.relates_to": thread})
        last = self.bob.send(self.room, content={"msgtype": "m.text", "body": "r2", "m.relates_to": thread})
        edit = {"msgtype": "m.text", "body": "* root!", "m.new_content": {"msgtype": "m.text", "body": "root!"},
                "m.relates_to": {"rel_type": "m.replace", "event_id": root}}
        edit_id = self.alice.send(self.room, content=edit)
        # An edit by someone else is not an edit.
        self.bob.send(self.room, content=dict(edit, body="* hijack"))

        carol = self.user("carol")
        carol.join(self.room)
        for viewer, participated in ((self.alice, True), (self.bob, True), (carol, False)):
            rel = viewer.c("GET", f"/rooms/{q(self.room)}/event/{q(root)}")["unsigned"]["m.relations"]
            self.assertEqual(rel["m.thread"]["count"], 2)
            self.assertEqual(rel["m.thread"]["latest_event"]["event_id"], last)
            self.assertEqual(rel["m.thread"]["current_user_participated"], participated)
            self.assertEqual(rel["m.replace"]["event_id"], edit_id)

        r = self.alice.call("GET", f"/_matrix/client/v1/rooms/{q(self.room)}/relations/{q(root)}/m.thread?limit=1")
        self.assertEqual([e["event_id"] for e in r["chunk"]], [last])
        r2 = self.alice.call("GET", f"/_matrix/client/v1/rooms/{q(self.room)}/relations/{q(root)}/m.thread"
                                    f"?limit=1&from={r['next_batch']}")
        self.assertEqual([e["content"]["body"] for e in r2["chunk"]], ["r1"])
        self.assertNotIn("next_batch", r2.body)
        threads = self.bob.call("GET", f"/_matrix/client/v1/rooms/{q(self.room)}/threads")
        self.assertEqual([e["event_id"] for e in threads["chunk"]], [root])

        # Redacting a reply removes it from the thread count.
        self.alice.c("PUT", f"/rooms/{q(self.room)}/redact/{q(last)}/x", {})
        rel = self.alice.c("GET", f"/rooms/{q(self.room)}/event/{q(root)}")["unsigned"]["m.relations"]
        self.assertEqual(rel["m.thread"]["count"], 1)

    def test_messages_and_context(self):
        ids = [self.alice.send(self.room, f"m{i}") for i in range(5)]
        only_messages = q('{"types": ["m.room.message"]}')
        fwd = self.bob.c("GET", f"/rooms/{q(self.room)}/messages?dir=f&limit=100&filter={only_messages}")
        self.assertEqual([e["event_id"] for e in fwd["chunk"]], ids)
        page = self.bob.c("GET", f"/rooms/{q(self.room)}/messages?dir=b&limit=2")
        self.assertEqual([e["event_id"] for e in page["chunk"]], [ids[4], ids[3]])
        page2 = self.bob.c("GET", f"/rooms/{q(self.room)}/messages?dir=b&limit=2&from={page['end']}")
        self.assertEqual([e["event_id"] for e in page2["chunk"]], [ids[2], ids[1]])
        ctx = self.bob.c("GET", f"/rooms/{q(self.room)}/context/{q(ids[2])}?limit=2")
        self.assertEqual(ctx["event"]["event_id"], ids[2])
        self.assertEqual([e["event_id"] for e in ctx["events_before"]], [ids[1]])
        self.assertEqual([e["event_id"] for e in ctx["events_after"]], [ids[3]])
        self.assertError(self.bob.c("GET", f"/rooms/{q(self.room)}/event/{q('$missing')}"), 404, "M_NOT_FOUND")
        self.assertError(self.bob.c("GET", f"/rooms/{q(self.room)}/messages?dir=x"), 400, "M_INVALID_PARAM")

    def test_former_member_reads_up_to_departure(self):
        before = self.alice.send(self.room, "before")
        self.bob.c("POST", f"/rooms/{q(self.room)}/leave", {})
        after = self.alice.send(self.room, "after")
        chunk = self.bob.c("GET", f"/rooms/{q(self.room)}/messages?dir=b&limit=50")["chunk"]
        ids = [e["event_id"] for e in chunk]
        self.assertIn(before, ids)
        self.assertNotIn(after, ids)
        self.assertError(self.bob.c("GET", f"/rooms/{q(self.room)}/event/{q(after)}"), 404, "M_NOT_FOUND")
        self.assertError(self.bob.c("PUT", f"/rooms/{q(self.room)}/send/m.room.message/z", {"body": "x"}),
                         403, "M_FORBIDDEN")

    def test_history_visibility(self):
        carol = self.user("carol")
        cases = [("shared", True), ("invited", False), ("joined", False), ("world_readable", True)]
        for visibility, sees_early in cases:
            with self.subTest(visibility):
                room = self.alice.create_room(preset="public_chat", initial_state=[
                    {"type": "m.room.history_visibility", "content": {"history_visibility": visibility}}])
                early = self.alice.send(room, "before anyone came")
                self.alice.c("POST", f"/rooms/{q(room)}/invite", {"user_id": carol.user_id})
                while_invited = self.alice.send(room, "while carol was invited")
                carol.join(room)
                late = self.alice.send(room, "after carol joined")
                chunk = carol.c("GET", f"/rooms/{q(room)}/messages?dir=b&limit=50")["chunk"]
                ids = {e["event_id"] for e in chunk}
                synced = {e["event_id"] for e in carol.sync()["rooms"]["join"][room]["timeline"]["events"]}
                for seen in (ids, synced):
                    self.assertEqual(early in seen, sees_early)
                    self.assertEqual(while_invited in seen, visibility != "joined")
                    self.assertIn(late, seen)
                status = carol.c("GET", f"/rooms/{q(room)}/event/{q(early)}").status
                self.assertEqual(status, 200 if sees_early else 404)
