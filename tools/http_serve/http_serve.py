#!/usr/bin/env python3
"""Serves one folder over HTTP on 127.0.0.1, on a free port, for tests and demos.

Writes "<pid> <port>" to the state file once it is listening (written beside it and
renamed, so a reader never sees half a line) and removes the file when it ends.
Ends on SIGTERM or SIGINT, and by itself after --lifetime seconds, so a test that
dies before it can stop the server does not leave it running for good.
Every request is appended to the log file as "<METHOD> <path> <status>".
"""
import argparse
import functools
import http.server
import os
import signal
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="folder to serve")
    parser.add_argument("--state", required=True, help="file that receives '<pid> <port>'")
    parser.add_argument("--log", help="request log")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--lifetime", type=float, default=600.0, help="seconds before it ends by itself")
    args = parser.parse_args()

    log_lock = threading.Lock()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_request(self, code="-", size="-"):
            if not args.log:
                return
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write("%s %s %s\n" % (self.command, self.path, code))

        def log_message(self, format, *values):
            pass  # errors are already in the request log through log_request

    handler = functools.partial(Handler, directory=os.path.abspath(args.root))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, args.lifetime)

    partial = args.state + ".partial"
    with open(partial, "w", encoding="ascii") as state:
        state.write("%d %d\n" % (os.getpid(), server.server_address[1]))
    os.replace(partial, args.state)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        try:
            os.remove(args.state)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
