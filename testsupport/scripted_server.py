#!/usr/bin/env python3
"""A scripted HTTP/1.1 test server for what real servers won't do on demand.

Started by testsupport::ScriptedServer (C++), which writes the routes file and reads the records.

  scripted_server.py --routes FILE --record FILE --ready FILE

Listens on an ephemeral port of 127.0.0.1 and writes that port to the ready file once it accepts
connections. For every request it reads the request head (at most 1 MiB) and, unless the route
says otherwise, the body (Content-Length or chunked), appends a record of it to the record file,
then runs the matching route. The routes file is read again for every request, so a test may
change the routes while the server runs.

Routes file (JSON, every text hex-encoded so that any byte can pass):
  {"routes": [{"path": hex, "method": hex, "read_body": bool,
               "auth": {"scheme": "basic"|"digest", "user": hex, "password": hex, "realm": hex},
               "steps": [{"op": "send", "data": hex},
                         {"op": "repeat", "data": hex, "count": n},
                         {"op": "pattern", "offset": n, "count": n},
                         {"op": "sleep", "ms": n},
                         {"op": "close"},
                         {"op": "reset"},
                         {"op": "entity", "size": n, "headers": [hex, ...]}]}]}
A route matches when its path equals the request path without query (or is "*") and its method
is empty or equal. Without a match the answer is 404. With "auth", a request without valid
credentials is answered 401 with a challenge (Basic, or Digest MD5 with qop=auth). After the
steps the connection stays open for the next request unless a step closed it or the client asked
for "Connection: close".

"send", "pattern" and "entity" may also carry "piece": n and "pause_ms": n: the bytes then go out
in writes of n bytes with that pause between them, as a slow server or link hands them over.

"entity" answers like a real server holding a resource of "size" bytes of the test pattern: 200
with the whole of it; for "Range: bytes=A-", "bytes=A-B" or "bytes=-N" a 206 with Content-Range;
416 with "Content-Range: bytes */size" when the range starts at or past the end. A range that
does not parse, or several ranges, is ignored (200). An "If-Range" that is neither the ETag nor
the Last-Modified value among "headers" (compared exactly) also gives the 200. The "headers"
lines ("Name: value") go into every answer; HEAD gets the head only.

Record file, one request after another (names and values hex-encoded):
  REQUEST <connection number> <method> <target> <version>
  HEADER <name> <value>
  BODY <bytes>
  END
"""

import argparse
import binascii
import hashlib
import json
import os
import secrets
import socket
import socketserver
import struct
import threading
import time

MAX_HEAD = 1 << 20
MAX_RECORDED_BODY = 16 << 20


def unhex(text):
    return binascii.unhexlify(text) if text else b""


def hexed(data):
    return binascii.hexlify(data).decode("ascii")


PATTERN_CYCLE = bytes(range(251))
BLOCK = 65536


