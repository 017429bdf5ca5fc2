#!/usr/bin/python3
"""A stand-in for the maker's support service, for the tests.

It takes the enciphered notification envelopes the connector posts, deciphers them with an
implementation of its own (python3-cryptography), checks the envelope's layout and fields, records
what it received and answers in the way the tests ask for.

Usage: fake_support.py --dir FOLDER [--key KEY]

FOLDER is the conversation with the test:
  port          written once the server listens on 127.0.0.1 (the port number and a line end)
  answer        read at every request: success | refused | empty | garbage | error500 |
                slow [seconds] | close   (success when absent)
  received.log  one record per request, appended before the answer goes out:
                "BEGIN", then lines "name<TAB>value" (value escaped: \\ \\n \\r \\t), then "END"
"""

import argparse
import os
import random
import re
import socket
import string
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import warnings

warnings.filterwarnings("ignore")  # two-key triple DES is what the peer uses
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

IV = bytes.fromhex("3B5D1F08C2A6E947")
ALPHABET = string.ascii_lowercase + string.ascii_uppercase + "1234567890_"
FILLER_NAME = re.compile(r"^[a-zA-Y][A-Za-z0-9_]{7}$")
FILLER_TEXT = re.compile(r"^[A-Za-z0-9_]{32}$")
# The named children of a log request, in order; a filler element follows each of them, and one
# comes first.
LOG_REQUEST_ORDER = ["HardwareSignature", "ClientID", "Timestamp", "SerialNumber", "EventDatetime",
                     "Level", "LogType", "LogMessage", "Area", "ClientID", "SerialNum", "ProductID",
                     "Version", "LicenseInfo"]
LOG_TYPES = {"ALERT", "ERROR", "EXCEPTION", "INFO", "WARNING"}


def tdes(key):
    # Single DES as K,K,K and two-key triple DES as K1,K2,K1: the library wants 24 bytes.
    if len(key) == 8:
        key = key * 3
    elif len(key) == 16:
        key = key + key[:8]
    return algorithms.TripleDES(key)


def decipher(key, hex_text):
    raw = bytes.fromhex(hex_text.strip())
    d = Cipher(tdes(key), modes.CBC(IV)).decryptor()
    plain = d.update(raw) + d.finalize()
    return plain.rstrip(b" ").decode("cp1252")


def encipher(key, text):
    data = text.encode("cp1252", errors="replace")
    data += b" " * ((8 - len(data) % 8) % 8)
    e = Cipher(tdes(key), modes.CBC(IV)).encryptor()
    return (e.update(data) + e.finalize()).hex().upper()


def random_text(length):
    first = random.choice(ALPHABET[:51])
    return first + "".join(random.choice(ALPHABET) for _ in range(length - 1))


def reply_text(response_type, response_text, client_id, hardware_signature):
    root = ET.Element("RESPONSE")

    def filler():
        ET.SubElement(root, random_text(8)).text = random_text(32)

    def add(name, text):
        ET.SubElement(root, name).text = text

    filler()
    add("HardwareSignature", hardware_signature)
    filler()
    add("ClientID", client_id)
    filler()
    add("Content", "")
    filler()
    add("Timestamp", time.strftime("%Y%m%d%H%M%S") + "000")
    filler()
    add("ResponseType", response_type)
    if response_text:
        add("ResponseText", response_text)
    filler()
    return ET.tostring(root, encoding="unicode")


