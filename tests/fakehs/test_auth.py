import time

from harness import PASSWORD, Client, ServerTest


def login_body(user, password=PASSWORD, **extra):
    body = {"type": "m.login.password", "identifier": {"type": "m.id.user", "user": user},
            "password": password}
    body.update(extra)
    return body


class RegisterTest(ServerTest):
    def register(self, **body):
        return self.anon.c("POST", "/register", body)

    def test_dummy_flow_needs_a_session(self):
        base = {"username": "carol", "password": PASSWORD}
        first = self.register(**base)
        self.assertEqual(first.status, 401)
        self.assertEqual(first["flows"], [{"stages": ["m.login.dummy"]}])
        self.assertIn("params", first.body)
        # Without a session even a dummy stage is only challenged again.
        again = self.register(**base, auth={"type": "m.login.dummy"})
        self.assertEqual(again.status, 401)
        self.assertNotEqual(again["session"], first["session"])

        done = self.register(**base, auth={"type": "m.login.dummy", "session": first["session"]})
        self.assertEqual(done.status, 200, done)
        self.assertEqual(done["user_id"], "@carol:localhost")
        who = self.anon.c("GET", "/account/whoami", token=done["access_token"])
        self.assertEqual(who["device_id"], done["device_id"])
        # A finished session cannot be replayed.
        replay = self.register(username="dave", password=PASSWORD,
                               auth={"type": "m.login.dummy", "session": first["session"]})
        self.assertEqual(replay.status, 400)

    def test_refused_requests(self):
        self.user("taken")
        cases = [
            ({"username": "taken", "password": PASSWORD}, "M_USER_IN_USE"),
            ({"username": "Upper", "password": PASSWORD}, "M_INVALID_USERNAME"),
            ({"username": "sp ace", "password": PASSWORD}, "M_INVALID_USERNAME"),
            ({"username": "a@b", "password": PASSWORD}, "M_INVALID_USERNAME"),
            ({"username": "ok.name_=-/", "password": "short"}, "M_WEAK_PASSWORD"),
        ]
        for body, errcode in cases:
            with self.subTest(body=body):
                self.assertError(self.register(**body), 400, errcode)
        self.assertEqual(self.register(username="ok.name_=-/", password=PASSWORD).status, 401)

    def test_inhibit_login_and_refresh(self):
        s = self.register(username="erin", password=PASSWORD)["session"]
        r = self.register(username="erin", password=PASSWORD, inhibit_login=True,
                          auth={"type": "m.login.dummy", "session": s})
        self.assertEqual(r.body, {"user_id": "@erin:localhost", "home_server": "localhost"})
        s = self.register(username="fay", password=PASSWORD)["session"]
        r = self.register(username="fay", password=PASSWORD, refresh_token=True,
                          auth={"type": "m.login.dummy", "session": s})
        self.assertTrue(r["refresh_token"])
        self.assertGreater(r["expires_in_ms"], 0)


class LoginTest(ServerTest):
    def test_identifier_and_legacy_user(self):
        self.user("alice")
        r = self.anon.c("POST", "/login", login_body("alice", initial_device_display_name="Quillo Chat Linux"))
        self.assertEqual(r.status, 200, r)
        self.assertNotIn("refresh_token", r.body)
        me = Client(self.port, r["access_token"])
        devices = me.c("GET", "/devices")["devices"]
        self.assertIn({"device_id": r["device_id"], "display_name": "Quillo Chat Linux"},
                      [{k: d[k] for k in ("device_id", "display_name")} for d in devices])
        legacy = self.anon.c("POST", "/login", {"type": "m.login.password", "user": "@Alice:localhost",
                                                "password": PASSWORD})
        self.assertEqual(legacy.status, 200, legacy)

    def test_failures(self):
        self.user("alice")
        self.assertError(self.anon.c("POST", "/login", login_body("alice", "wrong-password")), 403, "M_FORBIDDEN")
        self.assertError(self.anon.c("POST", "/login", login_body("nobody")), 403, "M_FORBIDDEN")
        self.assertError(self.anon.c("POST", "/login", {"type": "m.login.sso"}), 400, "M_UNKNOWN")
        self.assertError(self.anon.c("GET", "/account/whoami"), 401, "M_MISSING_TOKEN")
        bad = self.anon.c("GET", "/account/whoami", token="nope")
        self.assertError(bad, 401, "M_UNKNOWN_TOKEN")
        self.assertFalse(bad["soft_logout"])
        self.assertError(self.anon.c("POST", "/login", raw=b"{not json"), 400, "M_NOT_JSON")
        self.assertError(self.anon.c("GET", "/no/such/endpoint"), 404, "M_UNRECOGNIZED")

    def test_device_id_reuse_replaces_its_token(self):
        self.user("alice")
        first = self.anon.c("POST", "/login", login_body("alice", device_id="DEVICE1"))
        second = self.anon.c("POST", "/login", login_body("alice", device_id="DEVICE1"))
        self.assertEqual(second["device_id"], "DEVICE1")
        self.assertError(self.anon.c("GET", "/account/whoami", token=first["access_token"]), 401, "M_UNKNOWN_TOKEN")
        self.assertEqual(self.anon.c("GET", "/account/whoami", token=second["access_token"]).status, 200)


