"""The Python module against the camsim program (QN_CAMERA_DIR set by the runner)."""
import threading
import time
import unittest

import tarnapi

try:
    import numpy
except ImportError:
    numpy = None


class TarnapiTest(unittest.TestCase):
    def test_open_serial_and_count(self):
        with tarnapi.Camera(width=64, height=48) as cam:
            self.assertEqual(cam.serial, "TOOLS-TEST")
            self.assertEqual(cam.ordinal, 0)  # the first attached camera
            self.assertEqual(cam.count_free(), 1)  # this one is held now

    def test_raw_and_rgb_frames(self):
        with tarnapi.Camera(width=64, height=48) as cam:
            raw = cam.grab_raw()
            self.assertEqual(len(raw), 64 * 48)
            self.assertGreater(len(set(raw)), 1)
            rgb = cam.grab_rgb()
            if numpy is None:
                self.assertEqual(len(rgb), 64 * 48 * 3)
            else:
                self.assertEqual(rgb.shape, (48, 64, 3))
                self.assertEqual(rgb.dtype, numpy.uint8)
                self.assertGreater(int(rgb.max()), int(rgb.min()))

    def test_headless_preview_calls_back(self):
        frames = []
        seen = threading.Event()

        def on_frame():
            frames.append(time.monotonic())
            if len(frames) >= 5:
                seen.set()

        with tarnapi.Camera(width=64, height=48) as cam:
            cam.start_preview(on_frame)
            self.assertTrue(seen.wait(10))
            cam.stop_preview()
            after = len(frames)
            time.sleep(0.2)
            self.assertEqual(len(frames), after, "no frame after the stop")

    def test_errors_carry_status_and_name(self):
        first = tarnapi.Camera(width=64, height=48)
        second = tarnapi.Camera(width=64, height=48)
        try:
            with self.assertRaises(tarnapi.Error) as caught:
                tarnapi.Camera(width=64, height=48)  # both served cameras are held
            self.assertEqual((caught.exception.status, caught.exception.name), (9, "NO_CAMERA"))
            with self.assertRaises(tarnapi.Error) as caught:
                first.stop_preview()
            self.assertEqual((caught.exception.status, caught.exception.name), (7, "NO_PREVIEW"))
            with self.assertRaises(tarnapi.Error) as caught:
                tarnapi.Camera(width=4096, height=4096)
            self.assertEqual(caught.exception.name, "BAD_ARGUMENT")
        finally:
            first.close()
            second.close()


if __name__ == "__main__":
    unittest.main()
