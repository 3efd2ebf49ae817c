#!/usr/bin/python3
"""Configuring the build as a user does: cmake on scratch build folders.

The application identifier alone decides the variant, and everything derived
from it (the deep-link scheme of the generated configuration and of the
desktop file) follows it on every reconfigure; no combination of settings
gives a scheme that disagrees. UPDATE_PUBLIC_KEY is checked where it is set.
The extra trusted certificate of a test build is compiled in.
"""

import base64
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("VELTO_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CMAKE = os.environ.get("VELTO_CMAKE") or "cmake"
MINISIGN = os.environ.get("VELTO_MINISIGN") or shutil.which("minisign")
OPENSSL = os.environ.get("VELTO_OPENSSL") or shutil.which("openssl")
DESKTOP_FILE_VALIDATE = shutil.which("desktop-file-validate")

PRODUCTION = ("com.velto.desk", "veltodesk")
DEVELOPMENT = ("com.velto.desk.dev", "veltodesk-dev")


class Folder:
    """One scratch build folder of this source tree."""

    def __init__(self, parent, name):
        self.path = os.path.join(parent, name)

    def configure(self, *settings):
        """Runs cmake; (exit status, everything it printed, white space
        runs made single spaces, as cmake wraps its messages)."""
        result = subprocess.run(
            [CMAKE, "-S", SOURCE, "-B", self.path, "-G", "Ninja", "-DVELTO_BUILD_TESTS=OFF",
             *settings],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        return result.returncode, " ".join(result.stdout.split())

    def read(self, relative):
        with open(os.path.join(self.path, relative), encoding="utf-8") as f:
            return f.read()

    def config_value(self, name):
        match = re.search(r'\b%s = "([^"]*)";' % name, self.read("generated/velto_build_config.h"))
        return match.group(1) if match else None

    def cache(self):
        return self.read("CMakeCache.txt")

    def installed_desktop_files(self):
        """The desktop files the install step would put in place."""
        return sorted(set(re.findall(r"/([^/\"]+\.desktop)\"", self.read("packaging/cmake_install.cmake"))))

    def desktop_scheme_lines(self, identifier):
        text = self.read("packaging/%s.desktop" % identifier)
        return [line for line in text.splitlines() if line.startswith("MimeType=")]


class Settings(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velto-configure-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def folder(self, name="build"):
        return Folder(self.tmp, name)

    def assert_configures(self, folder, *settings):
        status, output = folder.configure(*settings)
        self.assertEqual(status, 0, output)
        return output

    def assert_refused(self, folder, settings, words):
        status, output = folder.configure(*settings)
        self.assertNotEqual(status, 0, "cmake accepted %s:\n%s" % (settings, output))
        for word in words:
            self.assertIn(word, output)
        return output

    def assert_variant(self, folder, variant):
        identifier, scheme = variant
        self.assertEqual(folder.config_value("APP_IDENTIFIER"), identifier)
        self.assertEqual(folder.config_value("DEEP_LINK_SCHEME"), scheme)
        self.assertEqual(folder.installed_desktop_files(), [identifier + ".desktop"])
        self.assertEqual(folder.desktop_scheme_lines(identifier),
                         ["MimeType=x-scheme-handler/%s;" % scheme])
        if DESKTOP_FILE_VALIDATE:
            desktop_file = os.path.join(folder.path, "packaging", identifier + ".desktop")
            result = subprocess.run([DESKTOP_FILE_VALIDATE, desktop_file], capture_output=True,
                                    text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_reconfiguring_with_another_identifier_changes_everything_derived(self):
        folder = self.folder()
        self.assert_configures(folder)
        self.assert_variant(folder, PRODUCTION)
        self.assert_configures(folder, "-DVELTO_APP_IDENTIFIER=com.velto.desk.dev")
        self.assert_variant(folder, DEVELOPMENT)
        # A plain reconfigure keeps the identifier it was given.
        self.assert_configures(folder)
        self.assert_variant(folder, DEVELOPMENT)
        self.assert_configures(folder, "-DVELTO_APP_IDENTIFIER=com.velto.desk")
        self.assert_variant(folder, PRODUCTION)

    def test_the_variant_is_the_programs_test_of_the_identifier(self):
        folder = self.folder()
        cases = [
            ("com.velto.desk.dev", "veltodesk-dev"),
            (".dev", "veltodesk-dev"),
            ("org.example.other.dev", "veltodesk-dev"),
            ("com.velto.desk.DEV", "veltodesk"),
            ("com.velto.desk.dev2", "veltodesk"),
            ("com.velto.dev.desk", "veltodesk"),
            ("dev", "veltodesk"),
        ]
        for identifier, scheme in cases:
            with self.subTest(identifier=identifier):
                self.assert_configures(folder, "-DVELTO_APP_IDENTIFIER=" + identifier)
                self.assert_variant(folder, (identifier, scheme))

    def test_no_setting_gives_a_scheme_that_disagrees_with_the_identifier(self):
        folder = self.folder()
        self.assert_configures(folder)
        refused = [
            (["-DVELTO_APP_IDENTIFIER=com.velto.desk.dev", "-DVELTO_DEEP_LINK_SCHEME=veltodesk"],
             ["VELTO_DEEP_LINK_SCHEME", "is not a setting", "veltodesk-dev"]),
            (["-DVELTO_APP_IDENTIFIER=com.velto.desk", "-DVELTO_DEEP_LINK_SCHEME=veltodesk-dev"],
             ["VELTO_DEEP_LINK_SCHEME", "is not a setting"]),
            (["-DVELTO_APP_IDENTIFIER=com.velto.desk", "-DVELTO_VARIANT=development"],
             ["VELTO_VARIANT=development contradicts", "com.velto.desk"]),
            (["-DVELTO_APP_IDENTIFIER=com.velto.desk.dev", "-DVELTO_VARIANT=production"],
             ["VELTO_VARIANT=production contradicts", "com.velto.desk.dev"]),
            (["-DVELTO_VARIANT=staging"], ["VELTO_VARIANT must be"]),
        ]
        for settings, words in refused:
            with self.subTest(settings=settings):
                self.assert_refused(folder, settings, words)
                # Refused settings are not kept: the next plain configure works
                # and follows the identifier alone.
                self.assert_configures(folder)
                self.assertNotIn("VELTO_VARIANT:", folder.cache())
                self.assertNotIn("VELTO_DEEP_LINK_SCHEME:", folder.cache())
                identifier = re.search(r"^VELTO_APP_IDENTIFIER:STRING=(.*)$", folder.cache(),
                                       re.M).group(1)
                self.assert_variant(
                    folder, DEVELOPMENT if identifier.endswith(".dev") else PRODUCTION)

    def test_agreeing_shorthands_are_accepted_and_not_kept(self):
        # What an older build folder holds in its cache, and the shorthand on a
        # new folder.
        old = self.folder("old")
        self.assert_configures(old, "-DVELTO_VARIANT=production", "-DVELTO_DEEP_LINK_SCHEME=veltodesk")
        self.assert_variant(old, PRODUCTION)
        self.assertNotIn("VELTO_VARIANT:", old.cache())
        self.assertNotIn("VELTO_DEEP_LINK_SCHEME:", old.cache())
        self.assert_configures(old, "-DVELTO_APP_IDENTIFIER=com.velto.desk.dev")
        self.assert_variant(old, DEVELOPMENT)

        new = self.folder("new")
        self.assert_configures(new, "-DVELTO_VARIANT=development")
        self.assert_variant(new, DEVELOPMENT)
        self.assert_configures(new)
        self.assert_variant(new, DEVELOPMENT)


def minisign_public_file(folder):
    """The text of a new minisign public-key file."""
    subprocess.run([MINISIGN, "-G", "-f", "-W", "-p", os.path.join(folder, "k.pub"), "-s",
                    os.path.join(folder, "k.key")], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)
    with open(os.path.join(folder, "k.pub"), "rb") as f:
        return f.read()


def with_key_line(public_file, transform):
    """The public-key file with its decoded key line changed by transform."""
    comment, line, rest = public_file.split(b"\n", 2)
    key = transform(base64.b64decode(line))
    return comment + b"\n" + base64.b64encode(key) + b"\n" + rest


def b64(data):
    return base64.b64encode(data).decode()


@unittest.skipIf(MINISIGN is None, "minisign is not installed")
class UpdateKey(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velto-configure-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.folder = Folder(self.tmp, "build")
        self.public_file = minisign_public_file(self.tmp)

    def test_a_well_formed_key_is_compiled_in(self):
        key = b64(self.public_file)
        self.assertEqual(len(key), 152)
        status, output = self.folder.configure("-DUPDATE_PUBLIC_KEY=" + key)
        self.assertEqual(status, 0, output)
        self.assertEqual(self.folder.config_value("UPDATE_PUBLIC_KEY"), key)

    def test_the_empty_key_is_a_build_without_updates(self):
        status, output = self.folder.configure("-DUPDATE_PUBLIC_KEY=")
        self.assertEqual(status, 0, output)
        self.assertIn("this build has no update key", output)
        self.assertEqual(self.folder.config_value("UPDATE_PUBLIC_KEY"), "")

    def test_malformed_keys_stop_cmake_with_the_reason(self):
        good = b64(self.public_file)
        cases = [
            ("one character short", good[:-1], "151 characters, not 152"),
            ("one character more", good + "A", "153 characters, not 152"),
            ("the key line alone", self.public_file.split(b"\n")[1].decode(), "not 152"),
            ("not base64", "!" + good[1:], "not base64"),
            ("padding in the middle", good[:10] + "=" + good[11:], "not base64"),
            ("base64 of other text", b64(b"x" * 113), "two lines of a minisign public-key file"),
            ("binary bytes", b64(bytes(range(113))), "does not decode to text"),
            ("a key of 41 bytes", b64(with_key_line(self.public_file, lambda k: k[:41])),
             "not the base64 form of 42 bytes"),
            ("a prehashed-style tag", b64(with_key_line(self.public_file, lambda k: b"ED" + k[2:])),
             "not an Ed25519 key"),
            ("another algorithm", b64(with_key_line(self.public_file, lambda k: b"Xy" + k[2:])),
             "not an Ed25519 key"),
        ]
        for name, key, reason in cases:
            with self.subTest(name):
                status, output = self.folder.configure("-DUPDATE_PUBLIC_KEY=" + key)
                self.assertNotEqual(status, 0, output)
                self.assertIn("UPDATE_PUBLIC_KEY is not a minisign public key", output)
                self.assertIn(reason, output)


@unittest.skipIf(OPENSSL is None, "openssl is not installed")
class ExtraTrustedCertificate(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velto-configure-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.folder = Folder(self.tmp, "build")
        self.cert = os.path.join(self.tmp, "cert.pem")
        key = os.path.join(self.tmp, "key.pem")
        subprocess.run([OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                        self.cert, "-days", "1", "-subj", "/CN=localhost"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        with open(self.cert) as f:
            self.cert_text = f.read()
        with open(key) as f:
            self.key_text = f.read()

    def embedded(self):
        header = self.folder.read("generated/extra_trusted_cert/velto_extra_trusted_cert.h")
        return re.search(r'R"velto_pem\((.*)\)velto_pem"', header, re.S).group(1)

    def test_a_production_build_embeds_nothing_and_says_nothing(self):
        status, output = self.folder.configure()
        self.assertEqual(status, 0, output)
        self.assertEqual(self.embedded(), "")
        self.assertNotIn("TEST build", output)

    def test_the_certificate_is_compiled_in_and_the_file_is_not_needed_afterwards(self):
        # A file holding the key as well: only the certificate is taken.
        combined = os.path.join(self.tmp, "combined.pem")
        with open(combined, "w") as f:
            f.write(self.key_text + self.cert_text)
        status, output = self.folder.configure("-DVELTO_EXTRA_TRUSTED_CERT=" + combined)
        self.assertEqual(status, 0, output)
        self.assertIn("This is a TEST build", output)
        self.assertEqual(self.embedded(), self.cert_text)
        self.assertNotIn("PRIVATE KEY", self.folder.read(
            "generated/extra_trusted_cert/velto_extra_trusted_cert.h"))
        self.assertNotIn(combined, self.folder.read("generated/velto_build_config.h"))

        os.remove(combined)
        status, output = self.folder.configure()
        self.assertEqual(status, 0, output)
        self.assertEqual(self.embedded(), self.cert_text)
        self.assertIn("This is a TEST build", output)

        # Back to a production build.
        status, output = self.folder.configure("-DVELTO_EXTRA_TRUSTED_CERT=")
        self.assertEqual(status, 0, output)
        self.assertEqual(self.embedded(), "")

    def test_a_missing_or_empty_certificate_file_stops_cmake(self):
        empty = os.path.join(self.tmp, "empty.pem")
        with open(empty, "w") as f:
            f.write(self.key_text)
        for path, words in ((os.path.join(self.tmp, "absent.pem"), "no such file"),
                            (empty, "holds no PEM certificate")):
            with self.subTest(path=path):
                status, output = self.folder.configure("-DVELTO_EXTRA_TRUSTED_CERT=" + path)
                self.assertNotEqual(status, 0, output)
                self.assertIn(words, output)


if __name__ == "__main__":
    unittest.main()
