"""The driver's own checks against a stand-in program (fake_peer.py), with no display."""

import os
import struct
import subprocess
import sys
import unittest

import e2edriver

HERE = os.path.dirname(os.path.abspath(__file__))
WORK_DIR = os.environ.get("KALMORA_E2E_WORK_DIR", "")


class DriverSelfTest(unittest.TestCase):

    def setUp(self):
        if not WORK_DIR:
            self.skipTest("KALMORA_E2E_WORK_DIR names a folder for the HOME folders")

    def test_FramesCarryCommandsAndAnswersMatchByUuid(self):
        self.assertEqual(e2edriver.frame(b"{}"), b"\x90\x19\x06\x30\x02\x00\x00\x00{}")
        self.assertEqual(e2edriver.frame("é", length=7)[4:8], struct.pack("<I", 7))

        with ScriptDriver() as driver:
            answer = driver.command("get-x", {"component-id": "a"})
            self.assertTrue(answer.success)
            self.assertEqual(answer["component-id"], "a")

            # Any text form of a uuid finds its answer.
            driver.send_command("get-y", uuid="6F1C2E3A4B5D4E6F8A9B0C1D2E3F4A5B")
            self.assertEqual(driver.wait_answer("6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b").uuid,
                             "6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b")

            driver.send_frame(b"not json")
            self.assertTrue(driver.no_answer_within(0.3))
            with self.assertRaises(e2edriver.DriverError):
                driver.wait_answer("00000000-0000-0000-0000-00000000000f", timeout=0.2)

            self.assertTrue(driver.command("quit").success)
            self.assertEqual(driver.wait_exit(10), 0)
            self.assertTrue(driver.link_closed_within(1.0))
            self.assertFalse(driver.is_alive())

    def test_AWrongMagicEndsTheStandInsLink(self):
        with ScriptDriver() as driver:
            driver.send_frame(e2edriver.command_text("get-x"), magic=0)
            self.assertTrue(driver.link_closed_within(1.0))
            self.assertEqual(driver.wait_exit(10), 0)

    def test_AProgramThatNeverConnectsFailsTheStart(self):
        driver = e2edriver.Driver("true", work_dir=WORK_DIR, use_xvfb=False, accept_timeout=5)
        with self.assertRaises(e2edriver.DriverError):
            driver.start()
        driver.stop()

    def test_TheBuildsFactorStretchesEveryWaitForAnOutcomeButNoQuietPeriod(self):
        shown = "import e2edriver as d; print(d.ACCEPT_TIMEOUT, d.ANSWER_TIMEOUT, d.POLL_LIMIT, d.QUIET_PERIOD)"
        for factor, expected in (("1", "10.0 10.0 10.0 1.0"), ("8", "80.0 80.0 80.0 1.0")):
            env = dict(os.environ, KALMORA_TEST_LIMIT_FACTOR=factor)
            out = subprocess.run([sys.executable, "-c", shown], cwd=HERE, env=env, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout.split()
            self.assertEqual(out, expected.split(), factor)


class ScriptDriver(e2edriver.Driver):
    """The driver with fake_peer.py as its program, started by this interpreter."""

    def __init__(self):
        super().__init__(os.path.join(HERE, "fake_peer.py"), work_dir=WORK_DIR, use_xvfb=False)


if __name__ == "__main__":
    unittest.main()
