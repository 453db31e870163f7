#!/usr/bin/env python3
"""Writes golden.txt: reference vectors of the stored field forms.

An independent model of the record codec: MD5 from hashlib, AES-256-CBC and
RC4 written out here, zstd frames from the `zstd` command line tool. Nothing
here calls the code under test. Run it from anywhere:

    python3 tests/codec/make_golden.py > tests/codec/golden.txt

Each output line is a record: a kind, then tab-separated fields; byte
strings are written as lower-case hex ("-" for the empty string).
"""

import base64
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

# Deployment settings the fixtures are made for (the build defaults).
ENVELOPE_SALT = b"Pd]7+Rx:Nw&5@Zk)Yu>2Gs!Hq9;Jc%Bm8"
ENVELOPE_RC4_KEY = b"Wq%3=Lm^r}Tb;o<Ev$"
FIELD_SALT = b"Pd]7+Rx:Nw"
WRAP_PASSWORD = b"+[h#G&aEracRNE7HM*@!(Ah<0O.p#8sT=iatyOzp/:&D"

# ---------------------------------------------------------------- AES-256 --


def _xtime(a):
    a <<= 1
    return (a ^ 0x11B) if a & 0x100 else a


def _gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = _xtime(a)
        b >>= 1
    return r


def _make_sbox():
    sbox = [0] * 256
    for x in range(256):
        inv = 0
        if x:
            for y in range(1, 256):
                if _gmul(x, y) == 1:
                    inv = y
                    break
        s = inv
        r = inv
        for _ in range(4):
            r = ((r << 1) | (r >> 7)) & 0xFF
            s ^= r
        sbox[x] = s ^ 0x63
    return sbox


SBOX = _make_sbox()
INV_SBOX = [0] * 256
for _i, _v in enumerate(SBOX):
    INV_SBOX[_v] = _i


def _expand_key(key):
    assert len(key) == 32
    nk, nr = 8, 14
    words = [list(key[4 * i:4 * i + 4]) for i in range(nk)]
    rcon = 1
    for i in range(nk, 4 * (nr + 1)):
        t = list(words[i - 1])
        if i % nk == 0:
            t = t[1:] + t[:1]
            t = [SBOX[b] for b in t]
            t[0] ^= rcon
            rcon = _xtime(rcon) & 0xFF
        elif i % nk == 4:
            t = [SBOX[b] for b in t]
        words.append([words[i - nk][j] ^ t[j] for j in range(4)])
    return [sum(words[4 * r:4 * r + 4], []) for r in range(nr + 1)]


def _add(state, rk):
    return [s ^ k for s, k in zip(state, rk)]


def _shift_rows(s):
    return [s[(i + 4 * (i % 4)) % 16] for i in range(16)]


def _inv_shift_rows(s):
    return [s[(i - 4 * (i % 4)) % 16] for i in range(16)]


def _mix(s, m):
    out = []
    for c in range(4):
        col = s[4 * c:4 * c + 4]
        for r in range(4):
            v = 0
            for k in range(4):
                v ^= _gmul(m[r][k], col[k])
            out.append(v)
    return out


MIX = [[2, 3, 1, 1], [1, 2, 3, 1], [1, 1, 2, 3], [3, 1, 1, 2]]
INV_MIX = [[14, 11, 13, 9], [9, 14, 11, 13], [13, 9, 14, 11], [11, 13, 9, 14]]


def aes_encrypt_block(rks, block):
    s = _add(list(block), rks[0])
    for r in range(1, 14):
        s = _mix(_shift_rows([SBOX[b] for b in s]), MIX)
        s = _add(s, rks[r])
    s = _add(_shift_rows([SBOX[b] for b in s]), rks[14])
    return bytes(s)


def aes_decrypt_block(rks, block):
    s = _add(list(block), rks[14])
    for r in range(13, 0, -1):
        s = [INV_SBOX[b] for b in _inv_shift_rows(s)]
        s = _mix(_add(s, rks[r]), INV_MIX)
    s = [INV_SBOX[b] for b in _inv_shift_rows(s)]
    return bytes(_add(s, rks[0]))


def cbc_encrypt(key, iv, data):
    rks = _expand_key(key)
    out, prev = b"", iv
    for i in range(0, len(data), 16):
        prev = aes_encrypt_block(rks, bytes(a ^ b for a, b in zip(data[i:i + 16], prev)))
        out += prev
    return out


