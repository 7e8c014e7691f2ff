"""The Python module against the camsim program (QN_CAMERA_DIR set by the runner)."""
import contextlib
import io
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

    def test_cameras_listed_and_opened_by_serial(self):
        self.assertEqual(tarnapi.cameras(), [("TOOLS-TEST", 0, False), ("TOOLS-TEST", 1, False)])
        with tarnapi.Camera(width=64, height=48) as first:
            self.assertEqual([c.in_use for c in tarnapi.cameras()], [True, False])
            with tarnapi.Camera(width=64, height=48, serial="TOOLS-TEST") as second:
                self.assertIsNone(second.ordinal)
                self.assertEqual(second.serial, "TOOLS-TEST")
                self.assertEqual(len(second.grab_raw()), 64 * 48)
                self.assertEqual([c.in_use for c in tarnapi.cameras()], [True, True])
                with self.assertRaises(tarnapi.Error) as caught:
                    tarnapi.Camera(width=64, height=48, serial="TOOLS-TEST")
                self.assertEqual((caught.exception.call, caught.exception.name), ("QN_Usb2InitSerial", "IN_USE"))
            self.assertEqual(first.ordinal, 0)
        with self.assertRaises(tarnapi.Error) as caught:
            tarnapi.Camera(width=64, height=48, serial="NOT-ATTACHED")
        self.assertEqual(caught.exception.name, "SERIAL_UNKNOWN")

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

    def test_restarts_never_free_a_callback_in_use(self):
        counts = [0, 0]
        with tarnapi.Camera(width=64, height=48) as cam:
            for cycle in range(40):
                arrived = threading.Event()

                def on_frame(slot=cycle % 2):
                    counts[slot] += 1
                    arrived.set()

                cam.start_preview(on_frame)
                self.assertTrue(arrived.wait(10))
                # Starting again while frames flow is refused; the running
                # preview keeps calling the callback it has.
                for _ in range(10):
                    with self.assertRaises(tarnapi.Error) as caught:
                        cam.start_preview(lambda: None)
                    self.assertEqual(caught.exception.name, "PREVIEW_RUNNING")
                arrived.clear()
                self.assertTrue(arrived.wait(10))
                cam.stop_preview()
        self.assertGreater(min(counts), 0)

    def test_raising_callback_reported_once_then_counted(self):
        def on_frame():
            raise ValueError("bad frame handler")

        stderr = io.StringIO()
        with tarnapi.Camera(width=64, height=48) as cam, contextlib.redirect_stderr(stderr):
            cam.start_preview(on_frame)
            deadline = time.monotonic() + 10
            while cam.callback_errors < 5 and time.monotonic() < deadline:
                time.sleep(0.01)
            cam.stop_preview()
            self.assertGreaterEqual(cam.callback_errors, 5)
        self.assertEqual(stderr.getvalue().count("ValueError: bad frame handler"), 1, stderr.getvalue())

    def test_gains_outside_the_camera_range_are_refused(self):
        for gains in [(300, 16, 16), (16, 64, 16), (16, 16, -1), (16, 16), (1.5, 2, 3)]:
            with self.subTest(gains=gains):
                with self.assertRaises(tarnapi.Error) as caught:
                    tarnapi.Camera(width=64, height=48, gains=gains)
                self.assertEqual(caught.exception.name, "BAD_ARGUMENT")
        with tarnapi.Camera(width=64, height=48, gains=(0, 63, 63)) as cam:
            self.assertEqual(len(cam.grab_raw()), 64 * 48)

    @unittest.skipIf(numpy is None, "needs NumPy")
    def test_transposed_rgb_is_the_picture_turned(self):
        transpose, flip = 0x80, 0x20
        for control in (0, flip):
            with self.subTest(control=control):
                with tarnapi.Camera(width=640, height=480, control=control) as upright, \
                        tarnapi.Camera(width=640, height=480, control=control | transpose) as turned:
                    picture = upright.grab_rgb()
                    turned_picture = turned.grab_rgb()
                self.assertEqual(picture.shape, (480, 640, 3))
                self.assertEqual(turned_picture.shape, (640, 480, 3))
                # The scene's moving object and the colour edges may differ a
                # little; scrambled rows differ everywhere.
                difference = numpy.abs(turned_picture.astype(int) - picture.transpose(1, 0, 2).astype(int))
                self.assertLess(numpy.median(difference), 4)
                self.assertLess(numpy.mean(difference > 24), 0.05)

    def test_frame_info_inside_the_callback_and_after(self):
        infos = []
        done = threading.Event()
        with tarnapi.Camera(width=128, height=96, x=8, y=4, exposure=300, gains=(20, 30, 40)) as cam:
            with self.assertRaises(tarnapi.Error) as caught:
                cam.frame_info()
            self.assertEqual(caught.exception.name, "REFUSED")  # no frame yet

            def on_frame():
                infos.append(cam.frame_info())
                if len(infos) == 20:
                    done.set()

            cam.start_preview(on_frame)
            self.assertTrue(done.wait(10))
            cam.stop_preview()
            last = cam.frame_info()
        self.assertEqual([i.sequence for i in infos], list(range(infos[0].sequence, infos[0].sequence + len(infos))))
        self.assertEqual(last, infos[-1])
        self.assertTrue(all(a.monotonic_ns < b.monotonic_ns for a, b in zip(infos, infos[1:])))
        self.assertLess(abs(infos[-1].monotonic_ns - time.monotonic_ns()), 10 ** 10)
        self.assertLess(abs(infos[-1].realtime_ns - time.time_ns()), 10 ** 10)
        first = infos[0]
        self.assertEqual((first.width, first.height, first.x, first.y), (128, 96, 8, 4))
        self.assertEqual((first.exposure, first.gains, first.decimation), (300, (20, 30, 40), 1))
        self.assertEqual((first.failed, first.triggered), (0, False))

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

    def test_a_closed_camera_answers_no_stale_settings(self):
        cam = tarnapi.Camera(width=64, height=48, exposure=100)
        cam.close()
        for name in ("exposure", "gains", "offset", "window", "control", "decimation", "flip", "clear_view",
                     "gamma", "colour", "enhancement", "serial"):
            with self.subTest(name=name), self.assertRaises(tarnapi.Error) as caught:
                getattr(cam, name)
            self.assertEqual(caught.exception.name, "NULL_HANDLE")
        with self.assertRaises(tarnapi.Error):
            cam.exposure = 200

    def test_status_texts_and_version_from_the_library(self):
        self.assertIn("Frame", tarnapi.__all__)
        self.assertEqual(tarnapi.status_text(12345), "unknown status")
        texts = {code: tarnapi.status_text(code) for code in tarnapi.STATUS_NAMES}
        self.assertNotIn("unknown status", texts.values())
        self.assertEqual(len(set(texts.values())), len(texts), "one text for each status")
        major, minor, _patch = tarnapi.library_version()
        self.assertEqual(major, 1)
        self.assertGreaterEqual(minor, 5)


if __name__ == "__main__":
    unittest.main()
