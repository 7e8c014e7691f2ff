"""Frame statistics from Python against the camsim program: the histograms
equal NumPy's on the same picture and mosaic, the focus score the formula,
for odd and even sizes, both colour phases and every processing step."""
import ctypes
import unittest

import numpy

import tarnapi

PHASE = 0x40


def focus(picture):
    g = picture[:, :, 1].astype(numpy.int64)
    laplacian = 4 * g[1:-1, 1:-1] - g[1:-1, :-2] - g[1:-1, 2:] - g[:-2, 1:-1] - g[2:, 1:-1]
    inner = (g.shape[0] - 2) * (g.shape[1] - 2)
    return float((laplacian * laplacian).sum()) / inner if inner > 0 else 0.0


def mosaic_histograms(mosaic, red_first):
    """Counts by site colour (red, green, blue); even row and column hold red
    when red comes first."""
    even = mosaic[0::2, 0::2].ravel()
    odd = mosaic[1::2, 1::2].ravel()
    green = numpy.concatenate([mosaic[0::2, 1::2].ravel(), mosaic[1::2, 0::2].ravel()])
    red, blue = (even, odd) if red_first else (odd, even)
    return numpy.array([numpy.bincount(c, minlength=256) for c in (red, green, blue)])


def processing_steps(lib, handle, width, height, mask):
    """Each step on its own: a name and the call switching it on or off."""
    return {
        "none": lambda on: 0,
        "clear view": lambda on: lib.QN_Usb2ClearView(handle, on),
        "gamma": lambda on: lib.QN_Usb2SetGammaValue(handle, ctypes.c_float(0.5), on),
        "sharpen": lambda on: lib.QN_Usb2SharpPreview(handle, on),
        "mean removal": lambda on: lib.QN_Usb2MeanPreview(handle, on),
        "emboss": lambda on: lib.QN_Usb2EmbossPreview(handle, on),
        "edge detect": lambda on: lib.QN_Usb2EdgeDetectPreview(handle, on),
        "gaussian blur": lambda on: lib.QN_Usb2GaussBlurPreview(handle, on),
        "black and white": lambda on: lib.QN_Usb2SetBw(handle, on),
        "enhancement": lambda on: lib.QN_Usb2Enhanced(handle, ctypes.c_uint8(3), on),
        "brightness, contrast, hue, saturation": lambda on: lib.QN_Usb2SetImageProcess(handle, 20, 30, 40, 50, on),
        "mask": lambda on: lib.QN_Usb2AddMask(handle, mask, on),
    }


class FrameStatsTest(unittest.TestCase):
    def test_off_until_switched_on(self):
        with tarnapi.Camera(width=64, height=48) as cam:
            cam.grab_rgb()
            with self.assertRaises(tarnapi.Error) as caught:
                cam.stats
            self.assertEqual(caught.exception.name, "REFUSED")
            cam.set_statistics(True)
            cam.grab_rgb()
            self.assertEqual(cam.stats.sequence, cam.frame_info().sequence)

    def test_equal_numpy_for_sizes_phases_and_steps(self):
        for width, height in ((64, 48), (101, 37), (33, 20), (7, 5)):
            for control in (0, PHASE):
                with tarnapi.Camera(width=width, height=height, control=control) as cam:
                    cam.set_statistics(True)
                    lib, handle = cam._lib, cam._handle
                    mask = (ctypes.c_ubyte * (width * height * 3))(*([0x80, 0, 0xff] * (width * height)))
                    for name, switch in processing_steps(lib, handle, width, height, mask).items():
                        with self.subTest(size=(width, height), control=control, step=name):
                            self.assertEqual(switch(1), 0)
                            picture = cam.grab_rgb()
                            mosaic = numpy.frombuffer(bytes(cam._raw), dtype=numpy.uint8).reshape(height, width)
                            stats = cam.stats
                            self.assertEqual(switch(0), 0)
                            self.assertEqual((stats.width, stats.height), (width, height))
                            self.assertEqual(stats.sequence, cam.frame_info().sequence)
                            expected = numpy.array([numpy.bincount(picture[:, :, c].ravel(), minlength=256)
                                                    for c in range(3)])
                            numpy.testing.assert_array_equal(stats.histogram, expected)
                            numpy.testing.assert_array_equal(stats.raw_histogram,
                                                             mosaic_histograms(mosaic, not control & PHASE))
                            self.assertEqual(stats.focus_score, focus(picture))


if __name__ == "__main__":
    unittest.main()
