#!/usr/bin/python3
"""Writes the device_keys seeds, signed by an independent implementation (signedjson)."""
import json
import os

import nacl.signing
from signedjson.key import encode_verify_key_base64
from signedjson.sign import sign_json

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "device_keys")
# A fixed seed: the files come out the same on every run.
key = nacl.signing.SigningKey(bytes(range(32)))
key.alg, key.version = "ed25519", "JLAFKJWSCS"
ed = encode_verify_key_base64(key.verify_key)

device = {
    "user_id": "@alice:example.org",
    "device_id": "JLAFKJWSCS",
    "algorithms": ["m.olm.v1.curve25519-aes-sha2", "m.megolm.v1.aes-sha2"],
    "keys": {"curve25519:JLAFKJWSCS": "3C5BFWi2Y8MaVvjM8M22DBmh24PmgR0nPvJOIArzgyI", "ed25519:JLAFKJWSCS": ed},
    "unsigned": {"device_display_name": "Alice’s laptop"},
}
samples = {
    "device.json": sign_json(dict(device), "@alice:example.org", key),
    "device-unicode.json": sign_json(dict(device, extra={"名前": "é😀", "ctl": "\u0001\t", "n": [1, -2, 0, True, None]}),
                                     "@alice:example.org", key),
    "one-time-key.json": {"key": "zKbLg+NrIjpnagy+pIY6uPL4ZwEG2v+8F9lmgsnlZzs", "fallback": True},
}
samples["one-time-key.json"] = sign_json(samples["one-time-key.json"], "@alice:example.org", key)
for name, obj in samples.items():
    with open(os.path.join(here, name), "w", encoding="utf-8") as f:
        json.dump(obj, f, ensure_ascii=False, separators=(",", ":"))
