"""HTTP(S) receiver for the tests, on 127.0.0.1.

Started by norvo::testing::HttpTestServer. It records every request exactly as it arrived and
answers as the control file says.

Arguments: --dir FOLDER (records and control file), --port-file FILE, optional --cert FILE
--key FILE (serve TLS), --tls-min / --tls-max (e.g. TLSv1_2, TLSv1_3).

Per request N (counted from 1) it writes, before it answers:
  FOLDER/requests/N.raw   the bytes as received: request line, headers, blank line, body as sent
                          (chunked bodies with their chunk framing)
  FOLDER/requests/N.body  the body with any chunk framing removed
The answer comes from FOLDER/response.json when it exists (read per request):
  {"status": 200, "reason": "OK", "body": "text", "delay_ms": 0,
   "headers": ["Name: value", ...], "content_type": "text/plain; charset=utf-8", "trickle_ms": 0}
With "trickle_ms" the answer goes out one byte at a time, that many milliseconds apart (a peer
that keeps a connection alive while hardly moving anything).
FOLDER/routes.json, when it exists, maps a path (the target without its query) to an answer of
the same form that replaces the one above for requests to that path; with "before_body": true
that answer goes out as soon as the request's head is in, without "100 Continue", and the body
that follows is read and dropped (as a web server's redirect rule does).
With "answer_after_bytes": N the answer goes out once N bytes of the request's body are in (0: as
soon as its head is in, without "100 Continue"); the request is recorded with those bytes and
the rest of its body is read and dropped (a partner that answers before it has the whole upload).
FOLDER/refusals.json, when it exists, lists answers for requests whose body holds a text:
  [{"text": "name_C2", "status": 500, "reason": "...", "body": "..."}, ...]
the first whose text the body holds replaces the answer above (a partner that takes some files
and refuses others).
An "Expect: 100-continue" request gets an interim "100 Continue" before its body is read.
While FOLDER/refuse_expect exists, a request that carries an "Expect" header is answered
"417 Expectation Failed" as soon as its head is in (recorded without its body), as a server or
proxy that supports no expectations answers; the others as above. When the file says
"keep-open", the 417 leaves the connection open and the next request is read from it (as
Python's http.server does); otherwise the body is read and dropped and the connection closes.
Every other answer closes the connection.
Each connection's receive buffer is bounded (RECEIVE_BUFFER), so what a client has sent is never
more than that, and its own send buffer, ahead of what the server read.
"""
import argparse
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

lock = threading.Lock()
counter = [0]
RECEIVE_BUFFER = 256 * 1024


def read_until(conn, buf, marker):
    while marker not in buf:
        data = conn.recv(65536)
        if not data:
            return buf, False
        buf += data
    return buf, True