def cbc_decrypt(key, iv, data):
    rks = _expand_key(key)
    out, prev = b"", iv
    for i in range(0, len(data), 16):
        block = data[i:i + 16]
        out += bytes(a ^ b for a, b in zip(aes_decrypt_block(rks, block), prev))
        prev = block
    return out


def _self_check_aes():
    # FIPS-197 appendix C.3.
    key = bytes(range(32))
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    cipher = aes_encrypt_block(_expand_key(key), plain)
    assert cipher.hex() == "8ea2b7ca516745bfeafc49904b496089", cipher.hex()
    assert aes_decrypt_block(_expand_key(key), cipher) == plain


# -------------------------------------------------------------------- RC4 --


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def _self_check_rc4():
    # The classic "Key" / "Plaintext" vector.
    assert rc4(b"Key", b"Plaintext").hex() == "bbf316e8d940af0ad3"


# ------------------------------------------------------------- text forms --


def b64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def hexup(data):
    return data.hex().upper()


def md5(data):
    return hashlib.md5(data).digest()


# --------------------------------------------------------------- envelope --


def salt_piece(envelope_type):
    t = envelope_type & 0xFFFFFFFF
    starts = {0: 0, 1: 9, 2: 17, 3: 25, 4: 21}
    if t in starts:
        return ENVELOPE_SALT[starts[t]:starts[t] + 8]
    return ENVELOPE_SALT


def envelope_key(password, envelope_type):
    piece = salt_piece(envelope_type)
    iv = md5(piece)
    k = md5(password + piece)
    key = bytes(a ^ b for a, b in zip(k, rc4(ENVELOPE_RC4_KEY, bytes(16)))) + k
    return key, iv


def seal(plain, password, envelope_type):
    if not password:
        return plain
    key, iv = envelope_key(password, envelope_type)
    padded = plain + bytes(-len(plain) % 16)
    out = cbc_encrypt(key, iv, padded)
    if len(padded) > len(plain):
        out += struct.pack("<i", len(plain))
    return out


def open_envelope(sealed, password, envelope_type):
    key, iv = envelope_key(password, envelope_type)
    blocks = len(sealed) if len(sealed) % 16 == 0 else len(sealed) - 4
    plain = cbc_decrypt(key, iv, sealed[:blocks])
    n = len(sealed) if len(sealed) % 16 == 0 else struct.unpack("<i", sealed[-4:])[0]
    return plain[:n]


# ----------------------------------------------------------- field forms --


def field_key_byte(key):
    return md5(key + FIELD_SALT)[6]


def field_cipher(text, key):
    k = field_key_byte(key)
    return hexup(bytes(b ^ k for b in text))


def zstd_frame(data):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "in")
        with open(path, "wb") as f:
            f.write(data)
        frame = subprocess.run(["zstd", "-q", "-1", "--no-check", "-c", path],
                               check=True, stdout=subprocess.PIPE).stdout
    # The frame must state its content size (frame header descriptor).
    assert frame[:4] == b"\x28\xb5\x2f\xfd"
    return frame


def content_form(text, key, compress):
    data = text + b"\0"
    if compress:
        data = zstd_frame(data)
    return b64url(seal(data, key, 1))


def utf8_prefix(text, budget):
    pos = 0
    while pos < len(text):
        c = text[pos]
        length = 1
        if c >= 0x80:
            length = 2
            bit = 5
            while bit >= 0 and c & (1 << bit):
                length += 1
                bit -= 1
        if pos + length > budget:
            break
        pos += length
    return text[:pos]


def trim_and_clip(text, limit):
    text = text.strip(b" ")
    if len(text) <= limit:
        return text
    cut = text.rfind(b"/", 0, limit + 1)
    return text[:cut] if cut >= 0 else text[:limit]


def url_host(url):
    host = trim_and_clip(url, 255)
    colon = host.find(b":")
    if colon >= 0:
        host = host[colon + 3:]
    slash = host.find(b"/")
    return host[:slash] if slash >= 0 else host


def title_search_key(text, key):
    text = trim_and_clip(text, 128)
    prefix = utf8_prefix(text, 5).replace(b"'", b"")
    lower = bytes(b + 32 if 0x41 <= b <= 0x5A else b for b in text)
    return prefix + (field_cipher(lower, key).encode() if lower else b"")


