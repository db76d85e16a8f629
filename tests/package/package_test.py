#!/usr/bin/env python3
"""The deployment package's tests (CTest runs one group per entry):

  package_test.py <package_test.json> contents          the package's tables, read with msiinfo
  package_test.py <package_test.json> signing           Authenticode signatures of the program and the package
  package_test.py <package_test.json> release_manifest  the release script's update manifest and its signature
  package_test.py <package_test.json> install           under Wine: silent install, start, upgrade, refused
                                                        downgrade and removal
  package_test.py <package_test.json> update            under Wine: the installed program updates itself from a
                                                        signed manifest served on 127.0.0.1, and refuses what it
                                                        must refuse

The Wine groups run in the test session's prefix (scripts/wine-session.sh); PackageProbe.exe reads the prefix's state
and starts and ends the program. Every process and server started here is ended here, by its process id."""
import configparser
import hashlib
import http.server
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

CONFIG = json.load(open(sys.argv[1]))
SOURCE = CONFIG["source_dir"]
UPGRADE_CODE = "{4C54B82F-6BA4-4F5C-9EB8-BC1B70FBCD85}"
RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def msi_rows(msi, table):
    """The rows of a table of the package, as dictionaries by column name."""
    lines = run(["msiinfo", "export", msi, table], check=True).stdout.replace("\r", "").split("\n")
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:] if line]


def msi_property(msi, name):
    return {row["Property"]: row["Value"] for row in msi_rows(msi, "Property")}.get(name)