class TokenTest(ServerTest):
    def test_refresh_rotates_both_tokens(self):
        alice = self.user("alice", refreshable=True)
        r = self.anon.c("POST", "/refresh", {"refresh_token": alice.refresh_token})
        self.assertEqual(r.status, 200, r)
        self.assertNotEqual(r["access_token"], alice.token)
        self.assertNotEqual(r["refresh_token"], alice.refresh_token)
        self.assertGreater(r["expires_in_ms"], 0)
        # The old refresh token is spent.
        self.assertError(self.anon.c("POST", "/refresh", {"refresh_token": alice.refresh_token}),
                         401, "M_UNKNOWN_TOKEN")
        self.assertError(self.anon.c("POST", "/refresh", {"refresh_token": "bogus"}), 401, "M_UNKNOWN_TOKEN")
        # The old access token works until the new one is used, then stops.
        self.assertEqual(alice.c("GET", "/account/whoami").status, 200)
        self.assertEqual(alice.c("GET", "/account/whoami", token=r["access_token"]).status, 200)
        self.assertError(alice.c("GET", "/account/whoami"), 401, "M_UNKNOWN_TOKEN")
        # The rotated refresh token works in turn.
        self.assertEqual(self.anon.c("POST", "/refresh", {"refresh_token": r["refresh_token"]}).status, 200)

    def test_expiry_is_a_soft_logout(self):
        self.control("POST", "/config", {"token_lifetime_ms": 1500})
        alice = self.user("alice", refreshable=True)
        plain = self.user("bob")
        self.assertEqual(alice.c("GET", "/account/whoami").status, 200)
        time.sleep(1.6)
        r = alice.c("GET", "/account/whoami")
        self.assertError(r, 401, "M_UNKNOWN_TOKEN")
        self.assertIs(r["soft_logout"], True)
        # Tokens issued without a refresh token never expire by age.
        self.assertEqual(plain.c("GET", "/account/whoami").status, 200)
        self.control("POST", f"/users/{plain.user_id}/expire_tokens")
        self.assertIs(plain.c("GET", "/account/whoami")["soft_logout"], True)

    def test_logout_and_logout_all(self):
        a1 = self.user("alice")
        a2 = Client(self.port, self.anon.c("POST", "/login", login_body("alice"))["access_token"])
        a3 = Client(self.port, self.anon.c("POST", "/login", login_body("alice"))["access_token"])
        self.assertEqual(a1.c("POST", "/logout", {}).status, 200)
        self.assertError(a1.c("GET", "/account/whoami"), 401, "M_UNKNOWN_TOKEN")
        self.assertEqual(len(a2.c("GET", "/devices")["devices"]), 2)
        self.assertEqual(a2.c("POST", "/logout/all", {}).status, 200)
        for c in (a2, a3):
            self.assertError(c.c("GET", "/account/whoami"), 401, "M_UNKNOWN_TOKEN")


class InteractiveAuthTest(ServerTest):
    def auth(self, user, password=PASSWORD, session=None):
        a = {"type": "m.login.password", "identifier": {"type": "m.id.user", "user": user}, "password": password}
        if session:
            a["session"] = session
        return a

    def test_password_change(self):
        alice = self.user("alice")
        other = Client(self.port, self.anon.c("POST", "/login", login_body("alice"))["access_token"])
        body = {"new_password": "another-secret-9", "logout_devices": False}
        challenge = alice.c("POST", "/account/password", body)
        self.assertEqual(challenge.status, 401)
        self.assertEqual(challenge["flows"], [{"stages": ["m.login.password"]}])
        wrong = alice.c("POST", "/account/password", dict(body, auth=self.auth("alice", "nope", challenge["session"])))
        self.assertError(wrong, 401, "M_FORBIDDEN")
        self.assertIn("flows", wrong.body)
        ok = alice.c("POST", "/account/password", dict(body, auth=self.auth("alice", session=challenge["session"])))
        self.assertEqual(ok.status, 200, ok)
        self.assertEqual(other.c("GET", "/account/whoami").status, 200)
        self.assertError(self.anon.c("POST", "/login", login_body("alice")), 403, "M_FORBIDDEN")
        self.assertEqual(self.anon.c("POST", "/login", login_body("alice", "another-secret-9")).status, 200)
        # Default: the other devices are signed out.
        alice.c("POST", "/account/password", {"new_password": PASSWORD, "auth": self.auth("alice", "another-secret-9")})
        self.assertError(other.c("GET", "/account/whoami"), 401, "M_UNKNOWN_TOKEN")
        self.assertEqual(alice.c("GET", "/account/whoami").status, 200)

    def test_delete_device_and_deactivate(self):
        alice = self.user("alice")
        other = self.anon.c("POST", "/login", login_body("alice"))
        path = f"/devices/{other['device_id']}"
        self.assertEqual(alice.c("DELETE", path, {}).status, 401)
        self.assertEqual(alice.c("DELETE", path, {"auth": self.auth("alice")}).status, 200)
        self.assertError(alice.c("GET", path), 404, "M_NOT_FOUND")
        self.assertError(alice.c("GET", "/account/whoami", token=other["access_token"]), 401, "M_UNKNOWN_TOKEN")

        # Someone else's password does not authorise.
        self.user("bob")
        self.assertEqual(alice.c("POST", "/account/deactivate", {"auth": self.auth("bob")}).status, 401)
        r = alice.c("POST", "/account/deactivate", {"auth": self.auth("@alice:localhost"), "erase": True})
        self.assertEqual(r.status, 200, r)
        self.assertError(alice.c("GET", "/account/whoami"), 401, "M_UNKNOWN_TOKEN")
        self.assertError(self.anon.c("POST", "/login", login_body("alice")), 403, "M_USER_DEACTIVATED")
