"""The automation driver against the real application and the emulated build.

Run from CTest:
    application_scenarios.py --application PATH --emulated PATH --work-dir DIR [unittest arguments]

The application runs under Xvfb with a fresh HOME, "--bypass-analytics" and "--bypass-updater". A
screenshot of each state it passes through is written to DIR/screenshots as a PNG, to be looked at.
"""

import argparse
import base64
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2edriver  # noqa: E402

KALMORA_ONE = "0x5a01"
KALMORA_TWO = "5A02"  # bare hexadecimal digits are read the same way

SET_FAILURE = "Error setting Virtual Device headphone mute"
GET_FAILURE = "Error getting Virtual Device headphone mute"

PATHS = {}


class Scenario(unittest.TestCase):
    """One program under the driver per test; the driver is stopped whatever happens."""

    program_key = "application"
    extra_args = ["--bypass-analytics", "--bypass-updater"]

    def setUp(self):
        os.makedirs(PATHS["work_dir"], exist_ok=True)
        self.log = os.path.join(PATHS["work_dir"], self.id().split(".")[-1] + ".log")
        if os.path.exists(self.log):
            os.remove(self.log)

    def start(self, prepared=None):
        """Starts the program; with `prepared` (environment for run-prepared.sh) through that script."""
        work_dir = os.path.join(PATHS["work_dir"], self.id().split(".")[-1])
        program, env = PATHS[self.program_key], None
        if prepared is not None:
            env = dict(os.environ, E2E_PROGRAM=program, **prepared)
            program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run-prepared.sh")
        self.driver = e2edriver.Driver(program, self.extra_args, work_dir=work_dir, env=env)
        self.addCleanup(self.stop_driver)
        self.driver.start()
        return self.driver

    def stop_driver(self):
        """Keeps what the program wrote beside the screenshots, then ends it."""
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(self.driver.output())
        self.driver.stop()

    # ------------------------------------------------------------------------------------------
    # Commands

    def ok(self, command_type, args=None):
        answer = self.driver.command(command_type, args)
        self.assertTrue(answer.success, "%s %s: %r" % (command_type, args, answer))
        self.assertNotIn("error", answer.message)
        return answer

    def fails(self, command_type, args, text):
        answer = self.driver.command(command_type, args)
        self.assertFalse(answer.success, "%s %s: %r" % (command_type, args, answer))
        self.assertEqual(answer.error, text)
        self.assertNotIn("data", answer.message)
        return answer

    def showing(self, component_id):
        answer = self.ok("get-component-visibility", {"component-id": component_id})
        return answer["exists"] and answer["showing"]

    def toggle_state(self, component_id="headphoneMuteButton"):
        """The product button's toggle state, or None while it cannot be found."""
        answer = self.driver.command("getButtonToggleState", {"componentId": component_id})
        return answer["toggleState"] if answer.success else None

    def screenshot(self, name):
        answer = self.ok("get-screenshot")
        image = base64.b64decode(answer["image"])
        self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
        folder = os.path.join(PATHS["work_dir"], "screenshots")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(image)

    def quit(self):
        self.ok("quit")
        self.assertEqual(self.driver.wait_exit(e2edriver.scaled(20.0)), 0)


