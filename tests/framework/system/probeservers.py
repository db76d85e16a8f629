#!/usr/bin/env python3
"""HTTPS servers on 127.0.0.1 for the internet probe tests.

  probeservers.py start <dir>   makes a test authority and certificates in <dir>, starts the servers in the
                                background and writes <dir>/servers.txt (name=port lines)
  probeservers.py stop <dir>    ends the servers it started (by the process id in <dir>/pid)

Servers (each answers the root path; every request is appended to <dir>/hits-<name>.log):
  ok        200 with a body            nocontent  204
  redirect  302 to ok's root            untrusted  200, with a certificate from no trusted authority
  closed    a port with no listener     silent     accepts and never answers (every connection is a hit)
"""
import http.server
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(d):
    p = lambda n: os.path.join(d, n)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
            "-days", "30", "-subj", "/CN=Vorn System Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("x509", "-in", p("ca.pem"), "-outform", "DER", "-out", p("ca.der"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("server.key"), "-out", p("server.csr"),
            "-subj", "/CN=localhost")
    with open(p("server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
            "-out", p("server.pem"), "-days", "30", "-extfile", p("server.ext"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("untrusted.key"), "-out",
            p("untrusted.pem"), "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")


def handler_for(d, name, status, location=None):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with open(os.path.join(d, "hits-%s.log" % name), "a") as f:
                f.write(self.path + "\n")
            body = b"" if status in (204, 302) else b"probe answer\n"
            self.send_response(status)
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
    return Handler


def serve(d, name, status, cert, key, location=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(d, name, status, location))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2  # what Wine's Schannel negotiates
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def serve_silent(d, name):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []  # open until the servers end: the client waits for an answer that never comes

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
            with open(os.path.join(d, "hits-%s.log" % name), "a") as f:
                f.write("connection\n")
    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run(d):
    p = lambda n: os.path.join(d, n)
    ports = {"ok": serve(d, "ok", 200, p("server.pem"), p("server.key"))}
    ports["nocontent"] = serve(d, "nocontent", 204, p("server.pem"), p("server.key"))
    ports["redirect"] = serve(d, "redirect", 302, p("server.pem"), p("server.key"),
                              "https://localhost:%d/" % ports["ok"])
    ports["untrusted"] = serve(d, "untrusted", 200, p("untrusted.pem"), p("untrusted.key"))
    ports["closed"] = free_port()
    ports["silent"] = serve_silent(d, "silent")
    with open(p("servers.txt.tmp"), "w") as f:
        for k, v in ports.items():
            f.write("%s=%d\n" % (k, v))
        f.write("ca_der=%s\n" % p("ca.der"))
    os.rename(p("servers.txt.tmp"), p("servers.txt"))
    signal.sigwait([signal.SIGTERM])


def main():
    action, d = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(d, exist_ok=True)
    pidfile = os.path.join(d, "pid")
    if action == "start":
        if os.path.exists(pidfile):
            stop(pidfile)
        for n in os.listdir(d):
            if n.startswith("hits-") or n == "servers.txt":
                os.remove(os.path.join(d, n))
        make_certificates(d)
        pid = os.fork()
        if pid == 0:
            os.setsid()
            signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            run(d)
            os._exit(0)
        with open(pidfile, "w") as f:
            f.write(str(pid))
        for _ in range(200):
            if os.path.exists(os.path.join(d, "servers.txt")):
                return
            time.sleep(0.05)
        sys.exit("probe servers did not start")
    elif action == "stop":
        if os.path.exists(pidfile):
            stop(pidfile)


def stop(pidfile):
    with open(pidfile) as f:
        pid = int(f.read().strip() or 0)
    os.remove(pidfile)
    if pid > 0:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    main()
