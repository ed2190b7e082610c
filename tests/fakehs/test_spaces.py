from harness import ServerTest, q


class SpaceTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")

    def add_child(self, space, room, suggested=False):
        content = {"via": ["localhost"], "suggested": suggested}
        r = self.alice.c("PUT", f"/rooms/{q(space)}/state/m.space.child/{q(room)}", content)
        self.assertEqual(r.status, 200, r)

    def test_hierarchy(self):
        space = self.alice.create_room(name="Team", preset="public_chat", creation_content={"type": "m.space"})
        public = self.alice.create_room(name="Lobby", preset="public_chat")
        private = self.alice.create_room(name="Secret")
        self.add_child(space, public, suggested=True)
        self.add_child(space, private)
        # A child whose `via` is gone no longer belongs to the space.
        gone = self.alice.create_room(name="Gone", preset="public_chat")
        self.alice.c("PUT", f"/rooms/{q(space)}/state/m.space.child/{q(gone)}", {})

        path = f"/_matrix/client/v1/rooms/{q(space)}/hierarchy?suggested_only=false&max_depth=1&limit=50"
        seen_by_bob = self.bob.call("GET", path)
        self.assertEqual(seen_by_bob.status, 200, seen_by_bob)
        rooms = seen_by_bob["rooms"]
        self.assertEqual([r["room_id"] for r in rooms], [space, public])  # the private room is not shown
        self.assertEqual(rooms[0]["room_type"], "m.space")
        self.assertEqual({c["state_key"] for c in rooms[0]["children_state"]}, {public, private})
        mine = self.alice.call("GET", path)["rooms"]
        self.assertEqual([r.get("name") for r in mine], ["Team", "Lobby", "Secret"])
        self.assertEqual(mine[1]["num_joined_members"], 1)
        unstable = self.bob.call("GET", f"/_matrix/client/unstable/org.matrix.msc2946/rooms/{q(space)}/hierarchy")
        self.assertEqual(unstable.status, 200)
        stranger_space = self.alice.create_room(creation_content={"type": "m.space"})
        self.assertError(self.bob.call("GET", f"/_matrix/client/v1/rooms/{q(stranger_space)}/hierarchy"),
                         403, "M_FORBIDDEN")

    def test_summary_mutual_rooms_and_directory(self):
        room = self.alice.create_room(name="Lobby", topic="hi", preset="public_chat", room_alias_name="lobby")
        prefix = "/_matrix/client/unstable/im.nheko.summary"
        for path in (f"{prefix}/summary/{q('#lobby:localhost')}", f"{prefix}/rooms/{q(room)}/summary"):
            s = self.bob.call("GET", path)
            self.assertEqual((s["room_id"], s["name"], s["topic"], s["num_joined_members"]), (room, "Lobby", "hi", 1))
            self.assertNotIn("membership", s.body)
        private = self.alice.create_room()
        self.assertError(self.bob.call("GET", f"{prefix}/summary/{q(private)}"), 403, "M_FORBIDDEN")

        self.bob.join(room)
        mutual = "/_matrix/client/unstable/uk.half-shot.msc2666/user/mutual_rooms?user_id="
        self.assertEqual(self.bob.call("GET", mutual + q(self.alice.user_id))["joined"], [room])
        self.assertEqual(self.bob.call("GET", mutual + q("@nobody:localhost"))["joined"], [])

        listing = f"/directory/list/room/{q(room)}"
        self.assertEqual(self.alice.c("GET", listing)["visibility"], "private")
        self.assertError(self.bob.c("PUT", listing, {"visibility": "public"}), 403, "M_FORBIDDEN")
        self.assertEqual(self.alice.c("PUT", listing, {"visibility": "public"}).status, 200)
        found = self.bob.c("POST", "/publicRooms", {"limit": 40, "filter": {"generic_search_term": "lob"}})
        self.assertEqual([r["room_id"] for r in found["chunk"]], [room])
        self.assertEqual(self.bob.c("POST", "/publicRooms", {"filter": {"generic_search_term": "zzz"}})["chunk"], [])
        self.assertEqual(self.bob.c("GET", "/publicRooms?limit=40")["chunk"][0]["canonical_alias"], "#lobby:localhost")
