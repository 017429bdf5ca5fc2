"""FTP server for the tests: one user with a password and a home folder, on 127.0.0.1.

Started by norvo::testing::FtpTestServer. Arguments: --home FOLDER --user NAME --port-file FILE
--log FILE; the password comes in the environment variable NORVO_FTP_PASSWORD. Binds a port the
system picks and writes it, with a newline, into the port file once it accepts connections.
Every command and reply goes to the log file (passwords masked by pyftpdlib).
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    logging.basicConfig(filename=args.log, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ["NORVO_FTP_PASSWORD"], args.home, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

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
