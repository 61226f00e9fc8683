"""The driver's own checks against a stand-in program (fake_peer.py), with no display."""

import ast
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
            nothing_comes = 0.2  # a quiet period: no answer may come in it
            with self.assertRaises(e2edriver.DriverError):
                driver.wait_answer("00000000-0000-0000-0000-00000000000f", timeout=nothing_comes)

            self.assertTrue(driver.command("quit").success)
            self.assertEqual(driver.wait_exit(), 0)
            self.assertTrue(driver.link_closed_within())
            self.assertFalse(driver.is_alive())

    def test_AWrongMagicEndsTheStandInsLink(self):
        with ScriptDriver() as driver:
            driver.send_frame(e2edriver.command_text("get-x"), magic=0)
            self.assertTrue(driver.link_closed_within())
            self.assertEqual(driver.wait_exit(), 0)

    def test_AProgramThatNeverConnectsFailsTheStart(self):
        driver = e2edriver.Driver("true", work_dir=WORK_DIR, use_xvfb=False)
        with self.assertRaisesRegex(e2edriver.DriverError, "exited with status 0 before connecting"):
            driver.start()
        driver.stop()

    def test_TheBuildsFactorStretchesEveryWaitForAnOutcomeButNoQuietPeriod(self):
        shown = ("import e2edriver as d; print(d.ACCEPT_TIMEOUT, d.ANSWER_TIMEOUT, d.POLL_LIMIT, "
                 "d.CLOSE_TIMEOUT, d.EXIT_TIMEOUT, d.QUIET_PERIOD)")
        expected = {"1": "10.0 10.0 10.0 10.0 10.0 1.0", "8": "80.0 80.0 80.0 80.0 80.0 1.0"}
        # Both interpreters at once: on a busy machine each start takes a while.
        runs = {factor: subprocess.Popen([sys.executable, "-c", shown], cwd=HERE, stdout=subprocess.PIPE,
                                         text=True, env=dict(os.environ, KALMORA_TEST_LIMIT_FACTOR=factor))
                for factor in expected}
        for factor, run in runs.items():
            out, _ = run.communicate()
            self.assertEqual(run.returncode, 0, factor)
            self.assertEqual(out.split(), expected[factor].split(), factor)

    def test_EveryWaitForAnOutcomeInTheDriversScriptsGoesThroughTheFactor(self):
        found = []
        for name in sorted(os.listdir(HERE)):
            if name.endswith(".py"):
                with open(os.path.join(HERE, name), encoding="utf-8") as f:
                    found += ["%s:%d: %s" % (name, line, what) for line, what in unscaled_waits(f.read())]
        self.assertEqual(found, [])

    def test_TheWaitCheckFindsEveryKindOfUnscaledWait(self):
        waits = """
driver.wait_exit(15)
driver.wait_exit(timeout=15)
driver.link_closed_within(1.0)
driver.wait_answer(uuid, 2)
driver.command("quit", None, 2)
e2edriver.poll(condition, "what", 5)
driver.accept(3)
e2edriver.Driver(program, accept_timeout=5)
process.wait(timeout=10)
deadline = time.monotonic() + 20
"""
        fine = """
driver.wait_exit()
driver.wait_exit(e2edriver.scaled(15))
driver.link_closed_within(limit)
driver.no_answer_within(1.0)
driver.alive_after(2.0)
time.sleep(0.05)
deadline = time.monotonic() + e2edriver.scaled(20)
driver.command("quit", {"value": 2})
"""
        self.assertEqual(sorted(line for line, _ in unscaled_waits(waits)), list(range(2, 12)))
        self.assertEqual(list(unscaled_waits(fine)), [])


class ScriptDriver(e2edriver.Driver):
    """The driver with fake_peer.py as its program, started by this interpreter: "python3" on the
    PATH may be a launcher script that picks a version, and starting through it takes seconds on a
    busy machine."""

    def __init__(self):
        super().__init__([sys.executable, os.path.join(HERE, "fake_peer.py")], work_dir=WORK_DIR,
                         use_xvfb=False)


# The waits for an outcome, and where their limit goes: (position, keyword).
OUTCOME_WAITS = {"wait_exit": (0, "timeout"), "link_closed_within": (0, "seconds"), "accept": (0, "timeout"),
                 "wait_answer": (1, "timeout"), "command": (2, "timeout"), "poll": (2, "limit")}
# Keywords that are a limit in any call (the driver's own, subprocess's, threading's).
LIMIT_KEYWORDS = ("timeout", "limit", "accept_timeout")


def unscaled_waits(source):
    """(line, call) for each wait for an outcome given a bare number of seconds, which the build's
    factor never stretches: a limit written as e2edriver.scaled(...), or a default of the driver's.
    Quiet periods (no_answer_within, alive_after, sleep) are left alone."""
    def number(node):
        return (isinstance(node, ast.Constant) and isinstance(node.value, (int, float))
                and not isinstance(node.value, bool))

    def name(call):
        return getattr(call.func, "attr", None) or getattr(call.func, "id", None)

    for node in ast.walk(ast.parse(source)):
        if isinstance(node, ast.Call):
            position, keyword = OUTCOME_WAITS.get(name(node), (None, None))
            limits = [k.value for k in node.keywords if k.arg in LIMIT_KEYWORDS or k.arg == keyword]
            if position is not None and len(node.args) > position:
                limits.append(node.args[position])
            if any(number(limit) for limit in limits):
                yield node.lineno, ast.unparse(node)
        elif isinstance(node, ast.BinOp) and isinstance(node.left, ast.Call) and name(node.left) == "monotonic":
            if number(node.right):
                yield node.lineno, ast.unparse(node)


if __name__ == "__main__":
    unittest.main()