class ApplicationScenarios(Scenario):

    def expect_no_device(self):
        e2edriver.poll(lambda: self.showing("deviceDisconnectedPanel"), "the device disconnected panel")
        self.assertFalse(self.showing("headphoneMuteButton"))
        self.fails("getButtonToggleState", {"componentId": "headphoneMuteButton"},
                   "Couldn't find component with ID: headphoneMuteButton")

    def connect(self, product_id, muted):
        """Plugs the virtual device in and waits for the page: the model is filled after the answer."""
        self.ok("connectDevice", {"productId": product_id, "headphonesMuted": muted})
        e2edriver.poll(lambda: not self.showing("deviceDisconnectedPanel"), "the panel to go")
        e2edriver.poll(lambda: self.toggle_state() is not None, "the headphone mute button")
        self.assertEqual(self.toggle_state(), muted)

        title = self.ok("get-accessibility-state", {"component-id": "headphoneMuteButton"})
        self.assertEqual(title["title"], "Headphone Mute")
        inner = self.ok("get-component-enablement", {"component-id": "headphoneMuteButton/button"})
        self.assertTrue(inner["exists"])
        self.assertTrue(inner["enabled"])
        self.fails("getButtonToggleState", {"componentId": "headphoneMuteButton/button"},
                   "Couldn't get toggle state for headphoneMuteButton/button")
        self.assertEqual(self.ok("getHeadphoneMute")["muted"], muted)

    def toggle_by_click_then_keyboard(self, name):
        """A click turns the mute off through the model, the mediation and the device; Tab and
        Space through the window's peer turn it on again."""
        speaker = self.toggle_state("speakerMuteButton")
        self.ok("click-component", {"component-id": "headphoneMuteButton"})
        e2edriver.poll(lambda: self.toggle_state() is False, "the click to land")
        e2edriver.poll(lambda: self.ok("getHeadphoneMute")["muted"] is False, "the device to be unmuted")
        self.screenshot(name + "-unmuted")

        # The window's default focus is the page's first control; the header comes last in the
        # window's order (logo, headphone mute, speaker mute, settings), so going back from the
        # page passes settings and the speaker mute first.
        self.ok("grab-focus")
        for _ in range(3):
            self.ok("key-press", {"key-code": "tab", "modifiers": "shift"})
        self.assertIs(self.toggle_state(), False)
        self.ok("key-press", {"key-code": "space"})
        e2edriver.poll(lambda: self.toggle_state() is True, "Space to toggle the focused button")
        e2edriver.poll(lambda: self.ok("getHeadphoneMute")["muted"] is True, "the device to be muted")
        self.assertEqual(self.toggle_state("speakerMuteButton"), speaker)
        self.screenshot(name + "-muted-again")

    def test_the_driver_plugs_in_virtual_devices_and_works_the_header(self):
        self.start()
        self.expect_no_device()
        self.fails("getHeadphoneMute", None, GET_FAILURE)
        self.fails("setHeadphoneMute", {"muted": True}, SET_FAILURE)
        self.ok("disconnectDevice")
        self.screenshot("no-device")

        self.connect(KALMORA_TWO, True)
        self.screenshot("kalmora-two-muted")
        self.toggle_by_click_then_keyboard("kalmora-two")

        self.ok("disconnectDevice")
        self.expect_no_device()
        self.ok("disconnectDevice")

        self.connect(KALMORA_ONE, True)
        self.screenshot("kalmora-one-muted")
        self.toggle_by_click_then_keyboard("kalmora-one")

        # Set through the driver, read back, but never seen by the page.
        self.ok("setHeadphoneMute", {"muted": False})
        self.assertIs(self.ok("getHeadphoneMute")["muted"], False)
        self.assertIs(self.toggle_state(), True)

        self.ok("disconnectDevice")
        self.expect_no_device()
        self.screenshot("disconnected-again")
        self.quit()

    def test_mistyped_fields_and_bad_input_on_the_link_are_survived(self):
        self.start()
        e2edriver.poll(lambda: self.showing("deviceDisconnectedPanel"), "the device disconnected panel")

        # Mistyped fields are answered.
        self.fails("getButtonToggleState", {"componentId": 5}, "Couldn't find component with ID: 5")
        self.fails("getButtonToggleState", {"component-id": "headphoneMuteButton"}, "componentId is required")
        self.fails("getButtonToggleState", None, "componentId is required")
        self.fails("setHeadphoneMute", {"muted": "yes"}, SET_FAILURE)
        # An object has no product id: the device is plugged in as product 0 and never shown.
        self.ok("connectDevice", {"productId": {"id": KALMORA_TWO}})
        self.ok("connectDevice", {"productId": 10, "headphonesMuted": "true"})
        self.assertTrue(self.showing("deviceDisconnectedPanel"))
        self.ok("disconnectDevice")
        self.assertIsNotNone(self.driver.command("connectdevice"))
        self.assertEqual(self.driver.command("connectdevice").error, "Unhandled message")

        # Frames that carry no command get no answer; each is followed by one that is answered.
        silent = [
            b"",
            b"not json",
            b"\xff\xfe{\"type\": \"quit\"}",
            b"[" * 100000,
            b"[\"type\", \"quit\"]",
            e2edriver.command_text("quit").replace("\"type\"", "\"kind\"").encode(),
            b"{\"type\": \"getHeadphoneMute\"}",
            b"{\"type\": \"getHeadphoneMute\", \"uuid\": \"00000000-0000-0000-0000-000000000000\"}",
        ]
        for payload in silent:
            with self.subTest(payload=payload[:40]):
                self.driver.send_frame(payload)
                self.assertTrue(self.driver.no_answer_within(1.0))
                self.fails("getHeadphoneMute", None, GET_FAILURE)

        self.assertTrue(self.driver.is_alive())
        self.quit()

    def test_a_broken_link_closes_and_the_application_stays(self):
        broken = {
            "wrong magic": e2edriver.frame(e2edriver.command_text("quit"), magic=0x12345678),
            "length above the cap": e2edriver.frame(b"", length=e2edriver.LENGTH_CAP + 1),
            "truncated frame": e2edriver.frame(e2edriver.command_text("quit"))[:12],
        }
        for name, data in broken.items():
            with self.subTest(name):
                self.start()
                self.fails("getHeadphoneMute", None, GET_FAILURE)
                self.driver.send_raw(data)
                if name == "truncated frame":
                    # The rest never comes: the driver goes.
                    self.driver.link.shutdown(e2edriver.socket.SHUT_WR)
                self.assertTrue(self.driver.link_closed_within())
                self.assertTrue(self.driver.alive_after(2.0), self.driver.output()[-2000:])
                self.stop_driver()

        with self.subTest("driver gone right after a screenshot"):
            self.start()
            self.ok("connectDevice", {"productId": KALMORA_TWO})
            self.driver.send_command("get-screenshot")
            self.driver.close_link()
            self.assertTrue(self.driver.alive_after(2.0), self.driver.output()[-2000:])


    def test_the_dark_theme_shows_the_same_states(self):
        self.start({"E2E_THEME": "2"})
        self.expect_no_device()
        self.screenshot("no-device-dark")
        self.connect(KALMORA_TWO, True)
        self.screenshot("kalmora-two-muted-dark")
        self.ok("click-component", {"component-id": "headphoneMuteButton"})
        e2edriver.poll(lambda: self.toggle_state() is False, "the click to land")
        self.screenshot("kalmora-two-unmuted-dark")
        self.ok("disconnectDevice")
        self.connect(KALMORA_ONE, False)
        self.screenshot("kalmora-one-unmuted-dark")
        self.quit()


