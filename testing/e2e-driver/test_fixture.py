"""The driver against the fixture program: every built-in command, by identifier and by path, and
what the link does with input that is not a command.

The fixture program's path comes in KALMORA_E2E_FIXTURE, the folder for its HOME folders and the
screenshots in KALMORA_E2E_WORK_DIR (inside the build folder).
"""

import base64
import os
import struct
import time
import unittest

import e2edriver

FIXTURE = os.environ.get("KALMORA_E2E_FIXTURE", "")
WORK_DIR = os.environ.get("KALMORA_E2E_WORK_DIR", "")


def png_size(data):
    """Width and height of a PNG image, from its header chunk."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG image")
    return struct.unpack(">II", data[16:24])


class FixtureRuns(unittest.TestCase):

    def setUp(self):
        if not FIXTURE or not WORK_DIR:
            self.skipTest("KALMORA_E2E_FIXTURE and KALMORA_E2E_WORK_DIR name the program and a folder")
        extra_args = ["--dark"] if self._testMethodName == "test_DarkTheme" else []
        receive_buffer = 4096 if self._testMethodName == "test_ResetWhileAnswersBackUp" else None
        self.driver = e2edriver.Driver(FIXTURE, extra_args=extra_args, work_dir=WORK_DIR,
                                       receive_buffer=receive_buffer)
        self.driver.start()

    def tearDown(self):
        if getattr(self, "driver", None) is not None:
            self.driver.kill()
            # CTest shows this only when the run fails.
            print("fixture output:\n" + self.driver.output()[-4000:])
            self.driver.stop()

    # ----------------------------------------------------------------------------------------
    # Helpers

    def ok(self, command, args=None):
        answer = self.driver.command(command, args)
        self.assertTrue(answer.success, "%s %s: %r" % (command, args, answer))
        self.assertNotIn("error", answer.message)
        return answer

    def fails(self, command, args, error):
        answer = self.driver.command(command, args)
        self.assertFalse(answer.success, "%s %s: %r" % (command, args, answer))
        self.assertEqual(answer.error, error, "%s %s" % (command, args))
        self.assertNotIn("data", answer.message)
        return answer

    def data(self, command, args=None):
        return self.ok(command, args).data

    def status(self):
        return self.data("get-component-text", {"component-id": "status"})["text"]

    def await_status(self, expected, limit=e2edriver.scaled(5.0)):
        """Posted clicks land after their answer: poll the status label for a bounded time."""
        deadline = time.monotonic() + limit
        while True:
            status = self.status()
            if status == expected or time.monotonic() > deadline:
                self.assertEqual(status, expected)
                return
            time.sleep(0.02)

    def screenshot(self, args, name=None):
        image = base64.b64decode(self.data("get-screenshot", args)["image"], validate=True)
        if name is not None:
            folder = os.path.join(WORK_DIR, "screenshots")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name + ".png"), "wb") as f:
                f.write(image)
        return png_size(image)

    def quit_with_status_zero(self):
        uuid = self.driver.send_command("quit")
        answer = self.driver.wait_answer(uuid)
        self.assertTrue(answer.success, repr(answer))
        self.assertEqual(self.driver.wait_exit(e2edriver.scaled(15.0)), 0, self.driver.output())
        self.assertEqual(len(self.driver.answers_to(uuid)), 1)

    # ----------------------------------------------------------------------------------------
    # The main run

    def test_Commands(self):
        self.visibility_and_enablement()
        self.text()
        self.clicks()
        self.key_presses()
        self.screenshots()
        self.focus_and_counts()
        self.menu()
        self.sliders()
        self.text_editor()
        self.combo_boxes()
        self.accessibility()

        self.fails("no-such-command", {}, "Unhandled message")
        self.fails("Quit", None, "Unhandled message")
        self.quit_with_status_zero()

    def visibility_and_enablement(self):
        for path, exists in [("clickButton", True), ("buttons/clickButton", True),
                             ("productButtons/productButton/button", True),
                             ("hiddenButton", False), ("hiddenChild", False),
                             ("hiddenParent/hiddenChild", False), ("controls/clickButton", False),
                             ("nothing", False)]:
            self.assertEqual(self.data("get-component-visibility", {"component-id": path}),
                             {"exists": exists, "showing": exists}, path)

        for path, exists, enabled in [("clickButton", True, True),
                                      ("buttons/disabledButton", True, False),
                                      ("disabledProductButton", True, False),
                                      ("productButtons/disabledProductButton/button", True, False),
                                      ("hiddenButton", False, False)]:
            self.assertEqual(self.data("get-component-enablement", {"component-id": path}),
                             {"exists": exists, "enabled": enabled}, path)

        for command in ("get-component-visibility", "get-component-enablement"):
            self.fails(command, {}, "Missing component-id")
            self.fails(command, {"component-id": ""}, "Missing component-id")

    def text(self):
        for path, text in [("title", "E2E fixture"), ("header/title", "E2E fixture"),
                           ("textEditor", "Hello"), ("controls/textEditor", "Hello"),
                           ("label", "Label text"), ("clickButton", "Click"),
                           ("duplicates/button", "First")]:
            self.assertEqual(self.data("get-component-text", {"component-id": path}), {"text": text}, path)

        self.fails("get-component-text", {"component-id": "slider"}, "Component doesn't have text")
        self.fails("get-component-text", {"component-id": "hiddenButton"}, "No matching component")
        self.fails("get-component-text", {}, "Missing component-id")

    def clicks(self):
        # A button with onClick runs it before the answer.
        self.ok("click-component", {"component-id": "clickButton"})
        self.assertEqual(self.status(), "clickButton clicked 1")
        self.ok("click-component", {"component-id": "buttons/clickButton"})
        self.assertEqual(self.status(), "clickButton clicked 2")

        # Duplicates: skip counts matches in search order.
        self.ok("click-component", {"component-id": "button", "skip": 1})
        self.assertEqual(self.status(), "button Second 1")
        self.ok("click-component", {"component-id": "button", "skip": "0"})
        self.assertEqual(self.status(), "button First 1")
        self.ok("click-component", {"component-id": "duplicates/button"})
        self.assertEqual(self.status(), "button First 2")
        self.fails("click-component", {"component-id": "button", "skip": -1}, "Component not found: button")
        self.fails("click-component", {"component-id": "button", "skip": 4}, "Component not found: button")

        # Toggling with onClick flips at once; without onClick the framework's posted click does it.
        self.ok("click-component", {"component-id": "toggleButton"})
        self.assertEqual(self.status(), "toggleButton on 1")
        self.ok("click-component", {"component-id": "buttons/postedToggleButton"})
        self.await_status("postedToggleButton on 1")
        self.ok("click-component", {"component-id": "triggerButton"})
        self.await_status("triggerButton clicked 1")

        # Disabled buttons answer success and are not clicked, as a user could not click them.
        self.ok("click-component", {"component-id": "disabledButton"})
        self.ok("click-component", {"component-id": "disabledProductButton"})
        self.ok("click-component", {"component-id": "productButtons/disabledProductButton/button"})
        self.ok("get-focus-component")  # one more round trip for any posted click
        self.assertEqual(self.status(), "triggerButton clicked 1")

        # Product buttons and other clickable components go through ClickableComponent.
        self.ok("click-component", {"component-id": "productButton"})
        self.await_status("productButton clicked 1")
        self.ok("click-component", {"component-id": "productButtons/productButton/button"})
        self.await_status("productButton clicked 2")
        self.ok("click-component", {"component-id": "clickCounter"})
        self.assertEqual(self.status(), "clickCounter clicks 1")
        self.ok("click-component", {"component-id": "controls/clickCounter", "num-clicks": 2})
        self.assertEqual(self.status(), "clickCounter clicks 2")

        self.fails("click-component", {"component-id": "label"}, "Component not clickable: label")
        self.fails("click-component", {"component-id": "nothing"}, "Component not found: nothing")
        self.fails("click-component", {"component-id": "hiddenButton"}, "Component not found: hiddenButton")
        self.fails("click-component", {}, "Missing component-id")
        self.fails("click-component", {"component-id": 12}, "Component not found: 12")
        self.fails("click-component", ["component-id", "clickButton"], "Missing component-id")

    def key_presses(self):
        # Clicking an editor focuses it; keys through the peer reach the focused component. The
        # window system tells the window of its own focus in its own time: news that comes after the
        # click gives the focus back to the window, and a key after it is lost, before or after a
        # key that landed. So each round starts again from the same text, until both keys land.
        def backspaces_land():
            self.ok("set-text-editor-text", {"component-id": "textEditor", "value": "Hello"})
            self.ok("click-component", {"component-id": "textEditor"})
            self.ok("key-press", {"key-code": "end", "window-id": "fixtureWindow"})
            self.ok("key-press", {"key-code": "backspace", "window-id": "fixtureWindow"})
            self.ok("key-press", {"key-code": "backspace"})  # the first window when none is named
            return self.data("get-component-text", {"component-id": "textEditor"})["text"] == "Hel"

        e2edriver.poll(backspaces_land, "the editor to take both keys through the window")

        # Straight to one component's keyPressed.
        self.ok("key-press", {"key-code": "home", "focus-component": "controls/textEditor"})
        self.ok("key-press", {"key-code": "delete", "focus-component": "textEditor"})
        self.assertEqual(self.data("get-component-text", {"component-id": "textEditor"}), {"text": "el"})

        self.fails("key-press", {}, "Missing key-code argument")
        self.fails("key-press", {"key-code": ""}, "Missing key-code argument")
        self.fails("key-press", {"key-code": "a", "focus-component": "nothing"},
                   "Component not found for key press: nothing")
        self.fails("key-press", {"key-code": "a", "window-id": "noWindow"}, "Couldn't find window")

    def screenshots(self):
        window = self.screenshot({"window-id": "fixtureWindow"}, "fixture-window")
        self.assertEqual(self.screenshot({}), window)  # the first window
        self.assertEqual(self.screenshot({"component-id": "content"}), window)
        self.assertEqual(window, (480, 320))
        slider = self.screenshot({"component-id": "controls/slider"})
        self.assertEqual(self.screenshot({"component-id": "slider"}), slider)
        self.assertLess(slider[0], window[0])

        self.fails("get-screenshot", {"component-id": "nothing"}, "Component not found: nothing")
        self.fails("get-screenshot", {"window-id": "noWindow"}, "Component not found: ")

    def focus_and_counts(self):
        # Nothing here sets a "test-id", so the focused component has none to tell.
        self.ok("click-component", {"component-id": "textEditor"})
        self.assertEqual(self.data("get-focus-component"), {"component-id": ""})

        for args, count in [({"component-id": "button"}, 4),
                            ({"component-id": "button", "window-id": "fixtureWindow"}, 4),
                            ({"component-id": "button", "root-id": "duplicates"}, 2),
                            ({"component-id": "button", "root-id": "productButtons/productButton"}, 1),
                            ({"component-id": "*", "root-id": "header"}, 2),
                            ({"component-id": "hidden*"}, 0),
                            ({"component-id": "?lider"}, 1),
                            ({"component-id": "Slider"}, 0)]:
            self.assertEqual(self.data("get-component-count", args), {"count": count}, args)

        self.fails("get-component-count", {"component-id": "button", "root-id": "nothing"},
                   "Couldn't find specified root component")
        self.fails("get-component-count", {"component-id": "button", "window-id": "noWindow"},
                   "Couldn't find specified root component")
        self.fails("get-component-count", {"root-id": "duplicates"}, "Missing component-id")

        self.ok("grab-focus", {"window-id": "fixtureWindow"})
        self.ok("grab-focus")
        self.ok("grab-focus", {"window-id": "noWindow"})

    def menu(self):
        self.fails("invoke-menu", {}, "Missing menu title")
        self.fails("invoke-menu", {"title": "No such menu"}, "Not handled")

    def sliders(self):
        for path in ("slider", "controls/slider"):
            self.assertEqual(self.data("get-slider-value", {"component-id": path}), {"value": 2.0}, path)

        self.ok("set-slider-value", {"component-id": "controls/slider", "value": 10})
        self.assertEqual(self.status(), "slider 10 1")
        self.ok("set-slider-value", {"component-id": "slider", "value": "0"})
        self.assertEqual(self.data("get-slider-value", {"component-id": "slider"}), {"value": 0.0})
        self.fails("set-slider-value", {"component-id": "slider", "value": "10.5"}, "Slider value out of range: 10.5")
        self.fails("set-slider-value", {"component-id": "slider", "value": -1}, "Slider value out of range: -1")
        self.fails("set-slider-value", {"component-id": "slider", "value": "nan"}, "Slider value out of range: nan")
        self.assertEqual(self.data("get-slider-value", {"component-id": "slider"}), {"value": 0.0})

        for command in ("get-slider-value", "set-slider-value"):
            self.fails(command, {"component-id": "label"}, "Component is not a N4juce6SliderE: label")
            self.fails(command, {"component-id": "nothing"}, "Component not found: nothing")
            self.fails(command, {"component-id": "slider", "skip": 1}, "Component not found: slider")
            self.fails(command, {}, "Missing component-id")

    def text_editor(self):
        self.ok("set-text-editor-text", {"component-id": "controls/textEditor", "value": "Driver text"})
        self.assertEqual(self.data("get-component-text", {"component-id": "textEditor"}), {"text": "Driver text"})
        self.ok("set-text-editor-text", {"component-id": "textEditor", "value": 42})
        self.assertEqual(self.data("get-component-text", {"component-id": "textEditor"}), {"text": "42"})

        self.fails("set-text-editor-text", {"component-id": "nothing", "value": "x"}, "nothing not found")
        self.fails("set-text-editor-text", {"component-id": "label", "value": "x"}, "label is not a juce::TextEditor")
        self.fails("set-text-editor-text", {"value": "x"}, "Missing component-id")

    def combo_boxes(self):
        for path in ("comboBox", "controls/comboBox"):
            self.assertEqual(self.data("get-combo-box-selected-item-index", {"component-id": path}), {"value": 1})
            self.assertEqual(self.data("get-combo-box-num-items", {"component-id": path}), {"value": 3})

        self.ok("set-combo-box-selected-item-index", {"component-id": "controls/comboBox", "value": 2})
        self.assertEqual(self.status(), "comboBox 2 1")
        self.ok("set-combo-box-selected-item-index", {"component-id": "comboBox", "value": "0"})
        self.assertEqual(self.data("get-combo-box-selected-item-index", {"component-id": "comboBox"}), {"value": 0})
        self.fails("set-combo-box-selected-item-index", {"component-id": "comboBox", "value": 3},
                   "ComboBox value out of range: 3")
        self.fails("set-combo-box-selected-item-index", {"component-id": "comboBox", "value": -1},
                   "ComboBox value out of range: -1")

        for command in ("get-combo-box-selected-item-index", "get-combo-box-num-items",
                        "set-combo-box-selected-item-index"):
            self.fails(command, {"component-id": "slider"}, "Component is not a N4juce8ComboBoxE: slider")
            self.fails(command, {"component-id": "nothing"}, "Component not found: nothing")
            self.fails(command, {}, "Missing component-id")

    def accessibility(self):
        for path in ("slider", "controls/slider"):
            state = self.data("get-accessibility-state", {"component-id": path})
            self.assertEqual(list(state), sorted(state))
            self.assertEqual(state["title"], "Slider")
            self.assertIs(state["accessible"], True)
            self.assertIs(state["handler"], True)
            self.assertEqual(state["display"], "0.0")

        label = self.data("get-accessibility-state", {"component-id": "label"})
        # A label's handler tells its text as title and its tooltip as help.
        self.assertEqual((label["title"], label["description"], label["help"]), ("Label text", "Label description", ""))

        self.assertEqual(self.data("get-accessibility-parent", {"component-id": "slider"}), {"parent": "fixtureWindow"})

        # Plain components are no focus containers: their handlers list no children, and the window's
        # handler lists the accessible components below it, hidden ones left out.
        self.assertEqual(self.data("get-accessibility-parent", {"component-id": "controls/slider"}),
                         {"parent": "fixtureWindow"})
        self.assertEqual(self.data("get-accessibility-children", {"component-id": "controls"}), {"children": []})
        self.assertEqual(self.data("get-accessibility-children", {"component-id": "content/controls"}), {"children": []})
        children = self.data("get-accessibility-children", {"component-id": "fixtureWindow"})["children"]
        self.assertEqual(children[0], "content")
        for child in ("clickButton", "textEditor", "slider", "comboBox", "label", "clickCounter"):
            self.assertIn(child, children)
        for hidden in ("hiddenButton", "hiddenParent", "hiddenChild"):
            self.assertNotIn(hidden, children)
        self.fails("get-accessibility-state", {"component-id": "hiddenButton"}, "hiddenButton not found")

        for command in ("get-accessibility-state", "get-accessibility-parent", "get-accessibility-children"):
            self.fails(command, {"component-id": "nothing"}, "nothing not found")
            self.fails(command, {}, "Missing component-id")

    def test_DarkTheme(self):
        # For looking at: the fixture window in the dark theme, after a few actions.
        self.ok("click-component", {"component-id": "toggleButton"})
        self.ok("set-slider-value", {"component-id": "slider", "value": 7.5})
        self.assertEqual(self.screenshot({"window-id": "fixtureWindow"}, "fixture-window-dark"), (480, 320))
        # The framework's own quit command, by its menu name, ends the program as "quit" does.
        self.ok("invoke-menu", {"title": "Quit"})
        self.assertEqual(self.driver.wait_exit(e2edriver.scaled(15.0)), 0, self.driver.output())

    # ----------------------------------------------------------------------------------------
    # Input that is not a command, on the live link

    def test_LiveLinkBadInput(self):
        d = self.driver
        valid = e2edriver.command_text("get-component-visibility", {"component-id": "clickButton"},
                                       "00000000-0000-0000-0000-000000000001")
        bad_payloads = [
            b"",
            b"not json",
            valid.encode("utf-8")[:-5] + b"\xff\xfe\"}}",
            b"[" * 100000,
            ("[" * 65 + "]" * 65).encode(),
            b"[" + valid.encode("utf-8") + b"]",
            b'{"uuid":"6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b"}',
            b'{"type":"quit"}',
            b'{"type":"quit","uuid":"00000000-0000-0000-0000-000000000000"}',
            b'{"type":"quit","uuid":""}',
            b'null',
        ]
        for payload in bad_payloads:
            d.send_frame(payload)
            self.assertTrue(d.no_answer_within(1.0), payload[:40])
            self.assertTrue(self.data("get-component-visibility", {"component-id": "clickButton"})["exists"])

        # Unknown commands are answered, and mistyped arguments read as text.
        self.fails("no-such-command", {"component-id": "clickButton"}, "Unhandled message")
        self.fails("click-component", {"component-id": True}, "Component not found: 1")
        self.fails("click-component", 5, "Missing component-id")
        self.fails("click-component", "clickButton", "Missing component-id")
        self.fails("get-slider-value", {"component-id": ["slider"]}, "Component not found: [Array]")
        answer = self.driver.command("get-slider-value", {"component-id": {"id": "slider"}})
        self.assertFalse(answer.success)
        self.assertTrue(answer.error.startswith("Component not found: Object 0x"), answer.error)
        self.fails("key-press", {"key-code": None}, "Missing key-code argument")
        # Text that is no number reads as 0, the framework's way.
        self.ok("set-combo-box-selected-item-index", {"component-id": "comboBox", "value": "x"})
        self.assertEqual(self.data("get-combo-box-selected-item-index", {"component-id": "comboBox"}), {"value": 0})
        self.ok("set-slider-value", {"component-id": "slider", "value": True})
        self.assertEqual(self.data("get-slider-value", {"component-id": "slider"}), {"value": 1.0})

        # A uuid in capitals without dashes comes back in the dashed lower-case form.
        uuid = "6F1C2E3A4B5D4E6F8A9B0C1D2E3F4A5B"
        d.send_frame(e2edriver.command_text("grab-focus", None, uuid))
        answer = d.wait_answer(uuid)
        self.assertEqual(answer.uuid, "6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b")

        # Two frames in one write are answered in order.
        first = e2edriver.command_text("get-focus-component", None, "00000000-0000-0000-0000-00000000000a")
        second = e2edriver.command_text("get-focus-component", None, "00000000-0000-0000-0000-00000000000b")
        d.send_raw(e2edriver.frame(first) + e2edriver.frame(second))
        d.wait_answer("00000000-0000-0000-0000-00000000000b")
        uuids = [a.uuid for a in d.answers()][-2:]
        self.assertEqual(uuids, ["00000000-0000-0000-0000-00000000000a", "00000000-0000-0000-0000-00000000000b"])

        self.quit_with_status_zero()

    # ----------------------------------------------------------------------------------------
    # Input that ends the link: the program lives on

    def assert_link_ends_and_program_lives(self):
        self.assertTrue(self.driver.link_closed_within(), "the link stayed open")
        self.assertTrue(self.driver.alive_after(2.0), "the program exited:\n" + self.driver.output())

    def test_WrongMagic(self):
        self.ok("get-focus-component")
        self.driver.send_frame(e2edriver.command_text("get-focus-component"), magic=0x19900630)
        self.assert_link_ends_and_program_lives()

    def test_LengthAboveCap(self):
        self.ok("get-focus-component")
        self.driver.send_raw(struct.pack("<II", e2edriver.MAGIC, e2edriver.LENGTH_CAP + 1))
        self.assert_link_ends_and_program_lives()

    def test_TruncatedFrame(self):
        self.ok("get-focus-component")
        whole = e2edriver.frame(e2edriver.command_text("get-focus-component"))
        self.driver.send_raw(whole[:len(whole) - 3])
        # The driver's half goes: the program sees the frame end short.
        self.driver.shutdown_write()
        self.assert_link_ends_and_program_lives()

    def test_ClosedAfterScreenshot(self):
        self.ok("get-focus-component")
        self.driver.send_command("get-screenshot", {"window-id": "fixtureWindow"})
        self.driver.close_link()
        self.assertTrue(self.driver.alive_after(2.0), "the program exited:\n" + self.driver.output())

    def test_ResetWhileAnswersBackUp(self):
        # The driver stops reading, so screenshot answers fill the link and the program is writing
        # when the reset comes: its next write meets a link that is gone.
        self.ok("get-focus-component")
        self.driver.pause_reading()
        # More answer bytes than the program's send buffer can grow to (4 MiB here) and ours holds.
        command = e2edriver.frame(e2edriver.command_text("get-screenshot", {"window-id": "fixtureWindow"}))
        self.driver.send_raw(b"".join(command for _ in range(400)))
        # Wait for the answers to stop coming (half a second without a byte): the program is then
        # stuck in a write.
        settled, last = 0, -1
        deadline = time.monotonic() + e2edriver.scaled(20.0)
        while settled < 50 and time.monotonic() < deadline:
            unread = self.driver.unread_bytes()
            settled = settled + 1 if unread == last else 0
            last = unread
            time.sleep(0.01)
        self.assertGreater(last, 0)
        self.driver.reset_link()
        self.assertTrue(self.driver.alive_after(2.0), "the program exited:\n" + self.driver.output())


if __name__ == "__main__":
    unittest.main()
