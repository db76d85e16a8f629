#!/usr/bin/env python3
"""Network peers for the HTTP client's tests, all on 127.0.0.1: an HTTP server, HTTPS servers (trusted, wrong host
name, unknown authority, self-signed, TLS 1.1 only), a SOCKS 4/4A/5 server, tinyproxy as an HTTP proxy with basic
authentication and two instances of Debian's SOCKS server dante (danted): one without authentication (SOCKS 4 and 5),
one with user name and password (SOCKS 5). Test certificates are made here with the openssl command, inside the
build tree.

  netpeers.py start <dir>   generate what is missing, start the peers in the background, write <dir>/peers.txt
  netpeers.py stop <dir>    stop the peers started by "start" (by their process id)
"""
import os
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

PROXY_USER, PROXY_PASSWORD = "proxyuser", "Pr0xy-s3cret"
SOCKS_USER, SOCKS_PASSWORD = "sockuser", "S0cks-s3cret"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certs(d):
    os.makedirs(d, exist_ok=True)
    # The marker names the set of certificates: a tree made for an older set is made again.
    if os.path.exists(os.path.join(d, "done-cnonly")):
        return
    p = lambda n: os.path.join(d, n)

    def ca(name, cn):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p(name + ".key"), "-out", p(name + ".pem"),
                "-days", "30", "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def leaf(name, issuer, dns):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p(name + ".key"), "-out", p(name + ".csr"),
                "-subj", "/CN=" + dns)
        with open(p(name + ".ext"), "w") as f:
            f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n" % dns)
        openssl("x509", "-req", "-in", p(name + ".csr"), "-CA", p(issuer + ".pem"), "-CAkey", p(issuer + ".key"),
                "-CAcreateserial", "-out", p(name + ".pem"), "-days", "30", "-extfile", p(name + ".ext"))

    ca("ca", "Vorn Test Authority")
    ca("rogue", "Vorn Unknown Authority")
    leaf("server", "ca", "localhost")
    leaf("wrongname", "ca", "wronghost.test")
    leaf("roguesigned", "rogue", "localhost")
    # a certificate that names its host only in the subject's common name, without a subjectAltName
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("cnonly.key"), "-out", p("cnonly.csr"),
            "-subj", "/CN=localhost")
    with open(p("cnonly.ext"), "w") as f:
        f.write("extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", p("cnonly.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
            "-CAcreateserial", "-out", p("cnonly.pem"), "-days", "30", "-extfile", p("cnonly.ext"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("selfsigned.key"), "-out",
            p("selfsigned.pem"), "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")
    openssl("x509", "-in", p("ca.pem"), "-outform", "DER", "-out", p("ca.der"))
    open(p("done-cnonly"), "w").close()


# ---------------------------------------------------------------------------------------------------------------
# HTTP(S)

SOCKS_LOG = []
FILES_DIR = ""


def pattern(n):
    block = bytes(range(256)) * 256
    out = bytearray()
    while len(out) < n:
        out += block[: n - len(out)]
    return bytes(out)


class Handler(socketserver.BaseRequestHandler):
    scheme = "http"

    def setup(self):
        self.request.settimeout(30)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.request.sendall(data)

    def respond(self, status, body=b"", headers=()):
        if isinstance(body, str):
            body = body.encode()
        head = "HTTP/1.1 %s\r\nContent-Length: %d\r\nConnection: close\r\n" % (status, len(body))
        for h in headers:
            head += h + "\r\n"
        self.send(head.encode() + b"\r\n" + body)

    def handle(self):
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                more = self.request.recv(4096)
                if not more:
                    return
                data += more
                if len(data) > 65536:
                    return
        except (OSError, ssl.SSLError):
            return
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        line = head.split("\r\n", 1)[0]
        parts = line.split(" ")
        if len(parts) != 3:
            return
        target = parts[1]
        if target.startswith("http://"):  # absolute form, as a proxy forwards it
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        path, _, query = target.partition("?")
        try:
            self.route(path, query, head)
        except (OSError, ssl.SSLError):
            pass

    def route(self, path, query, head):
        port = self.server.server_address[1]
        seg = path.strip("/").split("/")
        if path == "/hello":
            self.respond("200 OK", "Hello, world!", ["Content-Type: text/plain", "X-Peer: vorn"])
        elif path == "/echo":
            self.respond("200 OK", head)
        elif seg[0] == "status" and len(seg) == 2:
            self.respond(seg[1] + " Peer Status", "status " + seg[1])
        elif seg[0] == "redirect" and len(seg) == 2:
            n = int(seg[1])
            if n == 0:
                self.respond("200 OK", "arrived")
                return
            forms = ["%s://localhost:%d/redirect/%d" % (self.scheme, port, n - 1), "/redirect/%d" % (n - 1),
                     "%d" % (n - 1)]
            code = ["301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                    "308 Permanent Redirect"][n % 5]
            self.respond(code, "moved", ["Location: " + forms[n % 3]])
        elif path == "/redirect-to":
            self.respond("302 Found", "", ["Location: " + query.replace("%3A", ":").replace("%2F", "/")])
        elif path == "/chunked":
            body = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            body += b"5\r\nfirst\r\n"
            body += b"7;name=value\r\n-second\r\n"
            body += b"00000A\r\n-the-third\r\n"
            body += b"0\r\nX-Trailer: yes\r\n\r\n"
            self.send(body)
        elif path == "/until-close":
            self.send(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + pattern(100000))
            self.request.shutdown(socket.SHUT_WR) if not isinstance(self.request, ssl.SSLSocket) else None
        elif path == "/bare-close":
            # a body without a length, ended (under TLS) by closing the connection without close_notify
            self.send(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + pattern(5000))
            self.bare_close = True
        elif path == "/truncated":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + pattern(40000))
        elif path == "/truncated-chunked":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      b"10\r\n0123456789abcdef\r\n400\r\nonly part of it")
        elif path == "/stall-header":
            time.sleep(20)
        elif path == "/stall":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + b"x" * 100)
            time.sleep(20)
        elif path == "/big":
            size = int(query or "1048576")
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % size)
            data = pattern(size)
            for i in range(0, size, 65536):
                self.request.sendall(data[i:i + 65536])
        elif path == "/slow":
            # a body that would take minutes: 2 KiB every 20 ms
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n")
            for _ in range(10000):
                self.request.sendall(b"s" * 2048)
                time.sleep(0.02)
        elif path == "/trickle":
            # a byte every 100 ms: never a read time-out, never done
            self.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")
            for _ in range(300):
                self.request.sendall(b"t")
                time.sleep(0.1)
        elif path == "/interim":
            self.send(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal")
        elif path == "/bad-status":
            self.send(b"HTTP/1.1 abc Broken\r\nContent-Length: 0\r\n\r\n")
        elif path == "/huge-header":
            self.send(b"HTTP/1.1 200 OK\r\n" + b"X-Filler: " + b"f" * 200000 + b"\r\n\r\n")
        elif path == "/absurd-chunk":
            self.send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffffffff\r\nabc")
        elif path == "/socks-log":
            self.respond("200 OK", "\n".join(SOCKS_LOG))
        elif seg[0] == "redirect-file" and len(seg) == 3:
            # /redirect-file/<served name>/<any name>: the served file (without its length), found by a redirect,
            # so that the name in the address asked for is not the name of what arrives.
            self.respond("302 Found", "", ["Location: /files-nolength/" + seg[1]])
        elif seg[0] in ("files", "files-nolength", "files-slow") and len(seg) == 2:
            # Files that the tests put into <dir>/files: with their length, without it (the body ends with the
            # connection), or slowly (1 KiB every 20 ms).
            name = os.path.join(FILES_DIR, os.path.basename(seg[1]))
            if not os.path.isfile(name):
                self.respond("404 Not Found", "no such file")
                return
            body = open(name, "rb").read()
            if seg[0] == "files":
                self.respond("200 OK", body)
            elif seg[0] == "files-nolength":
                self.send(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body)
            else:
                self.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
                for i in range(0, len(body), 1024):
                    self.request.sendall(body[i:i + 1024])
                    time.sleep(0.02)
        else:
            self.respond("404 Not Found", "no such page")


class TlsHandler(Handler):
    scheme = "https"

    def setup(self):
        self.request.settimeout(30)
        try:
            self.request = self.server.context.wrap_socket(self.request, server_side=True)
        except (OSError, ssl.SSLError):
            self.request = None

    def handle(self):
        if self.request is not None:
            super().handle()

    def finish(self):
        if self.request is not None:
            try:
                # close_notify first (unwrap), as a well-behaved server ends: except where a route asked for a
                # bare close of the connection.
                # Sent without waiting for the client's own close_notify (which it need not send).
                if not getattr(self, "bare_close", False):
                    self.request.setblocking(False)
                    self.request.unwrap()
            except (OSError, ValueError):
                pass
            try:
                self.request.close()
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def tls_server(certs, name, tls11=False):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if tls11:
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    ctx.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    srv = Server(("127.0.0.1", 0), TlsHandler)
    srv.context = ctx
    return srv


# ---------------------------------------------------------------------------------------------------------------
# SOCKS 4, 4A and 5

def recv_exact(s, n):
    out = b""
    while len(out) < n:
        more = s.recv(n - len(out))
        if not more:
            raise OSError("closed")
        out += more
    return out


def recv_until_nul(s, limit=1024):
    out = b""
    while True:
        c = recv_exact(s, 1)
        if c == b"\0":
            return out
        out += c
        if len(out) > limit:
            raise OSError("too long")


def resolve(name):
    # Only names of this machine: the tests never reach beyond 127.0.0.1.
    if name not in ("localhost", "127.0.0.1"):
        raise OSError("not a local name")
    return "127.0.0.1"


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join()


class SocksHandler(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.settimeout(30)
        try:
            ver = recv_exact(s, 1)[0]
            if ver == 4:
                self.socks4(s)
            elif ver == 5:
                self.socks5(s)
        except OSError:
            pass

    def socks4(self, s):
        cmd, port_hi, port_lo = recv_exact(s, 3)
        ip = recv_exact(s, 4)
        user = recv_until_nul(s).decode("latin-1")
        port = port_hi * 256 + port_lo
        if ip[:3] == b"\0\0\0" and ip[3] != 0:
            name = recv_until_nul(s).decode("latin-1")
            SOCKS_LOG.append("4a name=%s user=%s" % (name, user))
            try:
                host = resolve(name)
            except OSError:
                s.sendall(b"\0\x5b" + b"\0" * 6)
                return
        else:
            host = socket.inet_ntoa(ip)
            SOCKS_LOG.append("4 ip=%s user=%s" % (host, user))
        if user == "badreply":
            # A grant with the wrong version byte: the client must not take it for a SOCKS 4 answer.
            s.sendall(b"\x05\x5a" + b"\0" * 6)
            return
        try:
            out = socket.create_connection((host, port), timeout=10)
        except OSError:
            s.sendall(b"\0\x5b" + b"\0" * 6)
            return
        s.sendall(b"\0\x5a" + b"\0" * 6)
        relay(s, out)

    def socks5(self, s):
        n = recv_exact(s, 1)[0]
        methods = recv_exact(s, n)
        if 2 in methods:
            s.sendall(b"\x05\x02")
            recv_exact(s, 1)
            user = recv_exact(s, recv_exact(s, 1)[0]).decode("latin-1")
            password = recv_exact(s, recv_exact(s, 1)[0]).decode("latin-1")
            if (user, password) != (SOCKS_USER, SOCKS_PASSWORD):
                s.sendall(b"\x01\x01")
                return
            s.sendall(b"\x01\x00")
        elif 0 in methods:
            s.sendall(b"\x05\x00")
            user = ""
        else:
            s.sendall(b"\x05\xff")
            return
        ver, cmd, _, atyp = recv_exact(s, 4)
        if atyp == 1:
            host = socket.inet_ntoa(recv_exact(s, 4))
            SOCKS_LOG.append("5 ip=%s user=%s" % (host, user))
        elif atyp == 3:
            name = recv_exact(s, recv_exact(s, 1)[0]).decode("latin-1")
            SOCKS_LOG.append("5 name=%s user=%s" % (name, user))
            try:
                host = resolve(name)
            except OSError:
                s.sendall(b"\x05\x04\x00\x01" + b"\0" * 6)
                return
        else:
            s.sendall(b"\x05\x08\x00\x01" + b"\0" * 6)
            return
        port = int.from_bytes(recv_exact(s, 2), "big")
        try:
            out = socket.create_connection((host, port), timeout=10)
        except OSError:
            s.sendall(b"\x05\x05\x00\x01" + b"\0" * 6)
            return
        s.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01" + port.to_bytes(2, "big"))
        relay(s, out)


# ---------------------------------------------------------------------------------------------------------------
# dante

def dante_config(d, name, port, method):
    """Writes <d>/<name>.conf: danted on 127.0.0.1:<port>, relaying only to 127.0.0.1, logging every session it
    relays (who, and to which port) and every refusal to <d>/<name>.log."""
    conf, log = os.path.join(d, name + ".conf"), os.path.join(d, name + ".log")
    open(log, "w").close()  # danted appends: each start begins a new log
    with open(conf, "w") as f:
        f.write("logoutput: %s\n" % log +
                "internal: 127.0.0.1 port = %d\n" % port +
                "external: 127.0.0.1\n"
                "socksmethod: %s\n" % method +
                "client pass { from: 127.0.0.1/32 to: 127.0.0.1/32 log: error }\n"
                "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 log: connect error }\n")
    return conf


def start_dante(d, name, port, method):
    """Starts danted as the current user, in the foreground (its process is the one returned), with the files
    <d>/<name>.conf, .log and .pid.

    "socksmethod: username" checks the user name and password against the system's password database
    (getpwnam and getspnam), and a PAM service (pam.username) must be a file in /etc/pam.d: neither can hold a test
    user without root and a change of the system. So that instance runs in its own user and mount namespace
    (unshare), where a password database made here is mounted over /etc/passwd and /etc/shadow: the system's files
    stay as they are, and the mounts end with the process."""
    conf = dante_config(d, name, port, method)
    command = ["danted", "-f", conf, "-p", os.path.join(d, name + ".pid")]
    if method == "username":
        passwd, shadow = os.path.join(d, name + ".passwd"), os.path.join(d, name + ".shadow")
        crypted = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=SOCKS_PASSWORD, text=True,
                                 check=True, capture_output=True).stdout.strip()
        with open(passwd, "w") as f:
            f.write("root:x:0:0::/nonexistent:/usr/sbin/nologin\n%s:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
                    % SOCKS_USER)
        with open(shadow, "w") as f:
            f.write("%s:%s:19000:0:99999:7:::\n" % (SOCKS_USER, crypted))
        os.chmod(shadow, 0o600)
        command = ["unshare", "--user", "--map-root-user", "--mount", "--", "sh", "-c",
                   'mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/shadow && shift 2 && exec "$@"',
                   "sh", passwd, shadow] + command
    # stdout and stderr: the peers' log (danted reports a failed start there)
    return subprocess.Popen(command, stdin=subprocess.DEVNULL)


def stop_dante(proc):
    """Ends the danted that start_dante started, by its process id, and waits until it and the helper processes it
    forked have ended (it ends them itself on SIGTERM)."""
    try:
        with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
            forked = [int(p) for p in f.read().split()]
    except OSError:
        forked = []
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for _ in range(100):
        if not any(running(p) for p in forked):
            break
        time.sleep(0.05)


# ---------------------------------------------------------------------------------------------------------------

def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"  # a zombie has ended already
    except OSError:
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve(d):
    global FILES_DIR
    FILES_DIR = os.path.join(d, "files")
    os.makedirs(FILES_DIR, exist_ok=True)
    certs = os.path.join(d, "certs")
    servers = {
        "http": Server(("127.0.0.1", 0), Handler),
        "https": tls_server(certs, "server"),
        "https_wrongname": tls_server(certs, "wrongname"),
        "https_rogue": tls_server(certs, "roguesigned"),
        "https_selfsigned": tls_server(certs, "selfsigned"),
        "https_cnonly": tls_server(certs, "cnonly"),
        "https_tls11": tls_server(certs, "server", tls11=True),
        "socks": Server(("127.0.0.1", 0), SocksHandler),
    }
    for srv in servers.values():
        threading.Thread(target=srv.serve_forever, daemon=True).start()

    # A port whose accept queue is full: the kernel drops further connection requests, so a connect never
    # completes (a connect time-out on 127.0.0.1).
    blackhole = socket.socket()
    blackhole.bind(("127.0.0.1", 0))
    blackhole.listen(0)
    fillers = []
    for _ in range(3):
        f = socket.socket()
        f.setblocking(False)
        try:
            f.connect(blackhole.getsockname())
        except BlockingIOError:
            pass
        fillers.append(f)

    proxy_port = free_port()
    conf = os.path.join(d, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nAllow 127.0.0.1\nBasicAuth %s %s\n"
                "LogLevel Warning\nDisableViaHeader Yes\n" % (proxy_port, PROXY_USER, PROXY_PASSWORD))
    proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=open(os.path.join(d, "tinyproxy.log"), "w"),
                             stderr=subprocess.STDOUT)
    dantes = {}

    def end(code):
        proxy.kill()  # a test instance with nothing to save
        proxy.wait()
        for proc, _ in dantes.values():
            stop_dante(proc)
        os._exit(code)

    signal.signal(signal.SIGTERM, lambda *_: end(0))
    signal.signal(signal.SIGINT, lambda *_: end(0))
    for name, method in (("dante", "none"), ("dante_auth", "username")):
        port = free_port()
        dantes[name] = (start_dante(d, name, port, method), port)

    def answers(proc, port):
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                if proc.poll() is not None:
                    return False
                time.sleep(0.05)
        return False

    helpers = {"proxy": (proxy, proxy_port), **dantes}
    for name, (proc, port) in helpers.items():
        if not answers(proc, port):
            print("netpeers: %s did not start (exit status %s)" % (name, proc.poll()), flush=True)
            end(1)
    lines = ["%s=%d" % (k, v.server_address[1]) for k, v in servers.items()]
    lines += ["%s=%d" % (name, port) for name, (_, port) in helpers.items()]
    lines += ["%s_log=%s" % (name, os.path.join(d, name + ".log")) for name in dantes]
    lines += ["closed=%d" % free_port(), "blackhole=%d" % blackhole.getsockname()[1],
              "proxy_user=" + PROXY_USER, "proxy_password=" + PROXY_PASSWORD,
              "socks_user=" + SOCKS_USER, "socks_password=" + SOCKS_PASSWORD,
              "ca_der=" + os.path.join(certs, "ca.der"), "files_dir=" + FILES_DIR]
    tmp = os.path.join(d, "peers.txt.tmp")
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, os.path.join(d, "peers.txt"))
    while True:
        time.sleep(3600)


