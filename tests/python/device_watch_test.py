"""tarnapi.watch and the frame iterator against a camsim program of its own,
whose slots the test unplugs and plugs back through the program's commands."""
import faulthandler
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tarnapi

# A loop that hangs prints every thread's stack instead of waiting for ctest's time-out.
faulthandler.dump_traceback_later(90, exit=True)


class DeviceWatchTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.camsim = subprocess.Popen(
            [os.environ["CAMSIM_PROGRAM"], "--dir", self.dir.name, "--slots", "0,1", "--unthrottled"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertIn("serving slots 0,1", self.camsim.stdout.readline())
        os.environ["QN_CAMERA_DIR"] = self.dir.name

    def tearDown(self):
        self.camsim.stdin.close()
        self.camsim.terminate()
        self.camsim.wait()
        self.camsim.stdout.close()
        self.dir.cleanup()

    def command(self, line):
        self.camsim.stdin.write(line + "\n")
        self.camsim.stdin.flush()
        self.assertEqual(self.camsim.stdout.readline().strip(), "ok", line)

    def test_iterator_sees_lost_and_back_of_a_held_camera(self):
        with tarnapi.Camera(width=64, height=48, serial="QN2SIM0000") as cam:
            events = tarnapi.watch()
            give_up = threading.Timer(10, events.stop)  # ends the loop if events stay away
            give_up.start()
            self.addCleanup(give_up.cancel)
            stream = iter(events)
            self.command("unplug 0")
            seen = [next(stream, None), next(stream, None)]
            self.command("replug 0")
            seen += [next(stream, None), next(stream, None)]
            events.stop()
            self.assertEqual(list(stream), [], "the loop ends after stop")
            self.assertEqual(seen, [("removed", "QN2SIM0000"), ("lost", "QN2SIM0000"),
                                    ("arrived", "QN2SIM0000"), ("back", "QN2SIM0000")])
            self.assertEqual(len(cam.grab_raw()), 64 * 48)

    def test_pictures_kept_from_the_callback_stay_readable(self):
        import numpy
        cam = tarnapi.Camera(width=64, height=48, serial="QN2SIM0000")
        kept = []
        enough = threading.Event()

        def on_picture(frame):
            if len(kept) < 3:
                kept.append((frame, frame[10:20, 5:], frame.copy()))
            else:
                enough.set()

        cam.start_preview(on_picture=on_picture)
        self.assertTrue(enough.wait(10))

        def check(when):
            for frame, part, copy in kept:
                numpy.testing.assert_array_equal(frame, copy, "frame " + when)
                numpy.testing.assert_array_equal(part, copy[10:20, 5:], "slice " + when)
                self.assertEqual(frame.sequence, copy.sequence)

        self.command("unplug 0")
        check("after the unplug")
        cam.stop_preview()  # frees the library's picture buffer
        check("after the stop")
        cam.close()
        check("after the close")
        self.command("replug 0")

    def test_frame_loop_times_out_on_an_unplugged_camera_and_goes_on_after_a_replug(self):
        with tarnapi.Camera(width=64, height=48, serial="QN2SIM0001") as cam:
            with cam.frames(max_queue=4, timeout=1.0) as it:
                first = next(it).sequence
                self.command("unplug 1")
                # Frames fetched before the unplug may still be queued.
                started = time.monotonic()
                with self.assertRaises(tarnapi.Error) as caught:
                    for _ in it:
                        started = time.monotonic()
                waited = time.monotonic() - started
                self.assertEqual(caught.exception.name, "TRANSFER_FAILED")
                self.assertTrue(0.9 <= waited < 30, waited)
                self.assertTrue(cam.previewing)
                self.command("replug 1")
                again = None
                deadline = time.monotonic() + 30
                while again is None and time.monotonic() < deadline:
                    try:
                        again = next(it)
                    except tarnapi.Error:
                        pass  # the library is still reopening the camera
                self.assertIsNotNone(again, "no frame after the replug")
                self.assertGreater(again.sequence, first)
                self.command("unplug 1")
                stopping = time.monotonic()
            # Leaving the loop stops the preview while the camera is away.
            self.assertFalse(cam.previewing)
            self.assertLess(time.monotonic() - stopping, 30)

    def test_callback_replaced_and_stopped(self):
        first, second = [], []
        arrived = threading.Event()

        def on_second(event):
            second.append(event)
            if event.event == "arrived":
                arrived.set()

        with tarnapi.watch(first.append):
            pass  # stopped at once
        watch = tarnapi.watch(lambda event: 1 / 0)  # a raising callback is counted, not fatal
        self.command("unplug 1")
        deadline = time.monotonic() + 10
        while watch.callback_errors == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        replaced = tarnapi.watch(on_second)
        self.command("replug 1")
        self.assertTrue(arrived.wait(10))
        replaced.stop()
        self.assertEqual(first, [])
        self.assertEqual(second, [("arrived", "QN2SIM0001")])
        self.assertEqual(watch.callback_errors, 1)


if __name__ == "__main__":
    unittest.main()
