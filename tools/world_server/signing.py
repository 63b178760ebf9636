"""Ed25519 signing of the content index with the development key kept beside this module."""

import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

DEV_KEY_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "DEVELOPMENT_ONLY_content_signing_key.txt")
SIGNATURE_BYTES = 64


def load_signing_key(path: str = DEV_KEY_PATH) -> Ed25519PrivateKey:
    """Reads a key file: '#' comment lines, then the 32-byte seed as 64 hex digits."""
    with open(path, "r", encoding="ascii") as key_file:
        lines = [line.strip() for line in key_file if line.strip() and not line.startswith("#")]
    if len(lines) != 1 or len(lines[0]) != 64:
        raise ValueError(f"{path}: expected one line of 64 hex digits")
    return Ed25519PrivateKey.from_private_bytes(bytes.fromhex(lines[0]))


def public_key_hex(key: Ed25519PrivateKey) -> str:
    raw = key.public_key().public_bytes(serialization.Encoding.Raw,
                                        serialization.PublicFormat.Raw)
    return raw.hex()


def sign(key: Ed25519PrivateKey, message: bytes) -> bytes:
    signature = key.sign(message)
    assert len(signature) == SIGNATURE_BYTES
    return signature