def read_exact(conn, buf, n):
    while len(buf) < n:
        data = conn.recv(65536)
        if not data:
            return buf, False
        buf += data
    return buf, True


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(30)
        try:
            if isinstance(conn, ssl.SSLSocket):
                conn.do_handshake()
            buf = b""
            while buf is not None:
                buf = self.serve(conn, buf)
        except (OSError, ssl.SSLError, ValueError):
            pass

    # Serves one request; returns what followed its head when the connection stays open for the
    # next one, else None.
    def serve(self, conn, buf):
        buf, ok = read_until(conn, buf, b"\r\n\r\n")
        if not ok:
            return None
        head_end = buf.index(b"\r\n\r\n") + 4
        head = buf[:head_end]
        rest = buf[head_end:]
        headers = {}
        for line in head.decode("latin-1").split("\r\n")[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        answer = {"status": 200, "reason": "OK", "body": "OK", "delay_ms": 0, "headers": [],
                  "content_type": "text/plain; charset=utf-8"}
        target = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        path = target[1].split("?", 1)[0] if len(target) > 1 else ""
        route = None
        try:
            with open(os.path.join(self.server.dir, "routes.json")) as f:
                route = json.load(f).get(path)
        except FileNotFoundError:
            pass
        if route is not None:
            answer.update(route)
        else:
            try:
                with open(os.path.join(self.server.dir, "response.json")) as f:
                    answer.update(json.load(f))
            except FileNotFoundError:
                pass
        refuse_expect = None
        try:
            with open(os.path.join(self.server.dir, "refuse_expect")) as f:
                refuse_expect = f.read()
        except FileNotFoundError:
            pass
        if "expect" in headers and refuse_expect is not None:
            keep_open = "keep-open" in refuse_expect
            self.record(head, b"", b"")
            self.answer(conn, {"status": 417, "reason": "Expectation Failed", "body": "expectations not supported",
                               "delay_ms": 0, "headers": [], "content_type": "text/plain; charset=utf-8"},
                        keep_open)
            if keep_open:
                return rest
            self.drain(conn, rest, headers)
            return None
        if answer.get("before_body"):
            self.record(head, b"", b"")
            self.answer(conn, answer)
            self.drain(conn, rest, headers)
            return None
        if "answer_after_bytes" in answer:
            wanted = answer["answer_after_bytes"]
            if wanted > 0 and headers.get("expect", "").lower() == "100-continue":
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            got, _ = read_exact(conn, rest, wanted)
            self.record(head, got[:wanted], got[:wanted])
            self.answer(conn, answer)
            self.drain(conn, got, headers)
            return None
        if headers.get("expect", "").lower() == "100-continue":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        body = b""
        raw_body = rest
        if "chunked" in headers.get("transfer-encoding", "").lower():
            data = rest
            pos = 0
            while True:
                data, ok = read_until_from(conn, data, pos, b"\r\n")
                if not ok:
                    break
                line_end = data.index(b"\r\n", pos)
                size = int(data[pos:line_end].split(b";")[0], 16)
                pos = line_end + 2
                if size == 0:
                    data, ok = read_until_from(conn, data, pos, b"\r\n")
                    pos = data.index(b"\r\n", pos) + 2 if ok else len(data)
                    break
                data, ok = read_exact(conn, data, pos + size + 2)
                body += data[pos:pos + size]
                pos += size + 2
            raw_body = data
        else:
            length = int(headers.get("content-length", "0") or 0)
            raw_body, ok = read_exact(conn, rest, length)
            body = raw_body[:length]
        self.record(head, raw_body, body)
        refusal = self.refusal_for(body)
        if refusal is not None:
            answer.update(refusal)
        self.answer(conn, answer)
        return None

    def refusal_for(self, body):
        try:
            with open(os.path.join(self.server.dir, "refusals.json")) as f:
                refusals = json.load(f)
        except FileNotFoundError:
            return None
        for r in refusals:
            if r["text"].encode("latin-1") in body:
                return {k: v for k, v in r.items() if k != "text"}
        return None

    def record(self, head, raw_body, body):
        with lock:
            counter[0] += 1
            n = counter[0]
        folder = os.path.join(self.server.dir, "requests")
        write_atomic(os.path.join(folder, "%d.body" % n), body)
        write_atomic(os.path.join(folder, "%d.raw" % n), head + raw_body)

    def drain(self, conn, rest, headers):
        # Reads what the client still sends of its body, so closing does not reset the connection.
        remaining = int(headers.get("content-length", "0") or 0) - len(rest)
        conn.settimeout(2)
        try:
            while remaining > 0:
                data = conn.recv(65536)
                if not data:
                    break
                remaining -= len(data)
        except OSError:
            pass

    def answer(self, conn, answer, keep_open=False):
        if answer["delay_ms"]:
            time.sleep(answer["delay_ms"] / 1000.0)
        payload = answer["body"].encode("utf-8")
        lines = ["HTTP/1.1 %d %s" % (answer["status"], answer["reason"]),
                 "Content-Type: %s" % answer["content_type"],
                 "Content-Length: %d" % len(payload)] + ([] if keep_open else ["Connection: close"]) + answer["headers"]
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + payload
        if answer.get("trickle_ms"):
            try:
                for i in range(len(data)):
                    conn.sendall(data[i:i + 1])
                    time.sleep(answer["trickle_ms"] / 1000.0)
            except OSError:
                return  # the client gave up
        else:
            conn.sendall(data)
        if keep_open:
            return
        try:
            if isinstance(conn, ssl.SSLSocket):
                conn.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass


def read_until_from(conn, data, pos, marker):
    while data.find(marker, pos) < 0:
        more = conn.recv(65536)
        if not more:
            return data, False
        data += more
    return data, True


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls-min")
    parser.add_argument("--tls-max")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.dir, "requests"), exist_ok=True)

    server = Server(("127.0.0.1", 0), Handler, bind_and_activate=False)
    # Set before listening, so that every connection takes it over.
    server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    server.server_bind()
    server.server_activate()
    server.dir = args.dir
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if args.tls_min or args.tls_max:
            # Old protocol versions are only offered at security level 0.
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        if args.tls_min:
            ctx.minimum_version = getattr(ssl.TLSVersion, args.tls_min)
        if args.tls_max:
            ctx.maximum_version = getattr(ssl.TLSVersion, args.tls_max)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    port = server.socket.getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    server.serve_forever(poll_interval=0.05)


if __name__ == "__main__":
    sys.exit(main())
