"""FTP server for the tests: one user with a password and a home folder, on 127.0.0.1.

Started by norvo::testing::FtpTestServer. Arguments: --home FOLDER --user NAME --port-file FILE
--log FILE [--perm LETTERS] [--max-file-bytes N] [--upload-bytes-per-second N]; the password comes
in the environment variable NORVO_FTP_PASSWORD. --perm gives the user pyftpdlib's permission
letters (all by default); --max-file-bytes fails every write past that size of a file as a full
disk does (ENOSPC); --upload-bytes-per-second slows uploads down to that rate;
--refuse-hidden-names refuses to store a file whose name begins with a dot;
--no-rename-over-files refuses to rename onto a file that exists; --rename-answer-delay-ms N
renames at once but answers the rename only N ms later (a server slow to confirm it);
--echo-password refuses a wrong login with the password it was given; --more-users FILE adds the
users of its lines (name, password and home folder, separated by tabs), each with all permissions.
Binds a port the system picks and writes it, with a newline, into the port file once it accepts
connections.
Every command and reply goes to the log file (passwords masked by pyftpdlib).
"""
import argparse
import errno
import io
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class LimitedFile(io.FileIO):
    """A file that takes no byte past its limit, as a full disk would."""
    limit = 0

    def write(self, data):
        room = self.limit - self.tell()
        if len(data) > room:
            if room > 0:
                super().write(bytes(data[:room]))
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        return super().write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--max-file-bytes", type=int, default=0)
    parser.add_argument("--upload-bytes-per-second", type=int, default=0)
    parser.add_argument("--refuse-hidden-names", action="store_true")
    parser.add_argument("--no-rename-over-files", action="store_true")
    parser.add_argument("--rename-answer-delay-ms", type=int, default=0)
    parser.add_argument("--echo-password", action="store_true")
    parser.add_argument("--more-users")
    args = parser.parse_args()

    logging.basicConfig(filename=args.log, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ["NORVO_FTP_PASSWORD"], args.home, perm=args.perm)
    if args.more_users:
        with open(args.more_users) as f:
            for line in f.read().splitlines():
                name, password, home = line.split("\t")
                authorizer.add_user(name, password, home, perm="elradfmwMT")

    class Handler(FTPHandler):
        def handle_auth_failed(self, msg, password):
            if args.echo_password:
                # A wrong login is refused with the password it was given, as some servers answer
                # (pyftpdlib would change the case of a message of the authorizer's).
                self.refusal = "530 Login incorrect for %s with password %s" % (self.username, password)
            return super().handle_auth_failed(msg, password)

        def respond(self, resp, logfun=logging.debug):
            if resp.startswith("530 ") and getattr(self, "refusal", None):
                resp, self.refusal = self.refusal, None
            return super().respond(resp, logfun)

        def ftp_STOR(self, file, mode="w"):
            if args.refuse_hidden_names and os.path.basename(file).startswith("."):
                self.respond("553 Prohibited file name.")
                return None
            return super().ftp_STOR(file, mode)

        def ftp_RNTO(self, path):
            if args.rename_answer_delay_ms <= 0:
                return super().ftp_RNTO(path)
            # The rename is done now; its answer waits on a timer of the event loop, so the server
            # goes on serving meanwhile.
            held = []
            self.respond = lambda resp, logfun=logging.debug: held.append((resp, logfun))
            try:
                result = super().ftp_RNTO(path)
            finally:
                del self.respond

            def answer():
                if not self._closed:
                    for resp, logfun in held:
                        self.respond(resp, logfun)

            self.ioloop.call_later(args.rename_answer_delay_ms / 1000.0, answer, _errback=self.handle_error)
            return result

    LimitedFile.limit = args.max_file_bytes

    class ServerFS(AbstractedFS):
        def open(self, filename, mode):
            if args.max_file_bytes > 0 and ("w" in mode or "a" in mode):
                return LimitedFile(filename, mode.replace("b", ""))
            return super().open(filename, mode)

        def rename(self, src, dst):
            if args.no_rename_over_files and os.path.exists(dst):
                raise OSError(errno.EEXIST, os.strerror(errno.EEXIST))
            return super().rename(src, dst)

    Handler.abstracted_fs = ServerFS
    if args.upload_bytes_per_second > 0:
        class SlowDTPHandler(DTPHandler):
            # Small reads, each followed by the pause its bytes take at the rate. The pause is a
            # timer of the event loop, as pyftpdlib's ThrottledDTPHandler pauses (whose first
            # second of bytes comes unthrottled): the control connection is served meanwhile.
            ac_in_buffer_size = 8192

            def __init__(self, sock, cmd_channel):
                super().__init__(sock, cmd_channel)
                self._pause = None

            def handle_read(self):
                super().handle_read()
                if self._closed or not self.receive:
                    return
                self.del_channel()
                self._pause = self.ioloop.call_later(self.ac_in_buffer_size / args.upload_bytes_per_second,
                                                     self._resume, _errback=self.handle_error)

            handle_read_event = handle_read

            def _resume(self):
                self._pause = None
                if not self._closed:
                    self.add_channel(events=self.ioloop.READ)

            def close(self):
                if self._pause is not None and not self._pause.cancelled:
                    self._pause.cancel()
                super().close()

        Handler.dtp_handler = SlowDTPHandler

    Handler.authorizer = authorizer
    Handler.banner = "norvo test FTP server ready"
    Handler.auth_failed_timeout = 0  # answer a wrong password at once
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
