"""Drives a program that carries the automation link.

The driver listens on the loopback interface, starts the program under test with
"--e2e-test-port=<port>" and waits for it to connect. Every message on the link is one frame:
the magic 0x30061990, the payload length (both unsigned 32-bit, little-endian), then the payload,
one JSON text in UTF-8. Commands carry a fresh uuid; answers are matched to commands by it.

Only the standard library is used, so the driver runs wherever Python 3 does.
"""

import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import uuid as uuidlib

MAGIC = 0x30061990
HEADER = struct.Struct("<II")
LENGTH_CAP = 16 * 1024 * 1024

# A sanitizer build runs the program several times slower: its tests set this factor, which stretches
# every wait for an outcome (never a period in which nothing may happen).
LIMIT_FACTOR = float(os.environ.get("KALMORA_TEST_LIMIT_FACTOR", "1"))


def scaled(seconds):
    """A limit written for the plain build, in this build."""
    return seconds * LIMIT_FACTOR


ACCEPT_TIMEOUT = scaled(10.0)
ANSWER_TIMEOUT = scaled(10.0)
CLOSE_TIMEOUT = scaled(10.0)
EXIT_TIMEOUT = scaled(10.0)
QUIET_PERIOD = 1.0


POLL_LIMIT = scaled(10.0)
POLL_PERIOD = 0.05

# Starts a program on an X display server of its own (Xvfb), which ends with the program.
OWN_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "on-own-display.sh")


class DriverError(Exception):
    pass


def poll(condition, what, limit=POLL_LIMIT):
    """Asks again until the condition holds; the last value it gave, or a failure naming what was awaited.
    For effects the program makes later (posted clicks, focus that the window system grants)."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("still waiting after %.0f s for %s" % (limit, what))
        time.sleep(POLL_PERIOD)


def frame(payload, magic=MAGIC, length=None):
    """The bytes of one frame around a payload (bytes or text); the header's fields may be forced."""
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    if length is None:
        length = len(payload)
    return HEADER.pack(magic & 0xFFFFFFFF, length & 0xFFFFFFFF) + payload


def command_text(command_type, args=None, uuid=None):
    """The JSON text of a command; a uuid of None gets a fresh one."""
    message = {"type": command_type, "uuid": str(uuid if uuid is not None else uuidlib.uuid4())}
    if args is not None:
        message["args"] = args
    return json.dumps(message)


class Response:
    """One answer from the program: the decoded JSON object and its raw text."""

    def __init__(self, message, text):
        self.message = message
        self.text = text

    @property
    def uuid(self):
        return self.message.get("uuid")

    @property
    def success(self):
        return self.message.get("success") is True

    @property
    def error(self):
        return self.message.get("error")

    @property
    def data(self):
        return self.message.get("data", {})

    def __getitem__(self, key):
        return self.data[key]

    def __repr__(self):
        return "Response(%s)" % json.dumps(self.message, sort_keys=True)


