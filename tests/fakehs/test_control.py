import threading
import time

from harness import ServerTest, q


class FaultTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")

    def fault(self, **body):
        r = self.control("POST", "/faults", body)
        self.assertEqual(r.status, 200, r)

    def test_fault_kinds(self):
        self.fault(path="/account/whoami$", kind="429", count=2, retry_after_ms=1500)
        self.fault(path="/account/whoami$", kind="500")
        results = [self.alice.c("GET", "/account/whoami") for _ in range(4)]
        self.assertEqual([r.status for r in results], [429, 429, 500, 200])
        self.assertEqual((results[0].errcode, results[0]["retry_after_ms"]), ("M_LIMIT_EXCEEDED", 1500))
        self.assertEqual(results[2].errcode, "M_UNKNOWN")

        self.fault(path="/account/whoami$", kind="garbage")
        garbage = self.alice.c("GET", "/account/whoami")
        self.assertEqual((garbage.status, garbage.body[:6]), (200, b"<html>"))

        self.fault(path="/sync", kind="drop")
        self.assertEqual(self.alice.c("GET", "/sync").status, 0)
        self.assertEqual(self.alice.c("GET", "/sync").status, 200)

        # The answer is lost after the message was stored: the retry must not store it again.
        room = self.alice.create_room()
        self.fault(path="/send/", kind="drop_after")
        send = f"/rooms/{q(room)}/send/m.room.message/retry1"
        self.assertEqual(self.alice.c("PUT", send, {"body": "once"}).status, 0)
        self.assertEqual(self.control("GET", "/txn_count?txn_id=retry1")["count"], 1)
        self.assertEqual(self.alice.c("PUT", send, {"body": "once"}).status, 200)
        self.assertEqual(self.control("GET", "/txn_count?txn_id=retry1")["count"], 1)

        self.fault(path="/account/whoami$", kind="hang", hang_ms=400)
        start = time.monotonic()
        self.assertEqual(self.alice.c("GET", "/account/whoami").status, 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.35)

        # hang waits before handling the request, hang_after after it: a request sent meanwhile
        # sees the slow one's effect only in the second case.
        room = self.alice.create_room()
        count = lambda txn: self.control("GET", f"/txn_count?txn_id={txn}")["count"]
        self.fault(path="/send/", kind="hang", hang_ms=1500)
        slow = threading.Thread(target=self.alice.send, args=(room, "late"), kwargs={"txn": "late"})
        slow.start()
        time.sleep(0.3)
        self.assertEqual(count("late"), 0)
        slow.join()
        self.assertEqual(count("late"), 1)

        self.fault(path="/send/", kind="hang_after", hang_ms=1500)
        slow = threading.Thread(target=self.alice.send, args=(room, "early"), kwargs={"txn": "early"})
        slow.start()
        deadline = time.monotonic() + 5
        while count("early") == 0 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(slow.is_alive())  # stored while its answer still waits
        slow.join()
        self.assertEqual(count("early"), 1)

    def test_method_filter_and_clear(self):
        self.fault(path="/send/", kind="500", method="PUT", count=5)
        room = self.alice.create_room()
        self.assertEqual(self.alice.c("GET", f"/rooms/{q(room)}/messages?dir=b").status, 200)
        self.assertEqual(self.alice.c("PUT", f"/rooms/{q(room)}/send/m.room.message/a", {}).status, 500)
        self.assertEqual(self.control("GET", "/faults")["pending"], 4)
        self.control("DELETE", "/faults")
        self.assertEqual(self.alice.c("PUT", f"/rooms/{q(room)}/send/m.room.message/a", {}).status, 200)
        self.assertError(self.control("POST", "/faults", {"path": "(", "kind": "500"}), 400, "M_INVALID_PARAM")
        self.assertError(self.control("POST", "/faults", {"path": "x", "kind": "teapot"}), 400, "M_INVALID_PARAM")

    def test_reset_and_inspection(self):
        room = self.alice.create_room()
        self.alice.send(room, "x", txn="tx")
        log = self.control("GET", "/requests")["requests"]
        sends = [e for e in log if e["path"].endswith("/send/m.room.message/tx")]
        self.assertEqual([(e["method"], e["status"]) for e in sends], [("PUT", 200)])
        injected = self.control("POST", f"/rooms/{q(room)}/inject",
                                {"sender": "@ghost:localhost", "type": "m.room.message",
                                 "content": {"body": "old"}, "origin_server_ts": 1000})
        ev = self.alice.c("GET", f"/rooms/{q(room)}/event/{q(injected['event_id'])}")
        self.assertEqual((ev["sender"], ev["origin_server_ts"]), ("@ghost:localhost", 1000))
        self.assertEqual(self.control("POST", "/reset").status, 200)
        self.assertError(self.alice.c("GET", "/account/whoami"), 401, "M_UNKNOWN_TOKEN")
        self.assertEqual(self.control("GET", "/txn_count?txn_id=tx")["count"], 0)


