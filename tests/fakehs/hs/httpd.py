"""The HTTP front: parses requests, applies injected faults, runs the router under the state lock."""

import collections
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from .router import Request, Response

MAX_BODY = 64 * 1024 * 1024
CONTROL_PREFIX = "/_fakehs/"


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state, router, control, faults, verbose=False):
        super().__init__(address, Handler)
        self.state = state
        self.router = router
        self.control = control
        self.faults = faults
        self.verbose = verbose
        self.log_lock = threading.Lock()
        self.request_log = collections.deque(maxlen=2000)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakehs/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            super().log_message(fmt, *args)

    def do_GET(self):
        self._handle()

    do_POST = do_PUT = do_DELETE = do_GET

    def do_OPTIONS(self):
        self._write(Response({}))

    def _handle(self):
        url = urlsplit(self.path)
        try:
            raw = self._read_body()
        except ValueError as e:
            status, code = (413, "M_TOO_LARGE") if "large" in str(e) else (400, "M_UNKNOWN")
            self._write(Response({"errcode": code, "error": str(e)}, status))
            self.close_connection = True
            return
        query = parse_qs(url.query, keep_blank_values=True)
        state = self.server.state
        req = Request(state, self.command, url.path, query, self.headers, raw)
        if url.path.startswith(CONTROL_PREFIX):
            with state.cond:
                resp = self.server.control.dispatch(req)
            self._write(resp)
            return
        fault = self.server.faults.take(self.command, url.path)
        if fault is not None and self._answer_fault(fault, url):
            return
        with state.cond:
            resp = self.server.router.dispatch(req)
        self._log(url.path, resp.status)
        if fault is not None and fault.kind == "drop_after":
            self._drop()
            return
        if fault is not None and fault.kind == "hang_after":
            time.sleep(fault.hang_ms / 1000.0)
        self._write(resp)

    def _answer_fault(self, fault, url):
        """Plays an injected fault; True when the request is done with."""
        path = url.path
        if fault.kind == "hang":
            time.sleep(fault.hang_ms / 1000.0)
            return False
        if fault.kind in ("drop_after", "hang_after"):
            return False
        if fault.kind == "drop":
            self._log(path, 0)
            self._drop()
            return True
        if fault.kind == "429":
            resp = Response({"errcode": "M_LIMIT_EXCEEDED", "error": "Too many requests",
                             "retry_after_ms": fault.retry_after_ms}, 429,
                            headers={"Retry-After": str(max(1, fault.retry_after_ms // 1000))})
        elif fault.kind == "redirect":
            location = fault.location.replace("{path}", url.path).replace("{query}", url.query)
            resp = Response({}, 302, headers={"Location": location})
        elif fault.kind == "garbage":
            resp = Response(raw=b"<html>\x00\xff not json", content_type="text/html")
        else:
            resp = Response({"errcode": "M_UNKNOWN", "error": "Internal server error"}, 500)
        self._log(path, resp.status)
        self._write(resp)
        return True

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks, total = [], 0
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass  # trailers
                    return b"".join(chunks)
                total += size
                if total > MAX_BODY:
                    raise ValueError("Request too large")
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            raise ValueError("Bad Content-Length")
        if length > MAX_BODY:
            raise ValueError("Request too large")
        return self.rfile.read(length) if length > 0 else b""

    def _log(self, path, status):
        with self.server.log_lock:
            self.server.request_log.append({"method": self.command, "path": path, "status": status})

    def _write(self, resp):
        data = resp.encode()
        try:
            self.send_response(resp.status)
            self.send_header("Content-Type", resp.content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Access-Control-Allow-Origin", "*")
            for k, v in resp.headers.items():
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
