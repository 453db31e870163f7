#!/usr/bin/env python3
"""Loopback HTTPS service for the tests of the HTTPS client and the account,
device and update tasks.

Usage: loopback_https.py DIR

Makes a fresh test CA and a server certificate for 127.0.0.1 and localhost
in DIR (so nothing in the repository can expire), and a second CA that the
client does not trust with a certificate of its own. Three listeners on
127.0.0.1 serve: the trusted one, one with the untrusted CA's certificate and
one with a certificate of the trusted CA for another host name; their ports
are printed as "PORTS <trusted> <untrusted> <other name>".

Answers are scripted by DIR/routes.json, read anew for every request:
  {"routes": [{"method": "POST", "path": "/api/a/auth/login",
               "status": 202, "reason": "Accepted",
               "headers": ["authorization: abc"],
               "body": "text" | "body_b64": "..." | "body_file": "/path"
                       | "body_fill": {"byte": 120, "count": 100000},
               "delay_ms": 0,
               "stall_after": 10, "stall_ms": 3000,
               "close": false}]}
The first route whose method and path (with its query) match answers; no
match gives 404. Every request is recorded as one JSON line in
DIR/requests.jsonl before it is answered: listener, method, path, version,
the raw header lines and the body bytes (base64).

The service ends when its standard input closes.
"""
import base64
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

DIR = None
LOCK = threading.Lock()


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def make_ca(name, cn):
    cfg = os.path.join(DIR, name + "-ca.cnf")
    write(cfg, "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n"
               "[dn]\nCN=%s\n"
               "[ext]\nbasicConstraints=critical,CA:TRUE\n"
               "keyUsage=critical,keyCertSign,cRLSign\n"
               "subjectKeyIdentifier=hash\n" % cn)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", os.path.join(DIR, name + "-ca.key"),
        "-out", os.path.join(DIR, name + "-ca.pem"), "-days", "2", "-config", cfg)


def make_server(name, ca, names="IP:127.0.0.1,DNS:localhost"):
    cfg = os.path.join(DIR, name + "-server.cnf")
    write(cfg, "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=127.0.0.1\n")
    ext = os.path.join(DIR, name + "-server.ext")
    write(ext, "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % names)
    key = os.path.join(DIR, name + "-server.key")
    csr = os.path.join(DIR, name + "-server.csr")
    pem = os.path.join(DIR, name + "-server.pem")
    run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", key, "-out", csr, "-config", cfg)
    run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(DIR, ca + "-ca.pem"),
        "-CAkey", os.path.join(DIR, ca + "-ca.key"), "-set_serial",
        str(int.from_bytes(os.urandom(8), "big")), "-days", "2", "-extfile", ext, "-out", pem)
    return pem, key


def load_routes():
    try:
        with open(os.path.join(DIR, "routes.json"), "rb") as f:
            return json.loads(f.read().decode("utf-8")).get("routes", [])
    except (OSError, ValueError):
        return []


def record(entry):
    line = json.dumps(entry) + "\n"
    with LOCK:
        with open(os.path.join(DIR, "requests.jsonl"), "a") as f:
            f.write(line)
            f.flush()


def route_body(route):
    if "body_b64" in route:
        return base64.b64decode(route["body_b64"])
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    if "body_fill" in route:
        fill = route["body_fill"]
        return bytes([fill.get("byte", 120)]) * int(fill["count"])
    return route.get("body", "").encode("utf-8")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(20)
        try:
            conn = self.server.context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.serve(conn)
        except (ssl.SSLError, OSError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve(self, conn):
        f = conn.makefile("rb")
        request_line = f.readline(65537)
        if not request_line:
            return
        parts = request_line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3:
            return
        method, path, version = parts
        header_lines = []
        length = 0
        while True:
            line = f.readline(65537)
            if not line or line in (b"\r\n", b"\n"):
                break
            text = line.decode("latin-1").rstrip("\r\n")
            header_lines.append(text)
            name, _, value = text.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        body = f.read(length) if length > 0 else b""
        record({"listener": self.server.name, "method": method, "path": path,
                "version": version, "header_lines": header_lines,
                "body_b64": base64.b64encode(body).decode("ascii")})

        route = None
        for r in load_routes():
            if r.get("method", "GET") == method and r.get("path") == path:
                route = r
                break
        if route is None:
            route = {"status": 404, "reason": "Not Found", "body": "no route"}
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000.0)
        if route.get("close"):
            return
        status = int(route.get("status", 200))
        reason = route.get("reason", "OK" if status == 200 else "Status")
        payload = route_body(route)
        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        for h in route.get("headers", []):
            head += h + "\r\n"
        if status not in (204, 304):
            head += "Content-Length: %d\r\n" % len(payload)
        head += "Connection: close\r\n\r\n"
        data = head.encode("latin-1") + (payload if status not in (204, 304) else b"")
        if "stall_after" in route:
            cut = len(head) + int(route["stall_after"])
            conn.sendall(data[:cut])
            time.sleep(route.get("stall_ms", 3000) / 1000.0)
            conn.sendall(data[cut:])
        else:
            conn.sendall(data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, pem, key):
        super().__init__(("127.0.0.1", 0), Handler)
        self.name = name
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(pem, key)


def main():
    global DIR
    DIR = os.path.abspath(sys.argv[1])
    os.makedirs(DIR, exist_ok=True)
    make_ca("trusted", "Loopback Test CA")
    make_ca("rogue", "Untrusted Test CA")
    trusted = Server("trusted", *make_server("trusted", "trusted"))
    rogue = Server("rogue", *make_server("rogue", "rogue"))
    mismatch = Server("mismatch", *make_server("mismatch", "trusted", "DNS:elsewhere.invalid"))
    for s in (trusted, rogue, mismatch):
        threading.Thread(target=s.serve_forever, daemon=True).start()
    sys.stdout.write("PORTS %d %d %d\n" % (trusted.server_address[1], rogue.server_address[1],
                                           mismatch.server_address[1]))
    sys.stdout.flush()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
