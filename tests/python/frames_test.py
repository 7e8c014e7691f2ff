"""Settings as properties, frames as NumPy arrays with their information, and
the bounded frame iterator, against the camsim program (unthrottled)."""
import os
import struct
import tempfile
import threading
import time
import unittest
import zlib

import numpy

import tarnapi


def wait_until(condition, within=10.0):
    deadline = time.monotonic() + within
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def read_bmp(path):
    """A 24-bit BMP file as a (height, width, 3) BGR array, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, bits
    stride = (width * 3 + 3) & ~3
    rows = numpy.frombuffer(data, numpy.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    picture = rows[:, :width * 3].reshape(abs(height), width, 3)
    return picture[::-1] if height > 0 else picture


class SettingsTest(unittest.TestCase):
    def test_properties_reach_the_next_frame(self):
        cases = [
            ("exposure", 300, lambda i: i.exposure, 300),
            ("gains", (20, 30, 40), lambda i: i.gains, (20, 30, 40)),
            ("offset", (8, 6), lambda i: (i.x, i.y), (8, 6)),
            ("decimation", 4, lambda i: (i.decimation, i.width, i.height), (4, 32, 24)),
            ("window", (2, 4, 96, 64), lambda i: (i.x, i.y, i.width, i.height), (2, 4, 96, 64)),
        ]
        for name, value, seen, expected in cases:
            with self.subTest(name=name), tarnapi.Camera(width=128, height=96) as cam:
                setattr(cam, name, value)
                self.assertEqual(getattr(cam, name), value)
                frame = cam.grab_frame()
                self.assertEqual(seen(frame.info), expected)
                self.assertEqual(frame.shape, (frame.height, frame.width, 3))

    def test_bad_arguments_raise_and_keep_the_setting(self):
        cases = [
            ("gains", (64, 0, 0)), ("gains", (1, 2)), ("exposure", -1), ("exposure", 2.5),
            ("decimation", 3), ("decimation", True), ("offset", (2048, 0)), ("window", (0, 0, 0, 10)),
            ("window", (0, 0, 4096, 10)), ("gamma", 0), ("gamma", "1"), ("colour", (1, 2, 3)),
            ("enhancement", 256),
        ]
        with tarnapi.Camera(width=64, height=48) as cam:
            for name, value in cases:
                with self.subTest(name=name, value=value):
                    before = getattr(cam, name)
                    with self.assertRaises(tarnapi.Error) as caught:
                        setattr(cam, name, value)
                    self.assertEqual((caught.exception.status, caught.exception.name), (5, "BAD_ARGUMENT"))
                    self.assertEqual(getattr(cam, name), before)
            calls = [
                lambda: cam.frames(max_queue=0),
                lambda: cam.set_mask(numpy.zeros((10, 10, 3), numpy.uint8)),
                lambda: cam.convert(numpy.zeros((48, 64), numpy.uint16)),
                lambda: cam.set_gamma_table(range(255)),
                lambda: cam.detect_motion((0, 0, -1, 5)),
            ]
            for index, call in enumerate(calls):
                with self.subTest(call=index):
                    with self.assertRaises(tarnapi.Error) as caught:
                        call()
                    self.assertEqual(caught.exception.name, "BAD_ARGUMENT")
            self.assertFalse(cam.previewing)
            self.assertEqual(cam.grab_frame().shape, (48, 64, 3))

    def test_processing_switches_change_the_picture(self):
        with tarnapi.Camera(width=64, height=48) as cam:
            cam.grab_frame()  # the scene's moving object is still at frame 0's place
            mosaic = numpy.ascontiguousarray(cam.grab_mosaic())
            plain = cam.convert(mosaic)
            for name, on, off in [("sharpen", True, False), ("emboss", True, False), ("black_white", True, False),
                                  ("gamma", 0.5, None), ("colour", (40, 100, 100, 100), None)]:
                with self.subTest(name=name):
                    setattr(cam, name, on)
                    changed = cam.convert(mosaic)
                    setattr(cam, name, off)
                    self.assertFalse(numpy.array_equal(changed, plain))
                    numpy.testing.assert_array_equal(cam.convert(mosaic), plain)
            cam.black_white = True
            grey = cam.convert(mosaic)
            cam.black_white = False
            self.assertTrue(numpy.array_equal(grey[:, :, 0], grey[:, :, 2]))
            picture = numpy.ascontiguousarray(plain)
            tarnapi.convert_to_grey(picture)
            numpy.testing.assert_array_equal(picture, grey)


class FramesTest(unittest.TestCase):
    def test_iterator_frames_in_order_with_info_and_upright(self):
        with tarnapi.Camera(width=160, height=120, gains=(20, 30, 40)) as cam:
            still = cam.grab_rgb()
            frames = []
            with cam.frames(max_queue=64) as it:
                for frame in it:
                    frames.append(frame)
                    if len(frames) == 20:
                        break
            self.assertFalse(cam.previewing)
            sequences = [f.sequence for f in frames]
            self.assertEqual(sequences, sorted(set(sequences)))
            self.assertEqual((it.delivered, it.delivered + it.dropped), (len(frames), it.received))
            self.assertTrue(all(f.shape == (120, 160, 3) and f.gains == (20, 30, 40) for f in frames))
            # Upright like grab_rgb; only the scene's moving object differs.
            difference = numpy.abs(frames[-1].astype(int) - still.astype(int))
            self.assertLess(numpy.median(difference), 4)

    def test_slow_loop_drops_and_counts_and_held_frames_keep_their_bytes(self):
        with tarnapi.Camera(width=320, height=240) as cam:
            held = []
            with cam.frames(max_queue=2) as it:
                for frame in it:
                    held.append((frame, zlib.crc32(frame.tobytes())))
                    time.sleep(0.05)  # slower than the unthrottled camera
                    if len(held) == 12:
                        break
                self.assertGreater(it.dropped, 0)
                # The library thread kept going: the gaps between the frames the
                # loop saw are the drops (the queue holds the rest).
                gaps = held[-1][0].sequence - held[0][0].sequence + 1 - len(held)
                self.assertTrue(0 < gaps <= it.dropped, (gaps, it.dropped))
            for frame, checksum in held:
                self.assertEqual(zlib.crc32(frame.tobytes()), checksum, frame.sequence)
            self.assertEqual(len({f.sequence for f, _ in held}), len(held))

    def test_leaving_the_loop_stops_the_preview_it_started(self):
        with tarnapi.Camera(width=64, height=48) as cam:
            for _ in range(20):
                for frame in cam.frames(max_queue=4):
                    break
                self.assertFalse(cam.previewing)
            # An iterator over a preview the program started leaves it running.
            seen = threading.Event()
            cam.start_preview(lambda: seen.set())
            with cam.frames() as it:
                next(it)
                with self.assertRaises(tarnapi.Error) as caught:
                    cam.frames()
                self.assertEqual(caught.exception.name, "PREVIEW_RUNNING")
            self.assertTrue(cam.previewing)
            # Stopped elsewhere, the preview ends a loop waiting for frames.
            it = cam.frames(max_queue=2)
            stopper = threading.Timer(0.3, cam.stop_preview)
            stopper.start()
            count = sum(1 for _ in it)
            stopper.join()
            self.assertGreater(count, 0)
            self.assertFalse(cam.previewing)
            with cam.frames(timeout=0.5) as it:
                next(it)
            with self.assertRaises(StopIteration):
                next(it)

    def test_picture_callback_gets_a_view_with_the_frame_info(self):
        with tarnapi.Camera(width=128, height=96, control=tarnapi.CONTROL_ORIENTATION) as cam:
            seen = []
            done = threading.Event()

            def on_picture(frame):
                seen.append((frame.shape, frame.sequence, cam.frame_info(), frame.flags.owndata, frame.copy()))
                if len(seen) == 5:
                    done.set()

            cam.start_preview(on_picture=on_picture)
            self.assertTrue(done.wait(10))
            cam.stop_preview()
            for shape, sequence, info, owns, copy in seen[:5]:
                self.assertEqual(shape, (128, 96, 3))  # turned
                self.assertEqual(sequence, info.sequence)
                self.assertFalse(owns)  # a view of the library's buffer
                self.assertEqual((copy.sequence, copy.shape), (sequence, shape))
                self.assertTrue(copy.flags.owndata)

    def test_mask_drawn_into_the_picture_reaches_loop_snapshot_and_preview(self):
        colour = (7, 201, 99)  # blue, green, red; the scene has no such pixels
        rows, columns = slice(10, 20), slice(5, 30)  # upright: from the top row
        with tarnapi.Camera(width=64, height=48) as cam, tempfile.TemporaryDirectory() as folder:
            masked = []

            def on_mask(frame):
                self.assertTrue(frame.flags.writeable)
                frame[rows, columns] = colour
                masked.append(frame.sequence)

            painted = []
            cam.set_mask_painter(painted.append)  # needs a Qt GUI application: never called here
            cam.set_marks(True)
            cam.start_preview(on_mask=on_mask)
            snapshot = os.path.join(folder, "snap.bmp")
            cam.snapshot(snapshot)
            with cam.frames(max_queue=4) as it:
                frames = [next(it) for _ in range(3)]
            self.assertTrue(wait_until(lambda: os.path.exists(snapshot) and os.path.getsize(snapshot) > 64 * 48 * 3))
            shown = cam.preview_picture()
            cam.stop_preview()
            for name, picture in [("loop", frames[-1]), ("snapshot", read_bmp(snapshot)), ("preview", shown)]:
                with self.subTest(name):
                    self.assertEqual(picture.shape, (48, 64, 3))
                    self.assertTrue((picture[rows, columns] == colour).all())
                    outside = numpy.ones((48, 64), bool)
                    outside[rows, columns] = False
                    self.assertFalse((picture[outside] == colour).all(axis=1).any())
            self.assertTrue({f.sequence for f in frames} <= set(masked))
            self.assertEqual((painted, cam.callback_errors), ([], 0))

    def test_controllers_and_motion_report_through_callbacks(self):
        with tarnapi.Camera(width=128, height=96, exposure=50) as cam:
            exposures, motions = [], []
            cam.start_preview()  # the one-shot controllers run only with it
            cam.auto_exposure(True, target=200, callback=exposures.append)
            cam.detect_motion((0, 0, 128, 96), motions.append, high=1, low=0, interval=1)
            self.assertTrue(wait_until(lambda: exposures and motions))
            cam.auto_exposure(False)
            cam.detect_motion(None)
            cam.stop_preview()
            self.assertEqual(cam.exposure, exposures[-1])
            self.assertNotEqual(cam.exposure, 50)
            self.assertEqual(cam.grab_frame().exposure, exposures[-1])
            self.assertTrue(set(motions) <= {0, 1})

    def test_pause_snapshot_and_frozen_frame(self):
        with tarnapi.Camera(width=64, height=48) as cam, tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(tarnapi.Error) as caught:
                cam.pause()
            self.assertEqual(caught.exception.name, "NO_PREVIEW")
            cam.start_preview()
            self.assertTrue(wait_until(lambda: cam.frame_rate() > 0))
            snapshot = os.path.join(folder, "snap.bmp")
            cam.snapshot(snapshot)
            self.assertTrue(wait_until(lambda: os.path.exists(snapshot)))
            cam.pause()
            frozen = cam.paused_frame()
            self.assertEqual(frozen.shape, (48, 64, 3))
            numpy.testing.assert_array_equal(cam.paused_frame(), frozen)
            cam.resume()
            cam.stop_preview()


if __name__ == "__main__":
    unittest.main()