def stop_peers(d):
    pid_file = os.path.join(d, "peers.pid")
    if not os.path.exists(pid_file):
        return
    pid = int(open(pid_file).read())
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not running(pid):
                break
            time.sleep(0.05)
    except ProcessLookupError:
        pass
    for n in ("peers.pid", "peers.txt"):
        try:
            os.remove(os.path.join(d, n))
        except FileNotFoundError:
            pass


def start(d):
    os.makedirs(d, exist_ok=True)
    stop_peers(d)  # a run that was interrupted
    make_certs(os.path.join(d, "certs"))
    log = open(os.path.join(d, "peers.log"), "w")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", d], stdout=log, stderr=log,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    with open(os.path.join(d, "peers.pid"), "w") as f:
        f.write(str(proc.pid))
    for _ in range(400):
        if os.path.exists(os.path.join(d, "peers.txt")):
            print("netpeers: pid %d" % proc.pid)
            return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    print("netpeers: the peers did not start, see peers.log", file=sys.stderr)
    stop_peers(d)
    return 1


if __name__ == "__main__":
    action, directory = sys.argv[1], os.path.abspath(sys.argv[2])
    if action == "start":
        sys.exit(start(directory))
    elif action == "stop":
        stop_peers(directory)
    elif action == "serve":
        serve(directory)
