#!/usr/bin/python3
"""Known-answer vectors for the page's end-to-end encryption, from an independent implementation.

Uses Debian's python3-nacl (libsodium bindings) and hashlib.blake2b only; nothing here comes
from the page's code. Two modes:

  e2ee_vectors.py generate        writes deterministic vectors (JSON) to stdout; the page's tests
                                  open them (web/src/lib/e2ee/fixtures/python-vectors.json, kept
                                  in Prettier's layout: run `npx prettier --write` on it after)
  e2ee_vectors.py check FILE      checks vectors the page sealed (web/scripts/e2ee-seal-vectors.ts)
                                  and prints one pass or fail line; exit status 1 on a mismatch

Run it with the system interpreter /usr/bin/python3, which has nacl.
"""

import base64
import hashlib
import json
import re
import sys

from nacl import bindings as nb

MESSAGE_AD_PREFIX = "kelo:e2ee:v1|"
FILE_AD = b"kelo:file:v1"
SAFETY_PREFIX = "kelo:safety:v1|"
B64URL = re.compile(r"^[A-Za-z0-9_-]*$")


def b64(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


def unb64(text: str) -> bytes:
    if not B64URL.match(text):
        raise ValueError("not unpadded base64url: %r" % text[:16])
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def derive(label: str, size: int) -> bytes:
    return hashlib.blake2b(label.encode("utf-8"), digest_size=size).digest()


def keypair(seed_label: str):
    pk, sk = nb.crypto_kx_seed_keypair(derive(seed_label, 32))
    return {"publicKey": b64(pk), "secretKey": b64(sk), "pk": pk, "sk": sk}


def session_keys(own, peer_pk_text: str):
    """(transmit, receive): the smaller public key as text takes the client role."""
    own_text = own["publicKey"]
    peer_pk = unb64(peer_pk_text)
    if own_text == peer_pk_text:
        _rx, tx = nb.crypto_kx_client_session_keys(own["pk"], own["sk"], own["pk"])
        return tx, tx
    if own_text < peer_pk_text:
        rx, tx = nb.crypto_kx_client_session_keys(own["pk"], own["sk"], peer_pk)
    else:
        rx, tx = nb.crypto_kx_server_session_keys(own["pk"], own["sk"], peer_pk)
    return tx, rx


def message_ad(chat_id, client_msg_id, sender_key_id, recipient_key_id) -> str:
    return MESSAGE_AD_PREFIX + "|".join([chat_id, client_msg_id, sender_key_id, recipient_key_id])


def payload_bytes(payload) -> bytes:
    return json.dumps(payload, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def safety_canonical(sides, order):
    """`order` is the side order the page's locale-aware sort gives; keys sort by code point."""
    by_user = {side["userId"]: side for side in sides}
    parts = []
    for user_id in order:
        keys = sorted(by_user[user_id]["publicKeys"])
        parts.append(user_id + ":" + ",".join(keys))
    return "|".join(parts)


def safety_digits(canonical: str) -> str:
    digest = hashlib.blake2b((SAFETY_PREFIX + canonical).encode("utf-8"), digest_size=30).digest()
    groups = []
    for i in range(6):
        chunk = digest[i * 5 : i * 5 + 5]
        groups.append("%05d" % (int.from_bytes(chunk[1:5], "big") % 100000))
    return " ".join(groups)


def key_class_disagrees(a: str, b: str) -> bool:
    """True when text order and byte order of two base64url keys differ."""
    return (a < b) != (unb64(a) < unb64(b))


def generate():
    # Two devices whose key order as text differs from their order as bytes, so a comparison
    # of raw bytes picks the wrong roles.
    first = keypair("kelo-vectors/device-1")
    second = None
    for n in range(2, 5000):
        candidate = keypair("kelo-vectors/device-%d" % n)
        if key_class_disagrees(first["publicKey"], candidate["publicKey"]):
            second = candidate
            break
    assert second is not None
    low, high = sorted([first, second], key=lambda k: k["publicKey"])
    devices = {
        "low": {"keyId": "0191f3a2-7c1e-7a10-8b2c-00000000a001", "userId": "0191f3a2-7c1e-7a10-8b2c-0000000000a1", **low},
        "high": {"keyId": "0191f3a2-7c1e-7a10-8b2c-00000000b001", "userId": "0191f3a2-7c1e-7a10-8b2c-0000000000b1", **high},
    }
    chat_id = "0191f3a2-7c1e-7a10-8b2c-00000000c001"
    payloads = [
        {"v": 1, "text": "Привет! 👋 café"},
        {
            "v": 1,
            "text": "with a file",
            "files": [
                {
                    "attachmentId": "0191f3a2-7c1e-7a10-8b2c-0000000f0001",
                    "name": "отчёт.pdf",
                    "mime": "application/pdf",
                    "size": 1234,
                    "key": b64(derive("kelo-vectors/file-key", 32)),
                    "nonce": b64(derive("kelo-vectors/file-nonce", 24)),
                    "kind": "file",
                }
            ],
        },
        {"v": 1, "files": []},
    ]
    envelopes = []
    routes = [("low", "high"), ("high", "low"), ("low", "low"), ("high", "high")]
    for index, (sender_name, recipient_name) in enumerate(routes):
        sender, recipient = devices[sender_name], devices[recipient_name]
        client_msg_id = "0191f3a2-7c1e-7a10-8b2c-%012d" % (index + 1)
        payload = payloads[index % len(payloads)]
        plaintext = payload_bytes(payload)
        ad = message_ad(chat_id, client_msg_id, sender["keyId"], recipient["keyId"])
        tx, _rx = session_keys(sender, recipient["publicKey"])
        nonce = derive("kelo-vectors/nonce-%d" % index, 24)
        ciphertext = nb.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, ad.encode("utf-8"), nonce, tx)
        envelopes.append(
            {
                "sender": sender_name,
                "recipient": recipient_name,
                "chatId": chat_id,
                "clientMsgId": client_msg_id,
                "additionalData": ad,
                "payload": payload,
                "plaintext": b64(plaintext),
                "envelope": {
                    "senderDeviceId": sender["keyId"],
                    "recipientDeviceId": recipient["keyId"],
                    "ciphertext": b64(ciphertext),
                    "nonce": b64(nonce),
                },
            }
        )
    file_key = derive("kelo-vectors/file-key", 32)
    file_nonce = derive("kelo-vectors/file-nonce", 24)
    file_plain = bytes(range(256)) * 5 + "конец".encode("utf-8")
    files = [
        {
            "plain": b64(file_plain),
            "key": b64(file_key),
            "nonce": b64(file_nonce),
            "encrypted": b64(nb.crypto_aead_xchacha20poly1305_ietf_encrypt(file_plain, FILE_AD, file_nonce, file_key)),
        }
    ]
    ids = {"a": "0191f3a2-7c1e-7a10-8b2c-0000000000a1", "b": "0191f3a2-7c1e-7a10-8b2c-0000000000b1"}
    # Keys whose code-point order differs from a locale-aware one ('-' < digits < upper < '_' < lower).
    odd_keys = ["a" + "A" * 42, "_" + "A" * 42, "Z" + "A" * 42, "-" + "A" * 42, "0" + "A" * 42]
    safety = [
        {
            "name": "two users with one device each",
            "sides": [
                {"userId": ids["b"], "publicKeys": [high["publicKey"]]},
                {"userId": ids["a"], "publicKeys": [low["publicKey"]]},
            ],
            "order": [ids["a"], ids["b"]],
        },
        {
            "name": "keys sorted by code point",
            "sides": [
                {"userId": ids["a"], "publicKeys": odd_keys},
                {"userId": ids["b"], "publicKeys": list(reversed(odd_keys))[:2]},
            ],
            "order": [ids["a"], ids["b"]],
        },
        {
            # A locale-aware sort puts "user-a" before "user-B"; a code-point sort would not.
            "name": "user ids in mixed case",
            "sides": [
                {"userId": "user-B", "publicKeys": [low["publicKey"]]},
                {"userId": "user-a", "publicKeys": [high["publicKey"]]},
            ],
            "order": ["user-a", "user-B"],
        },
    ]
    for case in safety:
        case["canonical"] = safety_canonical(case["sides"], case["order"])
        case["digits"] = safety_digits(case["canonical"])
        del case["order"]
    vectors = {
        "generator": "python3-nacl %s with hashlib.blake2b" % getattr(__import__("nacl"), "__version__", "?"),
        "devices": {name: {k: v for k, v in d.items() if k not in ("pk", "sk")} for name, d in devices.items()},
        "envelopes": envelopes,
        "files": files,
        "safety": safety,
    }
    json.dump(vectors, sys.stdout, ensure_ascii=False, indent=2)
    sys.stdout.write("\n")


def check_envelope_shape(envelope):
    keys = list(envelope.keys())
    if keys != ["senderDeviceId", "recipientDeviceId", "ciphertext", "nonce"]:
        raise AssertionError("envelope key order %s" % keys)
    for name in ("ciphertext", "nonce"):
        if "=" in envelope[name] or not B64URL.match(envelope[name]):
            raise AssertionError("%s is not unpadded base64url" % name)
    if len(unb64(envelope["nonce"])) != 24:
        raise AssertionError("nonce is not 24 bytes")


def check(path):
    with open(path, encoding="utf-8") as source:
        vectors = json.load(source)
    failures = []
    checked = 0
    devices = {}
    for name, device in vectors["devices"].items():
        sk = unb64(device["secretKey"])
        pk = nb.crypto_scalarmult_base(sk)
        if b64(pk) != device["publicKey"]:
            failures.append("device %s: public key does not belong to its secret key" % name)
        devices[device["keyId"]] = {**device, "pk": pk, "sk": sk}
    for message in vectors["messages"]:
        for envelope in message["envelopes"]:
            checked += 1
            label = "message %s to %s" % (message["clientMsgId"], envelope["recipientDeviceId"])
            try:
                check_envelope_shape(envelope)
                sender = devices[envelope["senderDeviceId"]]
                recipient = devices[envelope["recipientDeviceId"]]
                ad = message_ad(message["chatId"], message["clientMsgId"], sender["keyId"], recipient["keyId"])
                _tx, rx = session_keys(recipient, sender["publicKey"])
                plain = nb.crypto_aead_xchacha20poly1305_ietf_decrypt(
                    unb64(envelope["ciphertext"]), ad.encode("utf-8"), unb64(envelope["nonce"]), rx
                )
                parsed = json.loads(plain.decode("utf-8"))
                order = [key for key in ("v", "text", "files") if key in parsed]
                if list(parsed.keys()) != order:
                    failures.append("%s: payload key order %s" % (label, list(parsed.keys())))
                if plain != payload_bytes(parsed):
                    failures.append("%s: payload is not compact JSON in UTF-8" % label)
                if parsed != message["payload"]:
                    failures.append("%s: payload differs from the one sealed" % label)
            except Exception as failure:  # noqa: BLE001 - every failure is one line of the report
                failures.append("%s: %s" % (label, failure))
    for index, item in enumerate(vectors["files"]):
        checked += 1
        try:
            plain = nb.crypto_aead_xchacha20poly1305_ietf_decrypt(
                unb64(item["encrypted"]), FILE_AD, unb64(item["nonce"]), unb64(item["key"])
            )
            if plain != unb64(item["plain"]):
                failures.append("file %d: bytes differ" % index)
        except Exception as failure:  # noqa: BLE001
            failures.append("file %d: %s" % (index, failure))
    for case in vectors["safety"]:
        checked += 1
        # The page sorts sides locale-aware; for lowercase UUIDs that is code-point order.
        order = case.get("order") or sorted(side["userId"] for side in case["sides"])
        expected = safety_digits(safety_canonical(case["sides"], order))
        if expected != case["digits"]:
            failures.append("safety number %r: %s, expected %s" % (case["name"], case["digits"], expected))
    if failures:
        for line in failures:
            print("  " + line)
        print("e2ee interop: FAIL (%d of %d vectors)" % (len(failures), checked))
        return 1
    print("e2ee interop: pass (%d vectors checked with python3-nacl)" % checked)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "generate":
        generate()
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2]))
    else:
        print(__doc__)
        sys.exit(2)