def record_md5(a, b, c):
    parts = "".join(b64url(md5(t + tag)) for t, tag in ((a, b"0"), (b, b"2"), (c, b"3")))
    return b64url(md5(parts.encode()))


# ------------------------------------------------------------------ output --


def h(data):
    return data.hex() if data else "-"


def main():
    _self_check_aes()
    _self_check_rc4()
    out = sys.stdout
    session_raw = bytes((7 * i + 3) & 0xFF for i in range(32))
    session_key = b64url(session_raw).encode()

    # Envelopes: every type, lengths around the block size, UTF-8 password.
    passwords = [b"correct horse", "пароль-密码".encode()]
    for envelope_type in (0, 1, 2, 3, 4, 5, 100, -1):
        for length in (1, 15, 16, 17, 32, 33):
            for password in passwords:
                plain = bytes((i * 31 + length + envelope_type) & 0xFF for i in range(length))
                sealed = seal(plain, password, envelope_type)
                assert open_envelope(sealed, password, envelope_type) == plain
                out.write(f"envelope\t{envelope_type}\t{h(password)}\t{h(plain)}\t{h(sealed)}\n")

    # Content forms, with and without compression.
    notes = [b"abc", b"x", "# Notiz\n\nÜber den Fluss, 渡河.\n".encode(),
             b"line\n" * 300, bytes(range(1, 256))]
    for text in notes:
        for compress in (0, 1):
            for key in (session_key, "锁 password".encode()):
                form = content_form(text, key, compress)
                out.write(f"content\t{compress}\t{h(key)}\t{h(text)}\t{form}\n")

    # Field cipher.
    fields = [b"a", b"abc", "标题 Title".encode(), b"https://example.org/a?b=c",
              bytes(range(1, 128)), b"z" * 999]
    for key in (session_key, b"", b"another key"):
        out.write(f"fieldkey\t{h(key)}\t{field_key_byte(key)}\n")
        for text in fields:
            out.write(f"field\t{h(key)}\t{h(text)}\t{field_cipher(text, key)}\n")

    # Search keys.
    titles = [b"Hello World", b"hello world", b"It's", b"O'Neil", b"''''''abc",
              "标题标题".encode(), "ab标".encode(), b"  Mixed Case  ",
              b"A" * 200, b"B" * 100 + b"/" + b"C" * 99, b"   ", b"x",
              "Ärger über Öl".encode()]
    for text in titles:
        out.write(f"titlekey\t{h(session_key)}\t{h(text)}\t{h(title_search_key(text, session_key))}\n")
    urls = [b"https://www.Example.com/path?q=1", b"xyz://Host:8080/p", b"  def/ghi  ",
            b"abc:1234/x", b"abc://", b"localhost:", b"a:b", b"", b"ftp://" + b"h" * 300,
            "https://例子.测试/路径".encode()]
    for url in urls:
        out.write(f"urlkey\t{h(session_key)}\t{h(url)}\t{h(title_search_key(url_host(url), session_key))}\n")

    # Record digests.
    triples = [(b"", b"", b""), (b"body", b"login", b"secret"), (b"login", b"body", b"secret"),
               ("笔记".encode(), b"", b"device")]
    for a, b, c in triples:
        out.write(f"md5\t{h(a)}\t{h(b)}\t{h(c)}\t{record_md5(a, b, c)}\n")

    # Record ids.
    for hexid in ("00112233445566778899AABBCCDDEEFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"):
        out.write(f"recordid\t{hexid}\t{b64url(bytes.fromhex(hexid))}\n")

    # Password masks made from fixed random bytes.
    for password, r in ((b"hunter2", bytes(range(8))), ("密码".encode(), b"\xff" * 8)):
        mask = b64url(seal(r + r, password, 0))
        assert len(mask) == 22
        out.write(f"mask\t{h(password)}\t{mask}\n")

    # Session keys wrapped under the wrap password.
    for raw in (session_raw, bytes(32), bytes(range(200, 232))):
        stored = b64url(seal(raw, WRAP_PASSWORD, 0))
        assert len(stored) == 43
        out.write(f"wrap\t{stored}\t{b64url(raw)}\n")


if __name__ == "__main__":
    main()