class Driver:
    """One program under test and its link.

    program is the program's path, or a list: the program and the arguments that go before the
    driver's (an interpreter and its script). work_dir is where the program's fresh HOME folder is
    made (inside the build folder); the program's output goes to "output.log" in that folder. With use_xvfb the program runs on an X
    display server of its own (OWN_DISPLAY); without it, it uses the caller's DISPLAY.
    receive_buffer sets the link's receive buffer (with pause_reading, answers then back up soon).
    Use it as a context manager, or call start() and stop().
    """

    def __init__(self, program, extra_args=(), work_dir=None, use_xvfb=True, env=None,
                 accept_timeout=ACCEPT_TIMEOUT, keep_home=False, receive_buffer=None):
        self.program = program
        self.extra_args = list(extra_args)
        self.work_dir = os.path.abspath(work_dir or os.getcwd())
        self.use_xvfb = use_xvfb
        self.env = dict(env) if env is not None else None
        self.accept_timeout = accept_timeout
        self.keep_home = keep_home
        self.receive_buffer = receive_buffer  # bytes; small values make the program's writes back up

        self.home = None
        self.port = None
        self.process = None
        self.listener = None
        self.link = None
        self._output = None

        self._lock = threading.Condition()
        self._answers = []          # every Response in arrival order
        self._events = []           # every event object in arrival order
        self._unreadable = []       # frames that were not JSON objects
        self._link_closed = False
        self._bad_frame = None      # why the incoming stream stopped making sense
        self._reader = None
        self._reading = threading.Event()  # cleared while the driver stops reading
        self._reading.set()
        self._parked = threading.Event()   # set while the reader waits for reading to resume

    # ----------------------------------------------------------------------------------------
    # Start and stop

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        os.makedirs(self.work_dir, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="e2e-home-", dir=self.work_dir)

        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.receive_buffer is not None:
            # Set before listening, so the accepted link has it from its first byte.
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]

        env = dict(self.env if self.env is not None else os.environ)
        env["HOME"] = self.home
        # The single-instance lock lives in the runtime folder: a folder of its own keeps a copy under
        # test clear of a product the user runs beside it.
        env["XDG_RUNTIME_DIR"] = self.home
        program = list(self.program) if isinstance(self.program, (list, tuple)) else [self.program]
        command = program + ["--e2e-test-port=%d" % self.port] + self.extra_args
        if self.use_xvfb:
            command = [OWN_DISPLAY] + command
        self._output = open(os.path.join(self.home, "output.log"), "wb")
        # A session of its own, so the program and its X server go together.
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        try:
            self.accept()
        except BaseException:
            # A caller whose start fails never gets to stop(): leave nothing running.
            self.stop()
            raise

    def accept(self, timeout=None):
        """Waits for the program to connect; fails after the time-out or when it exits first."""
        deadline = time.monotonic() + (timeout if timeout is not None else self.accept_timeout)
        self.listener.settimeout(0.1)
        while True:
            try:
                connection, _ = self.listener.accept()
                break
            except socket.timeout:
                if self.process.poll() is not None:
                    raise DriverError("the program exited with status %s before connecting; "
                                      "output:\n%s" % (self.process.returncode, self.output()))
                if time.monotonic() > deadline:
                    raise DriverError("the program did not connect within the time-out; "
                                      "output:\n%s" % self.output())
        connection.setblocking(True)
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.link = connection
        self._reader = threading.Thread(target=self._read_frames, name="e2e driver reader",
                                        daemon=True)
        self._reader.start()

    def stop(self):
        """Ends the program if it still runs, closes everything and removes the HOME folder."""
        self.kill()
        self.close_link()
        if self.listener is not None:
            self.listener.close()
            self.listener = None
        if self._output is not None:
            self._output.close()
            self._output = None
        if self.home is not None and not self.keep_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def output(self):
        """What the program wrote so far."""
        if self.home is None:
            return ""
        try:
            with open(os.path.join(self.home, "output.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    # ----------------------------------------------------------------------------------------
    # The process

    def is_alive(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """The exit status, or None when the program is still running after the time-out."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def alive_after(self, seconds):
        """Whether the program still runs after the given time (returns early when it exits)."""
        return self.wait_exit(seconds) is None

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait(timeout=EXIT_TIMEOUT)

    # ----------------------------------------------------------------------------------------
    # Sending

    def send_raw(self, data):
        """Writes bytes as they are (several frames, part of a frame, anything)."""
        self.link.sendall(data)

    def send_frame(self, payload, magic=MAGIC, length=None):
        self.send_raw(frame(payload, magic, length))

    def send_command(self, command_type, args=None, uuid=None):
        """Sends a command without waiting; returns the uuid it carries."""
        uuid = uuid if uuid is not None else str(uuidlib.uuid4())
        self.send_frame(command_text(command_type, args, uuid))
        return uuid

    def command(self, command_type, args=None, timeout=ANSWER_TIMEOUT):
        """Sends a command and returns its answer."""
        return self.wait_answer(self.send_command(command_type, args), timeout)

    def pause_reading(self):
        """Stops taking answers off the link (after the chunk being read), so that the program's
        writes back up; resume_reading() takes them again."""
        self._reading.clear()

    def resume_reading(self):
        self._reading.set()

    def unread_bytes(self):
        """How many received bytes wait in the driver's socket."""
        import array
        import fcntl
        import termios
        count = array.array("i", [0])
        fcntl.ioctl(self.link.fileno(), termios.FIONREAD, count)
        return count[0]

    def reset_link(self):
        """Closes the link with a reset, dropping whatever the program sent that is still unread."""
        if self.link is not None:
            # A reader inside recv would keep the socket, and the reset, until data came.
            if not self._reading.is_set() and not self._parked.wait(ANSWER_TIMEOUT):
                raise DriverError("the reader did not stop reading")
            self.link.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self._drop_link()

    def shutdown_write(self):
        """Ends the driver's sending half; answers can still come in."""
        self.link.shutdown(socket.SHUT_WR)

    def close_link(self):
        """Closes the driver's end of the link."""
        if self.link is not None:
            try:
                self.link.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._drop_link()

    def _drop_link(self):
        """Closes the socket and lets the reader end."""
        if self.link is not None:
            self.link.close()
            self.link = None
        self._reading.set()
        if self._reader is not None:
            self._reader.join(timeout=CLOSE_TIMEOUT)
            self._reader = None

    # ----------------------------------------------------------------------------------------
    # Receiving

    def wait_answer(self, uuid, timeout=ANSWER_TIMEOUT):
        """The first answer carrying the uuid (compared as a UUID, so any text form works)."""
        wanted = uuidlib.UUID(str(uuid))
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for answer in self._answers:
                    if _same_uuid(answer.uuid, wanted):
                        return answer
                if self._bad_frame is not None:
                    raise DriverError(self._bad_frame)
                if self._link_closed:
                    raise DriverError("the link closed before an answer to %s came" % uuid)
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise DriverError("no answer to %s within %.1f s" % (uuid, timeout))
                self._lock.wait(remaining)

    def answers_to(self, uuid):
        """Every answer so far that carries the uuid."""
        wanted = uuidlib.UUID(str(uuid))
        with self._lock:
            return [a for a in self._answers if _same_uuid(a.uuid, wanted)]

    def answers(self):
        with self._lock:
            return list(self._answers)

    def events(self):
        with self._lock:
            return list(self._events)

    def no_answer_within(self, seconds=QUIET_PERIOD):
        """True when no frame at all arrives in the given time (and the link stays open)."""
        with self._lock:
            count = len(self._answers) + len(self._events) + len(self._unreadable)
            deadline = time.monotonic() + seconds
            while True:
                if len(self._answers) + len(self._events) + len(self._unreadable) != count:
                    return False
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return not self._link_closed
                self._lock.wait(remaining)

    def link_closed_within(self, seconds=CLOSE_TIMEOUT):
        """True when the program closes the link within the given time (a limit: it returns when the
        link closes)."""
        deadline = time.monotonic() + seconds
        with self._lock:
            while not self._link_closed:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self._lock.wait(remaining)
            return True

    def link_closed(self):
        with self._lock:
            return self._link_closed

    def _read_frames(self):
        link = self.link
        try:
            while True:
                header = _read_exactly(link, HEADER.size, self._reading, self._parked)
                if header is None:
                    break
                magic, length = HEADER.unpack(header)
                if magic != MAGIC:
                    self._fail("an answer frame has the magic 0x%08x" % magic)
                    break
                if length > LENGTH_CAP:
                    self._fail("an answer frame announces %d bytes" % length)
                    break
                payload = _read_exactly(link, length, self._reading, self._parked)
                if payload is None:
                    self._fail("the link closed inside an answer frame")
                    break
                self._take(payload)
        except (OSError, ValueError):
            pass  # closed under the reader by the driver itself
        with self._lock:
            self._link_closed = True
            self._lock.notify_all()

    def _take(self, payload):
        try:
            text = payload.decode("utf-8")
            message = json.loads(text)
        except (UnicodeDecodeError, ValueError):
            message, text = None, payload
        with self._lock:
            if isinstance(message, dict) and message.get("type") == "response":
                self._answers.append(Response(message, text))
            elif isinstance(message, dict) and message.get("type") == "event":
                self._events.append(message)
            else:
                self._unreadable.append(text)
            self._lock.notify_all()

    def _fail(self, why):
        with self._lock:
            self._bad_frame = why
            self._lock.notify_all()


def _same_uuid(text, wanted):
    try:
        return uuidlib.UUID(str(text)) == wanted
    except ValueError:
        return False


def _read_exactly(link, size, reading=None, parked=None):
    """size bytes from the socket, or None when it closes first; waits while reading is cleared."""
    chunks = []
    while size > 0:
        if reading is not None and not reading.is_set():
            parked.set()
            reading.wait()
            parked.clear()
        chunk = link.recv(min(size, 1 << 16))
        if not chunk:
            return None
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)