def work_dir(name):
    path = os.path.join(CONFIG["work_dir"], name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# ---------------------------------------------------------------------------------------------------------------
# The package's tables

class Contents(unittest.TestCase):
    def test_tables(self):
        msi = CONFIG["package"]
        x64 = CONFIG["arch"] == "x64"
        self.assertIn("Template: %s;1033" % ("x64" if x64 else "Intel"), run(["msiinfo", "suminfo", msi]).stdout)

        properties = {row["Property"]: row["Value"] for row in msi_rows(msi, "Property")}
        self.assertEqual(properties["ProductVersion"], CONFIG["version"])
        self.assertEqual(properties["ProductName"], "Orvel Assistance")
        self.assertEqual(properties["Manufacturer"], "Orvel")
        self.assertEqual(properties["ALLUSERS"], "1")  # per machine
        self.assertEqual(properties["UpgradeCode"].upper(), UPGRADE_CODE)
        self.assertEqual(properties["ARPURLINFOABOUT"], CONFIG["web_site"])
        self.assertEqual(properties["ARPHELPTELEPHONE"], CONFIG["support_phone"])
        self.assertEqual([row["Name"] for row in msi_rows(msi, "Icon")], [properties["ARPPRODUCTICON"]])

        files = msi_rows(msi, "File")
        self.assertEqual([(f["File"], f["FileName"]) for f in files], [("OrvelAssistance.exe", "OrvelAssistance.exe")])
        component = {c["Component"]: c for c in msi_rows(msi, "Component")}[files[0]["Component_"]]
        self.assertEqual(component["KeyPath"], "OrvelAssistance.exe")
        self.assertEqual(int(component["Attributes"]) & 256, 256 if x64 else 0)  # the 64-bit registry view
        directories = {d["Directory"]: d for d in msi_rows(msi, "Directory")}
        folder = directories[component["Directory_"]]
        self.assertEqual(folder["DefaultDir"], "Orvel Assistance")
        self.assertEqual(folder["Directory_Parent"], "ProgramFiles64Folder" if x64 else "ProgramFilesFolder")

        # The packed program is the build's (unless the build signs it on the way in).
        extracted = work_dir("contents")
        run(["msiextract", "-C", extracted, msi], check=True)
        packed = [os.path.join(d, f) for d, _, names in os.walk(extracted) for f in names]
        self.assertEqual([os.path.basename(f) for f in packed], ["OrvelAssistance.exe"])
        packed = packed[0]
        self.assertEqual(os.path.getsize(packed), int(files[0]["FileSize"]))
        if not CONFIG["signed"]:
            self.assertEqual(sha256(packed), sha256(CONFIG["program"]))

        shortcuts = msi_rows(msi, "Shortcut")
        self.assertEqual([(s["Directory_"], s["Name"], s["Target"], s["Component_"], s["Icon_"]) for s in shortcuts],
                         [("ProgramMenuFolder", "Orvel Assistance", "[#OrvelAssistance.exe]",
                           component["Component"], properties["ARPPRODUCTICON"])])
        registry = msi_rows(msi, "Registry")
        self.assertEqual([(r["Root"], r["Key"], r["Name"], r["Value"], r["Component_"]) for r in registry],
                         [("2", RUN_KEY, "Orvel Assistance", '"[#OrvelAssistance.exe]" /HIDE', component["Component"])])

        # Major upgrade: every older version of the product is removed first; a newer one blocks the install.
        upgrade = sorted((u["UpgradeCode"], u["VersionMin"], u["VersionMax"], u["Attributes"], u["ActionProperty"])
                         for u in msi_rows(msi, "Upgrade"))
        self.assertEqual(upgrade, sorted([(UPGRADE_CODE, "", CONFIG["version"], "1", "WIX_UPGRADE_DETECTED"),
                                          (UPGRADE_CODE, CONFIG["version"], "", "2", "WIX_DOWNGRADE_DETECTED")]))
        self.assertEqual([c["Condition"] for c in msi_rows(msi, "LaunchCondition")], ["NOT WIX_DOWNGRADE_DETECTED"])
        sequence = {a["Action"]: int(a["Sequence"]) for a in msi_rows(msi, "InstallExecuteSequence")}
        self.assertLess(sequence["InstallValidate"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallInitialize"])

        # At the end of an install or upgrade (not a removal, not as SYSTEM) the installed program is started,
        # hidden, as the installing user and without waiting for it: an exe of the package (18), asynchronous and
        # not waited for (64 + 128), immediate and impersonated (no flags).
        actions = {a["Action"]: a for a in msi_rows(msi, "CustomAction")}
        self.assertEqual((actions["StartInstalledProgram"]["Type"], actions["StartInstalledProgram"]["Source"],
                          actions["StartInstalledProgram"]["Target"]), ("210", "OrvelAssistance.exe", "/HIDE"))
        started = {a["Action"]: a for a in msi_rows(msi, "InstallExecuteSequence")}["StartInstalledProgram"]
        self.assertGreater(int(started["Sequence"]), sequence["InstallFinalize"])
        self.assertEqual(started["Condition"], 'NOT REMOVE~="ALL" AND UserSID <> "S-1-5-18"')

    def test_update_test_packages_are_the_same_product_at_two_versions(self):
        for msi, version in ((CONFIG["update_v1"], CONFIG["version"]), (CONFIG["update_v2"], CONFIG["next_version"])):
            self.assertEqual(msi_property(msi, "ProductVersion"), version)
            self.assertEqual(msi_property(msi, "UpgradeCode").upper(), UPGRADE_CODE)
        codes = {msi_property(m, "ProductCode") for m in (CONFIG["package"], CONFIG["update_v1"], CONFIG["update_v2"])}
        self.assertEqual(len(codes), 3)


# ---------------------------------------------------------------------------------------------------------------
# Authenticode signatures

def openssl(*args, **kwargs):
    return run(["openssl"] + list(args), check=True, **kwargs)


def make_signing_certificate(d, password):
    """A throwaway certificate authority and a code-signing certificate issued by it, as PEM files and as a
    password-protected PKCS#12 file; answers the paths."""
    p = lambda name: os.path.join(d, name)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
            "-subj", "/CN=Orvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("signer.key"), "-out", p("signer.csr"),
            "-subj", "/CN=Orvel Test Code Signing")
    with open(p("signer.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", p("signer.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
            "-days", "2", "-out", p("signer.pem"), "-extfile", p("signer.ext"))
    with open(p("chain.pem"), "w") as f:
        f.write(open(p("signer.pem")).read() + open(p("ca.pem")).read())
    openssl("pkcs12", "-export", "-inkey", p("signer.key"), "-in", p("signer.pem"), "-certfile", p("ca.pem"),
            "-out", p("signer.p12"), "-passout", "env:P12_PASSWORD", env=dict(os.environ, P12_PASSWORD=password))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("other.key"), "-out", p("other.pem"),
            "-days", "2", "-subj", "/CN=Another CA")
    with open(p("password.txt"), "w") as f:
        f.write(password + "\n")
    return p


def verify(path, ca):
    return run(["osslsigncode", "verify", "-CAfile", ca, "-in", path])


class Signing(unittest.TestCase):
    PASSWORD = "Thr0waway-Signing-Pass"

    def test_signed_files_verify_and_changed_ones_do_not(self):
        d = work_dir("signing")
        p = make_signing_certificate(d, self.PASSWORD)
        sign = os.path.join(SOURCE, "packaging", "sign.sh")
        credentials = [  # (what, sign.sh's options, its environment)
            ("PEM chain and key", ["--cert", p("chain.pem"), "--key", p("signer.key")], {}),
            ("PKCS#12, password from a file", ["--pkcs12", p("signer.p12"), "--password-file", p("password.txt")], {}),
            ("PKCS#12, password from the environment", ["--pkcs12", p("signer.p12")],
             {"ORVEL_SIGN_PASSWORD": self.PASSWORD}),
        ]
        originals = (CONFIG["program"], CONFIG["package"])
        if not CONFIG["signed"]:
            for original in originals:
                self.assertNotEqual(verify(original, p("ca.pem")).returncode, 0)  # what the build made is unsigned
        for what, options, env in credentials:
            for original in originals:
                with self.subTest(credentials=what, file=os.path.basename(original)):
                    signed = os.path.join(d, "signed-" + os.path.basename(original))
                    shutil.copyfile(original, signed)
                    environment = {k: v for k, v in os.environ.items() if k != "ORVEL_SIGN_PASSWORD"}
                    environment.update(env)
                    result = run([sign] + options + ["--name", "Orvel Assistance", "--url", CONFIG["web_site"], signed],
                                 env=environment)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNotIn(self.PASSWORD, result.stdout + result.stderr)
                    result = verify(signed, p("ca.pem"))
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertIn("Orvel Test Code Signing", result.stdout)
                    self.assertNotEqual(verify(signed, p("other.pem")).returncode, 0)  # not trusted by another CA
                    self.assertNotEqual(verify(self.changed(signed), p("ca.pem")).returncode, 0)

        # A wrong password signs nothing and leaves the file as it was.
        target = os.path.join(d, "wrong-password.exe")
        shutil.copyfile(CONFIG["program"], target)
        result = run([sign, "--pkcs12", p("signer.p12"), target], env=dict(os.environ, ORVEL_SIGN_PASSWORD="wrong"))
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(sha256(target), sha256(CONFIG["program"]))
        self.assertEqual(sorted(f for f in os.listdir(d) if f.startswith("wrong-password")), ["wrong-password.exe"])

    @staticmethod
    def changed(signed):
        """A copy of a signed file with one change after signing: a byte of the program's version resource, or
        the package's ProductVersion."""
        changed = signed + ".changed"
        shutil.copyfile(signed, changed)
        if changed.endswith(".msi.changed"):
            run(["msibuild", changed, "-q", "UPDATE Property SET Value='9.9.9' WHERE Property='ProductVersion'"],
                check=True)
            assert msi_property(changed, "ProductVersion") == "9.9.9"
        else:
            with open(changed, "r+b") as f:
                data = f.read()
                offset = data.index("OrvelAssistance.exe".encode("utf-16-le"))
                f.seek(offset)
                f.write(b"X")
        return changed


# ---------------------------------------------------------------------------------------------------------------
# The release script's manifest

def minisign_keys(d, name, password=None):
    """A minisign key pair in d (with a password, or without); answers (secret key path, public key)."""
    secret, public = os.path.join(d, name + ".key"), os.path.join(d, name + ".pub")
    if password is None:
        run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True)
    else:
        run(["minisign", "-G", "-p", public, "-s", secret], input=password + "\n" + password + "\n", check=True)
    return secret, open(public).read().splitlines()[1]


def release_manifest(package, out, key, url, env=None, public_key=None):
    args = [os.path.join(SOURCE, "scripts", "release.sh"), "manifest", "--key", key, "--url", url,
            "--package", package, "--out", out]
    if public_key:
        args += ["--public-key", public_key]
    return run(args, env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL)


def read_manifest(path):
    manifest = configparser.ConfigParser(interpolation=None)
    manifest.optionxform = str
    manifest.read(path)
    return manifest


class ReleaseManifest(unittest.TestCase):
    PASSWORD = "Thr0waway-Minisign-Pass"

    def test_manifest_is_signed_and_describes_the_package(self):
        d = work_dir("release")
        secret, public = minisign_keys(d, "release", self.PASSWORD)
        out = os.path.join(d, "out")
        result = release_manifest(CONFIG["package"], out, secret, "https://download.orvel.example/products/orvel/",
                                  env={"ORVEL_MINISIGN_PASSWORD": self.PASSWORD}, public_key=public)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn(self.PASSWORD, result.stdout + result.stderr)
        name = "OrvelAssistance-%s.msi" % CONFIG["version"]
        self.assertEqual(sorted(os.listdir(out)), sorted([name, "autoupdate.ini", "autoupdate.ini.minisig"]))

        ini = os.path.join(out, "autoupdate.ini")
        result = run(["minisign", "-V", "-P", public, "-m", ini])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        manifest = read_manifest(ini)
        self.assertEqual(manifest.sections(), ["OrvelAssistance"])
        self.assertEqual(dict(manifest["OrvelAssistance"]), {
            "Version": CONFIG["version"],
            "URL": "https://download.orvel.example/products/orvel/" + name,
            "Params": "/qn",
            "SHA256": sha256(CONFIG["package"]),
            "Size": str(os.path.getsize(CONFIG["package"])),
        })
        self.assertEqual(sha256(os.path.join(out, name)), sha256(CONFIG["package"]))

    def test_a_key_that_the_program_does_not_carry_is_refused(self):
        d = work_dir("release-refusal")
        secret, _ = minisign_keys(d, "release")
        _, program_key = minisign_keys(d, "other")
        out = os.path.join(d, "out")
        result = release_manifest(CONFIG["package"], out, secret, "https://download.orvel.example/",
                                  public_key=program_key)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("does not verify with the program's key", result.stderr)


    def test_a_release_of_placeholders_is_refused_before_it_builds(self):
        """The full release command, as an administrator meets it: with the build's placeholder deployment values,
        a plain-http download folder and a code-signing certificate without a time-stamp server, it names each
        of them and refuses before it builds anything."""
        d = work_dir("release-placeholders")
        secret, _ = minisign_keys(d, "release")
        build = os.path.join(d, "build")
        result = run([os.path.join(SOURCE, "scripts", "release.sh"), "--key", secret, "--url",
                      "http://download.orvel.example/products/orvel", "--build-dir", build, "--out",
                      os.path.join(d, "out"), "--version", "1.2.3.4", "-D", "ORVEL_SIGN_PKCS12=" + secret],
                     stdin=subprocess.DEVNULL)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        for said in ("ORVEL_SUPPORT_EMAIL is still the placeholder", "ORVEL_UPDATE_URL is still the placeholder",
                     "the download folder \"http://download.orvel.example/products/orvel\" is plain http",
                     "ORVEL_UPDATE_PUBLIC_KEY is the placeholder key",
                     "code signing has no time-stamp server", "refused for the warnings above"):
            self.assertIn(said, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(build, "packaging", "OrvelAssistance.msi")))
        self.assertFalse(os.path.exists(os.path.join(d, "out")))
        # The version given is the build's.
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            self.assertIn("ORVEL_VERSION:STRING=1.2.3.4", cache.read())


# ---------------------------------------------------------------------------------------------------------------
# Under Wine

def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# The program's internet test and update check sent to closed ports of this machine.
CLOSED_PORTS = {"ORVEL_INTERNET_PROBE_URL": "https://127.0.0.1:1/", "ORVEL_UPDATE_URL": "http://127.0.0.1:1/autoupdate.ini"}


class Wine:
    """Programs in the test session's prefix, each run by the Wine loader of its bitness."""
    LOADERS = {"x64": "/usr/lib/wine/wine64", "x86": "/usr/lib/wine/wine"}
    SHELL = 'source "$0/scripts/wine-env.sh" "$1" && source "$VORN_SESSION_FILE" && shift && exec "$@"'

    @classmethod
    def command(cls, loader, args):
        return ["bash", "-c", cls.SHELL, SOURCE, CONFIG["build_dir"], loader] + list(args)

    @classmethod
    def msiexec(cls, *args):
        """msiexec's exit status (0 on success; Linux keeps the low byte of a Windows Installer code, so 1603 comes
        back as 67) and, for a failure's message, Wine's error output and the end of the installer's verbose log.

        Status 1 is none of Windows Installer's documented results (those come back as 0, 64..103 or 194); Wine's
        loader exits with it on a fatal error of its own. It came once in a full run, in an upgrade that passes on
        its own, with nothing kept to say why: such a run is now reported on stderr, with Wine's errors and the
        installer's log, and made once more."""
        code, detail = cls.run_msiexec(args)
        if code == 1:
            print("msiexec ended with status 1; once more. What it left:\n" + detail, file=sys.stderr)
            code, detail = cls.run_msiexec(args)
        return code, detail

    @classmethod
    def run_msiexec(cls, args):
        log = os.path.join(CONFIG["work_dir"], "msiexec.log")
        os.makedirs(CONFIG["work_dir"], exist_ok=True)
        if os.path.exists(log):
            os.remove(log)
        # The program that the package starts at the end inherits this environment (its internet test and update
        # check go to closed ports of this machine) and msiexec's output: a file, not a pipe, so that the end of
        # msiexec is not taken for the end of what it started.
        output = os.path.join(CONFIG["work_dir"], "msiexec.out")
        with open(output, "wb") as out:
            result = subprocess.run(cls.command(cls.LOADERS["x64"], ["msiexec"] + list(args) + ["/l*v", windows_path(log)]),
                                    stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=180,
                                    env=dict(os.environ, WINEDEBUG="err+all,fixme-all", **CLOSED_PORTS))
        with open(output, "rb") as out:
            said = out.read()
        detail = "msiexec %s: exit status %d\n%s" % (" ".join(args), result.returncode,
                                                      said.decode(errors="replace")[-3000:])
        if not os.path.exists(log):
            return result.returncode, detail + "\nit wrote no log"
        with open(log, "rb") as f:
            text = f.read()
        text = text.decode("utf-16" if text[:2] == b"\xff\xfe" else "latin-1", errors="replace")
        steps = [line for line in text.splitlines() if not line.startswith("Property(")]
        return result.returncode, detail + "\nthe end of its log, less the properties:\n" + "\n".join(steps[-40:])

    @classmethod
    def probe(cls, *args):
        result = subprocess.run(cls.command(cls.LOADERS[CONFIG["arch"]], [CONFIG["probe"]] + list(args)),
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError("PackageProbe %s: %s%s" % (" ".join(args), result.stdout, result.stderr))
        return dict(line.rstrip("\r").split("\t", 1) for line in result.stdout.splitlines() if "\t" in line)

    @classmethod
    def state(cls, product_code):
        return cls.probe("state", product_code)


class Program:
    """The installed program, started through PackageProbe's watch (which reports its window and its end)."""

    def __init__(self, path, *args, env=None):
        self.lines = queue.Queue()
        self.watcher = subprocess.Popen(Wine.command(Wine.LOADERS[CONFIG["arch"]],
                                                     [CONFIG["probe"], "watch", path] + list(args)),
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                                        env=dict(os.environ, **(env or {})))
        threading.Thread(target=self.read, daemon=True).start()
        self.pid = self.expect("started")
        self.exit_code = None

    def read(self):
        for line in self.watcher.stdout:
            name, _, value = line.rstrip("\r\n").partition("\t")
            self.lines.put((name, value))
        self.lines.put(("eof", ""))

    def expect(self, name, timeout=60):
        """The value of the watcher's next line, which must be `name`."""
        try:
            got, value = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no %r from the watcher within %d s" % (name, timeout))
        if got != name:
            raise AssertionError("the watcher said %r %r where %r was expected" % (got, value, name))
        if name == "exited":
            self.exit_code = int(value)
        return value

    def ended_within(self, seconds):
        """Whether the program ends within that time (its exit code is then in exit_code)."""
        try:
            got, value = self.lines.get(timeout=seconds)
        except queue.Empty:
            return False
        if got != "exited":
            raise AssertionError("the watcher said %r %r" % (got, value))
        self.exit_code = int(value)
        return True

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        """Ends the program (WM_USER 3 to its window, else by its process id) and answers its exit code."""
        if self.exit_code is None:
            Wine.probe("stop", self.pid)
            end = time.monotonic() + 60
            while self.exit_code is None and time.monotonic() < end:
                try:
                    got, value = self.lines.get(timeout=max(0.1, end - time.monotonic()))
                except queue.Empty:
                    break
                if got == "exited":
                    self.exit_code = int(value)
                elif got == "eof":
                    break
        try:
            self.watcher.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.watcher.kill()
            self.watcher.wait()
        return self.exit_code


class WineTest(unittest.TestCase):
    """Leaves the prefix without any of the three products, before and after."""
    PACKAGES = ("package", "update_v1", "update_v2")

    def setUp(self):
        self.codes = {name: msi_property(CONFIG[name], "ProductCode") for name in self.PACKAGES}
        self.programs = []
        self.remove_all()

    def tearDown(self):
        for program in self.programs:
            program.stop()
        # A program that a package of this test started and the test did not get to end.
        for pid, _ in self.running():
            Wine.probe("stop", pid)
        self.remove_all()

    def remove_all(self):
        """Removes whichever of the products is installed, and notes where the program is installed."""
        for name in self.PACKAGES:
            state = Wine.state(self.codes[name])
            self.program_path = state["program"]
            if state.get("product_state") == "5":
                Wine.msiexec("/x", windows_path(CONFIG[name]), "/qn")

    def start(self, *args, env=None):
        program = Program(self.program_path, *args, env=env)
        self.programs.append(program)
        return program

    def running(self):
        """The processes of the program that run now, as (process id, program path) pairs."""
        found = Wine.probe("count", "OrvelAssistance.exe")
        pids = [p for p in found.get("pids", "").split("|") if p]
        return list(zip(pids, found.get("paths", "").split("|")))

    def expect_started_by_package(self):
        """The package started the installed program at its end, for the installing user: exactly one runs, from
        its installed place; it is ended here (WM_USER 3), so that the test's own starts find no first instance."""
        end = time.monotonic() + 60
        while not self.running() and time.monotonic() < end:
            time.sleep(0.5)
        running = self.running()
        self.assertEqual(len(running), 1, "the program the package should have started: %r" % running)
        pid, path = running[0]
        self.assertEqual(path.lower(), self.program_path.lower(), running)
        self.assertIn("ended", Wine.probe("stop", pid))

    def assert_installed(self, code, version):
        state = Wine.state(code)
        program = state["program"]
        self.assertEqual(state.get("product_state"), "5", state)
        self.assertEqual(state.get("program_version"), version, state)  # its version resource
        self.assertEqual(state.get("shortcut_target"), program, state)
        self.assertEqual(state.get("run"), '"%s" /HIDE' % program, state)
        self.assertEqual((state.get("uninstall_DisplayName"), state.get("uninstall_DisplayVersion"),
                          state.get("uninstall_Publisher")), ("Orvel Assistance", version, "Orvel"), state)
        self.assertEqual(state.get("uninstall_UninstallString"), "MsiExec.exe /X" + code, state)
        self.assertEqual(state.get("product_icon_exists"), "1", state)
        return state

    def assert_not_registered(self, code):
        state = Wine.state(code)
        self.assertNotEqual(state.get("product_state"), "5", state)
        self.assertEqual([k for k in state if k.startswith("uninstall_") or k.startswith("product_icon")], [], state)
        return state

    def msiexec_succeeds(self, *args):
        code, detail = Wine.msiexec(*args)
        self.assertEqual(code, 0, detail)

    def install(self, name):
        self.msiexec_succeeds("/i", windows_path(CONFIG[name]), "/qn")
        self.program_path = Wine.state(self.codes[name])["program"]


class Install(WineTest):
    def test_install_start_upgrade_and_remove(self):
        self.install("package")
        self.assert_installed(self.codes["package"], CONFIG["version"])
        self.expect_started_by_package()

        # Started from its installed place as the logon starts it, and ended.
        with self.start("/HIDE", env={"ORVEL_INTERNET_PROBE_URL": "https://127.0.0.1:1/",
                                      "ORVEL_UPDATE_URL": "http://127.0.0.1:1/autoupdate.ini"}) as program:
            program.expect("window")
            self.assertEqual(program.stop(), 0)

        # A newer package replaces it; an older one is refused and changes nothing.
        self.install("update_v2")
        self.assert_not_registered(self.codes["package"])
        self.assert_installed(self.codes["update_v2"], CONFIG["next_version"])
        self.expect_started_by_package()
        self.assertNotEqual(Wine.msiexec("/i", windows_path(CONFIG["package"]), "/qn")[0], 0)
        self.assertEqual(self.running(), [], "a refused package started the program")
        self.assert_not_registered(self.codes["package"])
        self.assert_installed(self.codes["update_v2"], CONFIG["next_version"])

        # Removal leaves nothing of it.
        self.msiexec_succeeds("/x", windows_path(CONFIG["update_v2"]), "/qn")
        state = self.assert_not_registered(self.codes["update_v2"])
        self.assertEqual(state["folder_exists"], "0", state)
        self.assertEqual([k for k in ("program_version", "shortcut_target", "run") if k in state], [], state)


class Server:
    """An HTTP server on 127.0.0.1 for the update: serves the files it is given, and keeps the paths whose answer
    it has sent in full."""

    def __init__(self):
        self.files = {}
        self.served = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = server.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                with server.lock:
                    server.served.append(self.path)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def serve(self, files):
        with self.lock:
            self.files = dict(files)
            self.served = []

    def wait_served(self, paths, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if all(p in self.served for p in paths):
                    return list(self.served)
            time.sleep(0.05)
        raise AssertionError("not served within %d s: %s (served: %s)" % (timeout, paths, self.served))

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


class LogCollector:
    """The log collector's port on this machine (127.0.0.1:9559, where the program sends its log), kept while the
    update test runs, so that a failure can say what the program last did. Collects nothing when the port is
    taken."""

    def __init__(self):
        self.lines = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.sock.bind(("127.0.0.1", 9559))
        except OSError:
            self.sock.close()
            self.sock = None
            return
        self.sock.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self.receive, daemon=True)
        self.thread.start()

    def receive(self):
        while self.running:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            self.lines.append(data.decode("utf-8", "replace").rstrip())

    def last(self, count=25):
        if self.sock is None:
            return "(the log port was taken: no log collected)"
        return "\n".join(self.lines[-count:])

    def close(self):
        if self.sock is not None:
            self.running = False
            self.thread.join()
            self.sock.close()


class Update(WineTest):
    # How long a refused update is watched for the program ending or an installer starting. The update that is
    # taken ends the program within a second or two of the download.
    REFUSAL_WATCH_S = 5

    def setUp(self):
        super().setUp()
        self.server = Server()
        self.log = LogCollector()

    def tearDown(self):
        super().tearDown()
        self.server.close()
        self.log.close()

    def manifest(self, package, key, name):
        """The release script's manifest and signature for a package, as (path, body) pairs to serve."""
        out = work_dir("update-" + name)
        result = release_manifest(package, out, key, self.server.url("/"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        files = {}
        for f in os.listdir(out):
            with open(os.path.join(out, f), "rb") as data:
                files["/" + f] = data.read()
        return files

    def test_update_from_version_1_to_version_2(self):
        self.install("update_v1")
        self.assert_installed(self.codes["update_v1"], CONFIG["version"])
        self.expect_started_by_package()
        d = work_dir("update-keys")
        other_key, _ = minisign_keys(d, "other")
        key = CONFIG["update_key"]
        package_v2 = "/OrvelAssistance-%s.msi" % CONFIG["next_version"]
        env = {"ORVEL_INTERNET_PROBE_URL": "https://127.0.0.1:1/",
               "ORVEL_UPDATE_URL": self.server.url("/autoupdate.ini")}

        good = self.manifest(CONFIG["update_v2"], key, "good")
        tampered = dict(good)
        body = bytearray(tampered[package_v2])
        body[len(body) // 2] ^= 0x5A
        tampered[package_v2] = bytes(body)
        bad_signature = dict(good)
        bad_signature.update({k: v for k, v in self.manifest(CONFIG["update_v2"], other_key, "other").items()
                              if k == "/autoupdate.ini.minisig"})
        refusals = [  # (what, files served, what the program fetches before it decides)
            ("the same version", self.manifest(CONFIG["update_v1"], key, "same"),
             ["/autoupdate.ini", "/autoupdate.ini.minisig"]),
            ("a signature of another key", bad_signature, ["/autoupdate.ini", "/autoupdate.ini.minisig"]),
            ("a changed package", tampered, ["/autoupdate.ini", "/autoupdate.ini.minisig", package_v2]),
        ]
        for what, files, fetched in refusals:
            self.server.serve(files)
            with self.subTest(what), self.start("/HIDE", env=env) as program:
                program.expect("window")
                self.server.wait_served(fetched)
                self.assertFalse(program.ended_within(self.REFUSAL_WATCH_S),
                                 "the program ended: %s; its log ended with:\n%s" % (what, self.log.last()))
                self.assertEqual(Wine.probe("count", "msiexec.exe")["count"], "0")
                self.assert_installed(self.codes["update_v1"], CONFIG["version"])
                self.assertEqual(program.stop(), 0)

        # The signed manifest of version 2 and its package: the program downloads it, starts it and ends.
        self.server.serve(good)
        with self.start("/HIDE", env=env) as program:
            program.expect("window")
            self.assertEqual(self.server.wait_served(["/autoupdate.ini", "/autoupdate.ini.minisig", package_v2]),
                             ["/autoupdate.ini", "/autoupdate.ini.minisig", package_v2])
            self.assertTrue(program.ended_within(60),
                            "the program did not end for the update; its log ended with:\n" + self.log.last())
            self.assertEqual(program.exit_code, 0)
        # The installer runs on after the program's end: wait for it, then version 2 is what is installed.
        end = time.monotonic() + 120
        while Wine.probe("count", "msiexec.exe")["count"] != "0" and time.monotonic() < end:
            time.sleep(0.5)
        self.assert_not_registered(self.codes["update_v1"])
        self.assert_installed(self.codes["update_v2"], CONFIG["next_version"])
        # The package started version 2 for the user once it was installed: the tray icon is back at once.
        self.expect_started_by_package()


GROUPS = {"contents": Contents, "signing": Signing, "release_manifest": ReleaseManifest, "install": Install,
          "update": Update}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        sys.exit("usage: package_test.py <package_test.json> %s" % "|".join(GROUPS))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[sys.argv[2]])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