def pattern(offset, count):
    """count bytes of the test pattern starting at offset: byte i is i % 251."""
    start = offset % 251
    return (PATTERN_CYCLE * ((start + count) // 251 + 1))[start:start + count]


def pattern_blocks(offset, count):
    while count > 0:
        size = min(count, BLOCK)
        yield pattern(offset, size)
        offset += size
        count -= size


def send_paced(sock, blocks, step):
    """Sends the blocks' bytes, in writes of step["piece"] bytes step["pause_ms"] apart if set."""
    piece = step.get("piece", 0)
    if not piece:
        for block in blocks:
            sock.sendall(block)
        return
    pause = step.get("pause_ms", 0) / 1000.0
    pending = b""
    sent_any = False

    def send(data):
        nonlocal sent_any
        if sent_any:
            time.sleep(pause)
        sock.sendall(data)
        sent_any = True

    for block in blocks:
        data = memoryview(pending + block)
        whole = len(data) - len(data) % piece
        for start in range(0, whole, piece):
            send(data[start:start + piece])
        pending = bytes(data[whole:])
    if pending:
        send(pending)


def parse_range(value, size):
    """(first, last) of a single byte range, "unsatisfiable", or None when it is to be ignored."""
    if value is None:
        return None
    unit, _, ranges = value.partition("=")
    if unit.strip().lower() != "bytes" or "," in ranges:
        return None
    first_text, dash, last_text = ranges.strip().partition("-")
    first_text, last_text = first_text.strip(), last_text.strip()
    if not dash or not (first_text or last_text):
        return None
    if not all(text.isdigit() for text in (first_text, last_text) if text):
        return None
    if not first_text:  # the last N bytes
        suffix = int(last_text)
        if suffix == 0 or size == 0:
            return "unsatisfiable"
        return (max(size - suffix, 0), size - 1)
    first = int(first_text)
    if last_text and int(last_text) < first:
        return None
    if first >= size:
        return "unsatisfiable"
    return (first, min(int(last_text), size - 1) if last_text else size - 1)


def serve_entity(sock, step, method, headers):
    size = step["size"]
    lines = [unhex(h).decode("latin-1") for h in step.get("headers", [])]
    given = {}
    for line in lines:
        name, _, value = line.partition(":")
        given[name.strip().lower()] = value.strip()
    byte_range = parse_range(headers.get("range"), size)
    if_range = headers.get("if-range")
    if if_range is not None and if_range not in (given.get("etag"), given.get("last-modified")):
        byte_range = None
    if "accept-ranges" not in given:
        lines.append("Accept-Ranges: bytes")
    if byte_range is None:
        status, first, count = "200 OK", 0, size
    elif byte_range == "unsatisfiable":
        status, first, count = "416 Range Not Satisfiable", 0, 0
        lines.append(f"Content-Range: bytes */{size}")
    else:
        first, last = byte_range
        status, count = "206 Partial Content", last - first + 1
        lines.append(f"Content-Range: bytes {first}-{last}/{size}")
    lines.append(f"Content-Length: {count}")
    head = f"HTTP/1.1 {status}\r\n" + "".join(line + "\r\n" for line in lines) + "\r\n"
    sock.sendall(head.encode("latin-1"))
    if method != "HEAD":
        send_paced(sock, pattern_blocks(first, count), step)


class Connection:
    """Buffered reading from a client socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError()
        self.buffer += chunk

    def read_until(self, marker, limit):
        while marker not in self.buffer:
            if len(self.buffer) > limit:
                raise ValueError("head too large")
            self.fill()
        index = self.buffer.index(marker) + len(marker)
        data, self.buffer = self.buffer[:index], self.buffer[index:]
        return data

    def read_exact(self, count):
        while len(self.buffer) < count:
            self.fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data


def read_body(conn, headers):
    length = headers.get("content-length")
    if headers.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            size_line = conn.read_until(b"\r\n", 4096)
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                conn.read_until(b"\r\n", MAX_HEAD)  # trailers end with an empty line
                return body
            body += conn.read_exact(size)
            conn.read_exact(2)
    if length is not None:
        return conn.read_exact(int(length))
    return b""


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def parse_auth_params(text):
    params = {}
    for part in split_params(text):
        if "=" in part:
            key, value = part.split("=", 1)
            params[key.strip().lower()] = value.strip().strip('"')
    return params


def split_params(text):
    parts, current, quoted = [], "", False
    for char in text:
        if char == '"':
            quoted = not quoted
        if char == "," and not quoted:
            parts.append(current)
            current = ""
        else:
            current += char
    parts.append(current)
    return parts


def authorized(auth, method, headers):
    value = headers.get("authorization", "")
    user = unhex(auth["user"]).decode("latin-1")
    password = unhex(auth["password"]).decode("latin-1")
    realm = unhex(auth["realm"]).decode("latin-1")
    if auth["scheme"] == "basic":
        if not value.lower().startswith("basic "):
            return False
        try:
            decoded = binascii.a2b_base64(value[6:].strip()).decode("latin-1")
        except (binascii.Error, ValueError):
            return False
        return decoded == user + ":" + password
    if not value.lower().startswith("digest "):
        return False
    p = parse_auth_params(value[7:])
    if p.get("username") != user or p.get("realm") != realm:
        return False
    ha1 = md5(f"{user}:{realm}:{password}")
    ha2 = md5(f"{method}:{p.get('uri', '')}")
    if "qop" in p:
        expected = md5(f"{ha1}:{p.get('nonce')}:{p.get('nc')}:{p.get('cnonce')}:{p['qop']}:{ha2}")
    else:
        expected = md5(f"{ha1}:{p.get('nonce')}:{ha2}")
    return p.get("response") == expected


def challenge(auth):
    realm = unhex(auth["realm"]).decode("latin-1")
    if auth["scheme"] == "basic":
        header = f'WWW-Authenticate: Basic realm="{realm}"'
    else:
        nonce = secrets.token_hex(16)
        header = (f'WWW-Authenticate: Digest realm="{realm}", qop="auth", '
                  f'nonce="{nonce}", algorithm=MD5')
    body = b"authorization required"
    return (f"HTTP/1.1 401 Unauthorized\r\n{header}\r\nContent-Type: text/plain\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode("latin-1") + body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        with server.lock:
            server.connections += 1
            number = server.connections
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn = Connection(self.request)
        try:
            while self.serve_one(conn, number):
                pass
        except (EOFError, ConnectionError, OSError, ValueError):
            pass

    def serve_one(self, conn, number):
        head = conn.read_until(b"\r\n\r\n", MAX_HEAD).decode("latin-1")
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            return False
        method, target, version = parts
        header_list = []
        headers = {}
        for line in lines[1:]:
            if not line:
                continue
            name, _, value = line.partition(":")
            header_list.append((name.strip(), value.strip()))
            headers[name.strip().lower()] = value.strip()
        route = self.server.find_route(method, target.split("?")[0])
        body = b""
        if route is None or route.get("read_body", True):
            body = read_body(conn, headers)
        self.server.record(number, method, target, version, header_list, body)
        keep = version == "HTTP/1.1" and headers.get("connection", "").lower() != "close"
        if route is None:
            payload = b"no such route"
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: %d\r\n\r\n"
                                 % len(payload) + payload)
            return keep
        auth = route.get("auth")
        if auth and not authorized(auth, method, headers):
            self.request.sendall(challenge(auth))
            return keep
        for step in route.get("steps", []):
            op = step["op"]
            if op == "send":
                send_paced(self.request, [unhex(step["data"])], step)
            elif op == "repeat":
                data = unhex(step["data"])
                for _ in range(step["count"]):
                    self.request.sendall(data)
            elif op == "pattern":
                send_paced(self.request, pattern_blocks(step["offset"], step["count"]), step)
            elif op == "entity":
                serve_entity(self.request, step, method, headers)
            elif op == "sleep":
                time.sleep(step["ms"] / 1000.0)
            elif op == "close":
                self.request.shutdown(socket.SHUT_RDWR)
                return False
            elif op == "reset":
                # Linger 0: the close sends RST instead of an orderly FIN.
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        struct.pack("ii", 1, 0))
                self.request.close()
                return False
        return keep


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes_file, record_file):
        super().__init__(("127.0.0.1", 0), Handler)
        self.routes_file = routes_file
        self.record_file = record_file
        self.lock = threading.Lock()
        self.connections = 0

    def find_route(self, method, path):
        try:
            with open(self.routes_file, "r", encoding="ascii") as f:
                routes = json.load(f).get("routes", [])
        except (OSError, ValueError):
            routes = []
        for route in routes:
            route_path = unhex(route.get("path", "")).decode("latin-1")
            route_method = unhex(route.get("method", "")).decode("latin-1")
            if route_path in ("*", path) and route_method in ("", method):
                return route
        return None

    def record(self, number, method, target, version, headers, body):
        lines = [f"REQUEST {number} {hexed(method.encode('latin-1'))} "
                 f"{hexed(target.encode('latin-1'))} {hexed(version.encode('latin-1'))}"]
        for name, value in headers:
            lines.append(f"HEADER {hexed(name.encode('latin-1'))} "
                         f"{hexed(value.encode('latin-1'))}")
        lines.append(f"BODY {hexed(body[:MAX_RECORDED_BODY])}")
        lines.append("END")
        with self.lock:
            with open(self.record_file, "a", encoding="ascii") as f:
                f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    server = Server(args.routes, args.record)
    port = server.server_address[1]
    temporary = args.ready + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(str(port))
    os.rename(temporary, args.ready)  # appears complete or not at all
    server.serve_forever()


if __name__ == "__main__":
    main()