class EmulatedScenarios(Scenario):
    """The emulated build: a Kalmora Two on the emulated bus from the start. Its command channel on
    standard input is reached through a named pipe (see run-prepared.sh)."""

    program_key = "emulated"

    # Lines the emulated application writes on its own, never as the answer to a command.
    ANNOUNCEMENTS = ("ready", "painted")

    def replies(self):
        lines = [line[len("emulated: "):] for line in self.driver.output().splitlines()
                 if line.startswith("emulated: ")]
        return [line for line in lines if line not in self.ANNOUNCEMENTS]

    def unit(self, query):
        """The emulated application's answer to a command on its channel. "painted" may come at any
        time before the first frame, so it is never taken for an answer."""
        before = len(self.replies())
        os.write(self.channel, (query + "\n").encode())

        def reply():
            lines = self.replies()
            return lines[before] if len(lines) > before else None

        return e2edriver.poll(reply, "a reply to " + query)

    def test_the_headphone_commands_leave_a_real_kalmora_alone(self):
        folder = os.path.join(PATHS["work_dir"], "emulated-input")
        os.makedirs(folder, exist_ok=True)
        fifo = os.path.join(folder, "input-%d" % os.getpid())
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        self.addCleanup(os.remove, fifo)
        # Opened for reading and writing, so neither end waits for the other.
        self.channel = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, self.channel)

        self.start({"E2E_INPUT": fifo})

        e2edriver.poll(lambda: not self.showing("deviceDisconnectedPanel"), "the emulated Kalmora to be mirrored")
        e2edriver.poll(lambda: self.toggle_state() is not None, "the headphone mute button")
        muted = self.toggle_state()
        writes = self.unit("unit writes")

        self.fails("setHeadphoneMute", {"muted": not muted}, SET_FAILURE)
        self.fails("getHeadphoneMute", None, GET_FAILURE)
        self.ok("disconnectDevice")

        self.assertEqual(self.unit("unit writes"), writes)
        self.assertEqual(self.toggle_state(), muted)
        self.assertFalse(self.showing("deviceDisconnectedPanel"))
        self.assertEqual(self.unit("device"), "device Two")
        self.screenshot("emulated-kalmora-two")
        self.quit()


class InstanceScenarios(Scenario):
    """The single-instance lock belongs to one user's folder: the same user's second start ends at
    once, while a copy with a folder of its own (another user, or a test beside a running product)
    starts as usual."""

    def second_start(self, home):
        """Starts the application again with the given HOME (and runtime folder) and waits for it."""
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home)
        return subprocess.run([e2edriver.OWN_DISPLAY, PATHS["application"]] + self.extra_args, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=e2edriver.scaled(60))

    def test_a_second_start_by_the_same_user_ends_at_once(self):
        first = self.start()
        second = self.second_start(first.home)
        output = second.stdout.decode("utf-8", "replace")
        self.assertEqual(second.returncode, 0, output)
        self.assertIn("Another instance is running - quitting...", output)
        self.assertTrue(first.is_alive())
        self.quit()

    def test_a_copy_with_its_own_folder_runs_beside_a_running_one(self):
        first = self.start()
        beside = e2edriver.Driver(PATHS["application"], self.extra_args,
                                  work_dir=os.path.join(PATHS["work_dir"], "beside"))
        self.addCleanup(beside.stop)
        beside.start()
        self.assertTrue(beside.command("get-component-visibility",
                                       {"component-id": "deviceDisconnectedPanel"}).success)
        self.assertNotIn("Another instance", beside.output())
        beside.command("quit")
        self.assertEqual(beside.wait_exit(e2edriver.scaled(20.0)), 0)
        self.assertTrue(first.is_alive())
        self.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--application", required=True)
    parser.add_argument("--emulated", required=True)
    parser.add_argument("--work-dir", required=True)
    options, rest = parser.parse_known_args()
    PATHS.update(application=options.application, emulated=options.emulated,
                 work_dir=os.path.abspath(options.work_dir))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
