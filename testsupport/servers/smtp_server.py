"""SMTP server for the tests, on 127.0.0.1 (aiosmtpd, run by /usr/bin/python3).

Started by norvo::testing::SmtpTestServer. Arguments:
  --dir FOLDER         records, for each accepted message N (from 1), in FOLDER/messages/:
                       N.eml the data as received; N.partK each leaf part decoded (K from 1);
                       N.txt (written last) lines "name<TAB>value": "from", "rcpt" (one each),
                       "tls" and "auth" (0 or 1), "header" ("Name: decoded value", one each,
                       in order), "part" ("K<TAB>content type<TAB>file name or empty")
  --port-file FILE     the port it listens on, written once it listens
  --mode MODE          "starttls" (offers STARTTLS and requires it), "implicit" (TLS from the
                       first byte), "plain" (no TLS offered)
  --cert FILE --key FILE   the certificate for the TLS modes
  --user U --password P    requires AUTH (PLAIN or LOGIN) with these; without them no AUTH
  --reject-rcpt TEXT   answers 550 to every recipient containing TEXT
  --drop-data          closes the connection once the message data has arrived, before answering
"""
import argparse
import asyncio
import email
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

counter = [0]


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(data)
    os.rename(tmp, path)


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.reject_rcpt and self.args.reject_rcpt in address:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.drop_data:
            server.transport.close()
            return "421 closing"
        counter[0] += 1
        n = counter[0]
        folder = os.path.join(self.args.dir, "messages")
        raw = envelope.original_content or envelope.content
        with open(os.path.join(folder, "%d.eml" % n), "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        lines = ["from\t" + envelope.mail_from]
        lines += ["rcpt\t" + r for r in envelope.rcpt_tos]
        tls = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
        lines.append("tls\t%d" % tls)
        lines.append("auth\t%d" % bool(session.authenticated))
        for name, value in msg.items():
            lines.append("header\t%s: %s" % (name, str(value)))
        k = 0
        for part in msg.walk():
            if part.is_multipart():
                continue
            k += 1
            with open(os.path.join(folder, "%d.part%d" % (n, k)), "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
            lines.append("part\t%d\t%s\t%s" % (k, part.get_content_type(), part.get_filename() or ""))
        write_atomic(os.path.join(folder, "%d.txt" % n), "\n".join(lines) + "\n")
        return "250 Message accepted for delivery"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--mode", default="starttls")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--reject-rcpt")
    p.add_argument("--drop-data", action="store_true")
    args = p.parse_args()
    os.makedirs(os.path.join(args.dir, "messages"), exist_ok=True)

    context = None
    if args.mode in ("starttls", "implicit"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user and \
                auth_data.password.decode() == args.password:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    def factory():
        kwargs = {}
        if args.user:
            kwargs.update(authenticator=authenticate, auth_required=True, auth_require_tls=False)
        if args.mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        return SMTP(Handler(args), hostname="localhost", **kwargs)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.mode == "implicit" else None))
    port = server.sockets[0].getsockname()[1]
    write_atomic(args.port_file, "%d\n" % port)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