class MediaTest(ServerTest):
    def test_upload_download_thumbnail(self):
        alice = self.user("alice")
        png = b"\x89PNG\r\n\x1a\nfake"
        r = alice.call("POST", "/_matrix/media/v3/upload?filename=cat%22.png", raw=png,
                       headers={"Content-Type": "image/png"})
        self.assertEqual(r.status, 200, r)
        mxc = r["content_uri"]
        self.assertTrue(mxc.startswith("mxc://localhost/"))
        path = mxc[len("mxc://"):]
        got = alice.call("GET", f"/_matrix/client/v1/media/download/{path}")
        self.assertEqual((got.status, got.body), (200, png))
        self.assertEqual(got.headers["Content-Type"], "image/png")
        self.assertNotIn('"', got.headers["Content-Disposition"].split("filename=")[1].strip('"'))
        thumb = alice.call("GET", f"/_matrix/client/v1/media/thumbnail/{path}?width=64&height=64&method=crop")
        self.assertEqual(thumb.status, 200)
        self.assertError(self.anon.call("GET", f"/_matrix/client/v1/media/download/{path}"), 401, "M_MISSING_TOKEN")
        self.assertError(alice.call("GET", "/_matrix/client/v1/media/download/localhost/nope"), 404, "M_NOT_FOUND")
        self.assertGreater(alice.call("GET", "/_matrix/client/v1/media/config")["m.upload.size"], 0)

    def test_media_refuses_bad_tokens_and_serves_generated_files(self):
        alice = self.user("alice")
        made = self.control("POST", "/media", {"size": 70000, "content_type": "image/png"})
        path = made["content_uri"][len("mxc://"):]
        got = alice.call("GET", f"/_matrix/client/v1/media/download/{path}")
        self.assertEqual((got.status, len(got.body), got.body[:3], got.body[256:259]), (200, 70000, b"\0\1\2", b"\0\1\2"))
        for url in (f"/_matrix/client/v1/media/download/{path}",
                    f"/_matrix/client/v1/media/thumbnail/{path}?width=8&height=8&method=crop"):
            self.assertError(alice.call("GET", url, token="not-a-token"), 401, "M_UNKNOWN_TOKEN")
            self.assertError(self.anon.call("GET", url), 401, "M_MISSING_TOKEN")
        self.assertEqual(self.control("POST", "/media", {"size": -1}).status, 400)


class ServicesTest(ServerTest):
    def test_openid_turn_and_previews(self):
        alice = self.user("alice")
        token = alice.c("POST", f"/user/{q(alice.user_id)}/openid/request_token", {})
        self.assertEqual((token["token_type"], token["matrix_server_name"]), ("Bearer", "localhost"))
        info = self.anon.call("GET", f"/_matrix/federation/v1/openid/userinfo?access_token={token['access_token']}")
        self.assertEqual(info["sub"], alice.user_id)
        self.assertError(self.anon.call("GET", "/_matrix/federation/v1/openid/userinfo?access_token=x"),
                         401, "M_UNKNOWN_TOKEN")
        self.assertError(alice.c("POST", "/user/@bob:localhost/openid/request_token", {}), 403, "M_FORBIDDEN")

        self.assertEqual(alice.c("GET", "/voip/turnServer").body, {})
        turn = {"uris": ["turn:127.0.0.1:3478"], "username": "u", "password": "p", "ttl": 86400}
        self.control("POST", "/config", {"turn": turn,
                                         "url_previews": {"https://example.org/": {"og:title": "Example"}}})
        self.assertEqual(alice.c("GET", "/voip/turnServer").body, turn)
        preview = alice.call("GET", "/_matrix/client/v1/media/preview_url?url=" + q("https://example.org/"))
        self.assertEqual(preview["og:title"], "Example")
        self.assertEqual(alice.call("GET", "/_matrix/media/v3/preview_url?url=" + q("https://other/")).status, 404)
