#!/usr/bin/python3
"""The installed polkit policy of the update helper: valid against polkit's
DTD, and its one action lets pkexec run exactly the installed helper, always
after an administrator's authentication.

    polkit_policy_test.py BUILD_DIR APP_IDENTIFIER
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
IDENTIFIER = sys.argv[2] if len(sys.argv) > 2 else "com.velto.desk"
PREFIX = "/usr"
DTD = "/usr/share/polkit-1/policyconfig-1.dtd"


class InstalledPolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stage = tempfile.mkdtemp(prefix="velto-policy-")
        env = dict(os.environ, DESTDIR=cls.stage)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        cls.policy = os.path.join(cls.stage, PREFIX.lstrip("/"), "share", "polkit-1", "actions",
                                  IDENTIFIER + ".update.policy")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.stage, ignore_errors=True)

    def test_it_lies_where_polkit_reads_actions_and_is_valid(self):
        self.assertTrue(os.path.isfile(self.policy), self.policy)
        if not os.path.exists(DTD):
            self.skipTest("polkit's DTD is not installed")
        result = subprocess.run(["xmllint", "--noout", "--dtdvalid", DTD, self.policy],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_its_action_runs_the_installed_helper_as_an_administrator_only(self):
        actions = ET.parse(self.policy).getroot().findall("action")
        self.assertEqual([a.get("id") for a in actions], [IDENTIFIER + ".update-install"])
        action = actions[0]
        annotations = {a.get("key"): a.text for a in action.findall("annotate")}
        helper = PREFIX + "/lib/velto-desk/velto-desk-update-exchange"
        self.assertEqual(annotations, {"org.freedesktop.policykit.exec.path": helper})
        staged = os.path.join(self.stage, helper.lstrip("/"))
        self.assertTrue(os.path.isfile(staged) and os.access(staged, os.X_OK), staged)
        defaults = action.find("defaults")
        self.assertEqual({d.tag: d.text for d in defaults},
                         {"allow_any": "auth_admin", "allow_inactive": "auth_admin",
                          "allow_active": "auth_admin"})
        message = action.find("message").text
        self.assertIn("update of Velto Desk", message)
        self.assertIn("administrator", message)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
