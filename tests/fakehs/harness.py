"""Shared by the self-tests: an in-process server per test case and a tiny JSON client."""

import http.client
import json
import threading
import unittest
from urllib.parse import quote

from hs import build_server

PASSWORD = "correct-horse-42"


class Reply:
    def __init__(self, status, body):
        self.status = status
        self.body = body

    def __getitem__(self, key):
        return self.body[key]

    def get(self, key, default=None):
        return self.body.get(key, default) if isinstance(self.body, dict) else default

    @property
    def errcode(self):
        return self.get("errcode")

    def __repr__(self):
        return f"Reply({self.status}, {self.body!r})"


def q(part):
    return quote(part, safe="")


class Client:
    def __init__(self, port, token=None):
        self.port = port
        self.token = token
        self.user_id = None
        self.device_id = None
        self.refresh_token = None
        self._txn = 0

    def call(self, method, path, body=None, token=None, raw=None, headers=None, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        hdrs = dict(headers or {})
        token = token if token is not None else self.token
        if token:
            hdrs["Authorization"] = f"Bearer {token}"
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        if data is not None and "Content-Type" not in hdrs:
            hdrs["Content-Type"] = "application/json"
        try:
            conn.request(method, path, body=data, headers=hdrs)
            resp = conn.getresponse()
            payload = resp.read()
        except (http.client.HTTPException, ConnectionError):
            return Reply(0, None)
        finally:
            conn.close()
        ctype = resp.getheader("Content-Type", "")
        if ctype.startswith("application/json"):
            return Reply(resp.status, json.loads(payload or b"{}"))
        r = Reply(resp.status, payload)
        r.headers = dict(resp.getheaders())
        return r

    def c(self, method, path, body=None, **kw):
        return self.call(method, "/_matrix/client/v3" + path, body, **kw)

    def txn(self):
        self._txn += 1
        return f"t{self._txn}"

    # -- conveniences for building scenes ------------------------------------------
    def create_room(self, **body):
        r = self.c("POST", "/createRoom", body)
        assert r.status == 200, r
        return r["room_id"]

    def send(self, room_id, body="hello", etype="m.room.message", content=None, txn=None):
        content = content if content is not None else {"msgtype": "m.text", "body": body}
        r = self.c("PUT", f"/rooms/{q(room_id)}/send/{etype}/{txn or self.txn()}", content)
        assert r.status == 200, r
        return r["event_id"]

    def join(self, room_id):
        r = self.c("POST", f"/join/{q(room_id)}", {})
        assert r.status == 200, r
        return r

    def sync(self, since=None, timeout=0, filter=None, **params):
        query = [f"timeout={timeout}"]
        if since:
            query.append(f"since={q(since)}")
        if filter is not None:
            query.append("filter=" + q(filter if isinstance(filter, str) else json.dumps(filter)))
        query += [f"{k}={q(str(v))}" for k, v in params.items()]
        r = self.c("GET", "/sync?" + "&".join(query))
        assert r.status == 200, r
        return r.body


class ServerTest(unittest.TestCase):
    """Starts a fresh server for every test."""

    def setUp(self):
        self.server = build_server("127.0.0.1", 0)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05},
                                       daemon=True)
        self.thread.start()
        self.anon = Client(self.port)

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()

    def control(self, method, path, body=None):
        return self.anon.call(method, "/_fakehs" + path, body)

    def user(self, name, refreshable=False, **extra):
        r = self.control("POST", "/users", dict({"username": name, "password": PASSWORD,
                                                 "refresh_token": refreshable}, **extra))
        assert r.status == 200, r
        client = Client(self.port, r["access_token"])
        client.user_id, client.device_id = r["user_id"], r["device_id"]
        client.refresh_token = r.get("refresh_token")
        return client

    def assertError(self, reply, status, errcode):
        self.assertEqual((reply.status, reply.errcode), (status, errcode), reply)