def check_request(xml_text, fields, problems):
    """Parses and checks one log request; fills fields and problems."""
    try:
        root = ET.fromstring(xml_text)
    except ET.ParseError as e:
        problems.append("not XML: %s" % e)
        return
    if root.tag != "REQUEST":
        problems.append("root element is %s, not REQUEST" % root.tag)
    fields["RequestType"] = root.get("RequestType", "")
    if fields["RequestType"] != "rqLogRequest":
        problems.append("RequestType is %r" % fields["RequestType"])
    children = list(root)
    fillers = 0
    order = []
    for child in children:
        if len(child) != 0:
            problems.append("element %s has child elements" % child.tag)
        if child.tag in LOG_REQUEST_ORDER:
            order.append(child.tag)
            text = child.text or ""
            if child.tag in fields and child.tag != "RequestType":
                if fields[child.tag] != text:
                    problems.append("%s differs between its two occurrences" % child.tag)
            else:
                fields[child.tag] = text
        else:
            order.append("*")
            fillers += 1
            if not FILLER_NAME.match(child.tag):
                problems.append("filler element name %r" % child.tag)
            if not FILLER_TEXT.match(child.text or ""):
                problems.append("filler element text %r" % (child.text or ""))
    expected = ["*"]
    for name in LOG_REQUEST_ORDER:
        expected += [name, "*"]
    if order != expected:
        problems.append("element order %s" % " ".join(order))
    fields["FillerCount"] = str(fillers)
    fields["ElementOrder"] = " ".join(order)
    if not re.match(r"^\d{17}$", fields.get("Timestamp", "")):
        problems.append("Timestamp %r is not yyyymmddhhnnsszzz" % fields.get("Timestamp"))
    if not re.match(r"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}$", fields.get("EventDatetime", "")):
        problems.append("EventDatetime %r is not mm/dd/yyyy hh:nn:ss.zzz" % fields.get("EventDatetime"))
    if not re.match(r"^-?\d+$", fields.get("Level", "")):
        problems.append("Level %r is not a whole number" % fields.get("Level"))
    if fields.get("LogType") not in LOG_TYPES:
        problems.append("LogType %r" % fields.get("LogType"))
    if fields.get("SerialNumber") != fields.get("SerialNum"):
        problems.append("SerialNumber and SerialNum differ")


def escape(value):
    return (value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeSupport/1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def answer_mode(self):
        try:
            with open(os.path.join(self.server.folder, "answer"), encoding="utf-8") as f:
                words = f.read().split()
        except OSError:
            words = []
        return words or ["success"]

    def record(self, items):
        lines = ["BEGIN"] + ["%s\t%s" % (k, escape(v)) for k, v in items] + ["END"]
        with self.server.lock:
            with open(os.path.join(self.server.folder, "received.log"), "a", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
                f.flush()

    def send(self, status, body):
        data = body.encode("ascii")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        # The configurator's availability check asks for /areyouthere.
        self.send(200 if self.path == "/areyouthere" else 404, "")

    def do_POST(self):
        mode = self.answer_mode()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("latin-1") if length > 0 else ""
        items = [("method", "POST"), ("path", self.path),
                 ("content-type", self.headers.get("Content-Type", "")), ("body", body),
                 ("answer", " ".join(mode))]
        fields = {}
        problems = []
        xml_text = ""
        try:
            xml_text = decipher(self.server.key, body)
        except Exception as e:  # noqa: BLE001 - anything unreadable is a problem to report
            problems.append("cannot decipher: %s" % e)
        if xml_text:
            items.append(("xml", xml_text))
            check_request(xml_text, fields, problems)
        items += [("field:" + k, v) for k, v in fields.items()]
        items += [("problem", p) for p in problems]
        self.record(items)

        kind = mode[0]
        client_id = fields.get("ClientID", "")
        signature = fields.get("HardwareSignature", "")
        if kind == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if kind == "empty":
            self.send(200, "")
            return
        if kind == "garbage":
            self.send(200, "this is no enciphered reply")
            return
        if kind == "error500":
            self.send(500, "internal error")
            return
        if kind == "slow":
            delay = float(mode[1]) if len(mode) > 1 else 30.0
            time.sleep(delay)
        if kind == "refused":
            text = reply_text("rsFailure", "Client is not registered", client_id, signature)
        elif problems:
            text = reply_text("rsFailure", "Invalid request: " + "; ".join(problems), client_id, signature)
        else:
            text = reply_text("rsSuccess", "", client_id, signature)
        self.send(200, encipher(self.server.key, text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--key", default="77planets rings7")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = args.dir
    server.key = args.key.encode("cp1252")
    server.lock = threading.Lock()
    port_file = os.path.join(args.dir, "port")
    with open(port_file + ".tmp", "w", encoding="ascii") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".tmp", port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
