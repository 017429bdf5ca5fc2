"""Reads the messages a mail server delivered into a Maildir, for the tests.

Run by norvo::testing::EximTestServer. Arguments: MAILDIR OUTPUT_FOLDER. Every file in MAILDIR/new
and MAILDIR/cur is one delivery to one recipient (its "Envelope-to" header); deliveries of the same
message (same Message-ID, else the same text) become one record. Each record N (from 1) is written
into OUTPUT_FOLDER as the test SMTP server writes its own (see smtp_server.py): N.eml the text as
our program sent it (the lines the server put in front, Return-path, Envelope-to, Delivery-date and
Received, taken off), N.partK each leaf part decoded, N.txt lines "name<TAB>value": "from", "rcpt"
(one per recipient, in the order the deliveries were made), "tls" and "auth" (from the server's
Received line), "header" (decoded, in order), "part".
"""
import email
import email.policy
import os
import re
import sys

ADDED = ("return-path", "envelope-to", "delivery-date", "received")


def split_added(raw):
    """The server's own header lines and the message as it arrived."""
    lines = raw.split(b"\n")
    i = 0
    added = []
    while i < len(lines):
        line = lines[i]
        name = line.split(b":", 1)[0].lower().decode("ascii", "replace")
        if line[:1] in (b" ", b"\t") and added:
            added[-1] += b"\n" + line
        elif name in ADDED:
            added.append(line)
        else:
            break
        i += 1
    return added, b"\n".join(lines[i:])


def main():
    maildir, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    files = []
    for sub in ("new", "cur"):
        folder = os.path.join(maildir, sub)
        if os.path.isdir(folder):
            files += [os.path.join(folder, f) for f in os.listdir(folder)]
    files.sort(key=lambda f: (os.path.getmtime(f), f))
    records = {}
    order = []
    for path in files:
        with open(path, "rb") as f:
            raw = f.read()
        added, text = split_added(raw)
        added_text = b"\n".join(added).decode("utf-8", "replace")
        msg = email.message_from_bytes(text, policy=email.policy.default)
        key = msg.get("Message-ID") or text
        if key not in records:
            records[key] = {"text": text, "msg": msg, "rcpt": [], "added": added_text}
            order.append(key)
        m = re.search(r"^Envelope-to: (.*)$", added_text, re.M)
        if m:
            records[key]["rcpt"] += [a.strip() for a in m.group(1).split(",")]
    for n, key in enumerate(order, 1):
        r = records[key]
        msg = r["msg"]
        with open(os.path.join(out, "%d.eml" % n), "wb") as f:
            f.write(r["text"].replace(b"\n", b"\r\n"))
        m = re.search(r"^Return-path: <(.*)>$", r["added"], re.M)
        lines = ["from\t" + (m.group(1) if m else "")]
        lines += ["rcpt\t" + a for a in r["rcpt"]]
        protocol = re.search(r"\swith (\S+)", r["added"])
        protocol = protocol.group(1) if protocol else ""
        lines.append("tls\t%d" % ("esmtps" in protocol))
        lines.append("auth\t%d" % protocol.endswith("a"))
        for name, value in msg.items():
            lines.append("header\t%s: %s" % (name, str(value)))
        k = 0
        for part in msg.walk():
            if part.is_multipart():
                continue
            k += 1
            with open(os.path.join(out, "%d.part%d" % (n, k)), "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
            lines.append("part\t%d\t%s\t%s" % (k, part.get_content_type(), part.get_filename() or ""))
        with open(os.path.join(out, "%d.txt" % n), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
