"""Injected failures: the next N requests matching a path pattern misbehave."""

import re
import threading

# drop: the request is never handled; drop_after: it is handled, then the answer is lost;
# hang: handled after a wait; hang_after: handled at once, answered after the wait;
# garbage: a 200 whose body is not JSON; redirect: a 302 to `location` ("{path}" and "{query}"
# stand for the request's own).
KINDS = ("429", "500", "drop", "drop_after", "hang", "hang_after", "garbage", "redirect")


class Fault:
    def __init__(self, pattern, kind, count, method=None, retry_after_ms=1000, hang_ms=0, location=""):
        self.regex = re.compile(pattern)
        self.kind = kind
        self.remaining = count
        self.method = method
        self.retry_after_ms = retry_after_ms
        self.hang_ms = hang_ms
        self.location = location


class Faults:
    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []

    def add(self, fault):
        with self._lock:
            self._faults.append(fault)

    def clear(self):
        with self._lock:
            self._faults.clear()

    def take(self, method, path):
        """The first armed fault matching this request, consuming one of its uses."""
        with self._lock:
            for fault in self._faults:
                if fault.remaining > 0 and (fault.method is None or fault.method == method) \
                        and fault.regex.search(path):
                    fault.remaining -= 1
                    if fault.remaining == 0:
                        self._faults.remove(fault)
                    return fault
        return None

    def pending(self):
        with self._lock:
            return sum(f.remaining for f in self._faults)
