"""ctypes access to libtarnapi, the SDK of the ORVEL ZAD USB 2.0 colour camera.

    import tarnapi
    print(tarnapi.cameras())            # [Attached(serial, ordinal, in_use), ...]
    with tarnapi.Camera(width=640, height=480) as cam:  # or Camera(serial="...")
        print(cam.ordinal, cam.serial)
        raw = cam.grab_raw()            # bytes, width x height samples
        rgb = cam.grab_rgb()            # NumPy array (height, width, 3), BGR, top row first
        cam.start_preview(lambda: ...)  # headless: the callback runs once per frame
        cam.frame_info()                # number, time and settings of a frame
        cam.set_statistics(True)        # then cam.stats: histograms and focus score
        cam.stop_preview()

Failures raise tarnapi.Error, which carries the status code and its name;
arguments the camera cannot take (gains outside 0..63) raise it before any
call, with the status BAD_ARGUMENT.
The library is found as TARNAPI_LIBRARY names it, else as libtarnapi.so.1.
"""

import collections
import ctypes
import os
import sys
import traceback
import weakref

try:
    import numpy
except ImportError:  # grab_rgb then answers bytes
    numpy = None

__all__ = ["Attached", "Camera", "Error", "FrameInfo", "FrameStats", "STATUS_NAMES", "cameras"]

STATUS_NAMES = {
    0: "OK",
    1: "NULL_HANDLE",
    2: "NO_LINK",
    5: "BAD_ARGUMENT",
    7: "NO_PREVIEW",
    8: "UNSUPPORTED_OS",
    9: "NO_CAMERA",
    11: "NO_SERIAL",
    15: "PREVIEW_RUNNING",
    16: "NOT_PAUSED",
    255: "REFUSED",
    4105: "SIZE_MISMATCH",
    4108: "TRANSFER_FAILED",
    4110: "NOT_OPEN",
    -1: "NO_NOISE_MAP",
}

SENSOR_WIDTH = 2048
SENSOR_HEIGHT = 1536
_CONTROL_FLIP = 0x20
_CONTROL_ORIENTATION = 0x80
_BAD_ARGUMENT = 5
_PREVIEW_RUNNING = 15
_MAX_GAIN = 63
_DECIMATION = {0: 1, 1: 4, 2: 8, 3: 2}


class Error(Exception):
    """A call of the library answered a status other than 0."""

    def __init__(self, call, status, detail=None):
        self.call = call
        self.status = status
        self.name = STATUS_NAMES.get(status, "UNKNOWN")
        text = "%s failed: %d (%s)" % (call, status, self.name)
        super().__init__(text + ": " + detail if detail else text)


class CapInfo(ctypes.Structure):
    _fields_ = [
        ("Buffer", ctypes.POINTER(ctypes.c_ubyte)),
        ("Height", ctypes.c_uint32),
        ("Width", ctypes.c_uint32),
        ("HorizontalOffset", ctypes.c_uint32),
        ("VerticalOffset", ctypes.c_uint32),
        ("Exposure", ctypes.c_uint32),
        ("Gain", ctypes.c_uint8 * 3),
        ("Control", ctypes.c_uint8),
        ("Mode", ctypes.c_uint32),
        ("Reserved", ctypes.c_uint32),
    ]


class _FrameInfoRecord(ctypes.Structure):
    _fields_ = [
        ("StructSize", ctypes.c_uint32),
        ("Width", ctypes.c_uint32),
        ("Height", ctypes.c_uint32),
        ("Exposure", ctypes.c_uint32),
        ("Sequence", ctypes.c_uint64),
        ("Failed", ctypes.c_uint64),
        ("MonotonicNs", ctypes.c_int64),
        ("RealtimeNs", ctypes.c_int64),
        ("HorizontalOffset", ctypes.c_uint32),
        ("VerticalOffset", ctypes.c_uint32),
        ("Triggered", ctypes.c_uint32),
        ("Gain", ctypes.c_uint8 * 3),
        ("Decimation", ctypes.c_uint8),
    ]


FrameInfo = collections.namedtuple("FrameInfo", [
    "sequence",      # frames fetched since the preview started, from 0
    "failed",        # failed fetches since the preview started
    "monotonic_ns",  # time.monotonic_ns() clock when the frame's transfer ended
    "realtime_ns",   # time.time_ns() clock at the same moment
    "width", "height",  # of the delivered picture
    "x", "y",        # sensor column and row of the window's corner
    "exposure",
    "gains",         # (red, green, blue)
    "decimation",    # 1, 2, 4 or 8
    "triggered",     # True when the frame answered the external trigger
])
FrameInfo.__doc__ = "What one frame was: its number, its time and the settings it was taken with."


class _CameraEntry(ctypes.Structure):
    _fields_ = [("Ordinal", ctypes.c_uint32), ("InUse", ctypes.c_uint32), ("Serial", ctypes.c_char * 64)]


Attached = collections.namedtuple("Attached", ["serial", "ordinal", "in_use"])
Attached.__doc__ = "An attached camera: its serial text, its ordinal and whether something holds it."


class _FrameStatsRecord(ctypes.Structure):
    _fields_ = [
        ("StructSize", ctypes.c_uint32),
        ("Width", ctypes.c_uint32),
        ("Height", ctypes.c_uint32),
        ("Reserved", ctypes.c_uint32),
        ("Sequence", ctypes.c_uint64),
        ("Histogram", (ctypes.c_uint32 * 256) * 3),
        ("RawHistogram", (ctypes.c_uint32 * 256) * 3),
        ("FocusScore", ctypes.c_double),
    ]


FrameStats = collections.namedtuple("FrameStats", [
    "sequence",       # the frame described (FrameInfo.sequence)
    "width", "height",
    "histogram",      # (3, 256) counts of the picture: blue, green, red
    "raw_histogram",  # (3, 256) counts of the raw mosaic by site colour: red, green, blue
    "focus_score",    # mean squared Laplacian of the inner green pixels
])
FrameStats.__doc__ = "Histograms and focus score of one frame (lists of lists without NumPy)."


_FrameArrive = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_NO_CALLBACK = _FrameArrive()
_lib = None


def _library():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(os.environ.get("TARNAPI_LIBRARY", "libtarnapi.so.1"))
        i32, u32, handle = ctypes.c_int32, ctypes.c_uint32, ctypes.c_void_p
        signatures = {
            "QN_Usb2Init": [ctypes.c_char_p, ctypes.POINTER(u32), ctypes.POINTER(CapInfo), ctypes.POINTER(handle)],
            "QN_Usb2Uninit": [ctypes.POINTER(handle)],
            "QN_Usb2GetNumberDevices": [handle, ctypes.POINTER(u32)],
            "QN_Usb2GetSerial": [handle, ctypes.c_char_p],
            "QN_Usb2SetCapInfo": [handle, ctypes.POINTER(CapInfo)],
            "QN_Usb2GetRawData": [handle, ctypes.POINTER(CapInfo)],
            "QN_Usb2GetRgbData": [handle, ctypes.POINTER(CapInfo), ctypes.POINTER(ctypes.c_ubyte)],
            "QN_Usb2Start": [handle, ctypes.c_char_p, u32, i32, i32, i32, i32, ctypes.c_void_p, u32, i32, i32],
            "QN_Usb2Stop": [handle],
            "QN_Usb2SetFrameArriveCallBack": [handle, _FrameArrive, ctypes.c_void_p],
            "QN_Usb2GetFrameRate": [handle, ctypes.POINTER(ctypes.c_float)],
            "QN_Usb2GetFrameInfo": [handle, ctypes.POINTER(_FrameInfoRecord)],
            "QN_Usb2EnumCameras": [ctypes.POINTER(_CameraEntry), u32, ctypes.POINTER(u32)],
            "QN_Usb2InitSerial": [ctypes.c_char_p, ctypes.POINTER(CapInfo), ctypes.POINTER(handle)],
            "QN_Usb2SetStatistics": [handle, i32],
            "QN_Usb2GetFrameStats": [handle, ctypes.POINTER(_FrameStatsRecord)],
        }
        for name, args in signatures.items():
            f = getattr(lib, name)
            f.argtypes = args
            f.restype = i32
        _lib = lib
    return _lib


def _check(call, status):
    if status != 0:
        raise Error(call, status)


def _checked_gains(gains):
    gains = list(gains)
    if len(gains) != 3 or not all(isinstance(g, int) and 0 <= g <= _MAX_GAIN for g in gains):
        raise Error("Camera", _BAD_ARGUMENT, "gains must be three whole numbers 0..%d, not %r" % (_MAX_GAIN, gains))
    return gains


def _deliver_frame(camera_ref):
    """The one frame entry point of a camera, on the library's capture thread.
    An exception must not escape into ctypes, which would print it for every
    frame: the first one is printed, the rest are only counted."""
    camera = camera_ref()
    on_frame = camera._on_frame if camera is not None else None
    if on_frame is None:
        return
    try:
        on_frame()
    except BaseException:
        camera.callback_errors += 1
        if camera.callback_errors == 1:
            sys.stderr.write("tarnapi: the frame callback raised; further failures are only counted "
                             "(Camera.callback_errors)\n")
            traceback.print_exc()


def cameras():
    """Every attached camera, free or in use, as Attached tuples; none is opened."""
    lib = _library()
    count = ctypes.c_uint32()
    entries = (_CameraEntry * 8)()
    while True:  # a camera may arrive between two calls
        _check("QN_Usb2EnumCameras", lib.QN_Usb2EnumCameras(entries, len(entries), ctypes.byref(count)))
        if count.value <= len(entries):
            break
        entries = (_CameraEntry * count.value)()
    return [Attached(e.Serial.decode("utf-8", "replace"), e.Ordinal, bool(e.InUse)) for e in entries[:count.value]]


class Camera:
    """The first free camera, or the one with the given serial text, opened
    with the given capture window. ordinal is None for a camera opened by
    serial."""

    def __init__(self, width=SENSOR_WIDTH, height=SENSOR_HEIGHT, x=0, y=0, exposure=100, gains=(16, 16, 16),
                 control=0, name="python", serial=None):
        self._handle = ctypes.c_void_p()
        gains = _checked_gains(gains)
        self._lib = _library()
        self._on_frame = None
        self._previewing = False
        self.callback_errors = 0
        # One C entry point for the camera's whole life, never replaced: the
        # capture thread may still be inside the previous callback when a new
        # one is set, so the thunk it calls must outlive the handle.
        self._thunk = _FrameArrive(lambda _user, me=weakref.ref(self): _deliver_frame(me))
        self._cap = CapInfo()
        self._cap.Width, self._cap.Height = width, height
        self._cap.HorizontalOffset, self._cap.VerticalOffset = x, y
        self._cap.Exposure = exposure
        self._cap.Gain[:] = gains
        self._cap.Control = control
        factor = _DECIMATION[(control >> 3) & 3]
        self.width, self.height = width // factor, height // factor
        self._raw = (ctypes.c_ubyte * max(1, self.width * self.height))()
        self._rgb = (ctypes.c_ubyte * max(1, self.width * self.height * 3))()
        self._cap.Buffer = ctypes.cast(self._raw, ctypes.POINTER(ctypes.c_ubyte))
        ordinal = ctypes.c_uint32()
        if serial is None:
            call = "QN_Usb2Init"
            status = self._lib.QN_Usb2Init(name.encode(), ctypes.byref(ordinal), ctypes.byref(self._cap),
                                           ctypes.byref(self._handle))
        else:
            call = "QN_Usb2InitSerial"
            status = self._lib.QN_Usb2InitSerial(serial.encode(), ctypes.byref(self._cap), ctypes.byref(self._handle))
        if status != 0:
            if self._handle:
                self._lib.QN_Usb2Uninit(ctypes.byref(self._handle))
            raise Error(call, status)
        self.ordinal = ordinal.value if serial is None else None

    def close(self):
        if self._handle:
            self._lib.QN_Usb2Stop(self._handle)
            _check("QN_Usb2Uninit", self._lib.QN_Usb2Uninit(ctypes.byref(self._handle)))
        self._on_frame = None
        self._previewing = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    @property
    def serial(self):
        buffer = ctypes.create_string_buffer(40)
        _check("QN_Usb2GetSerial", self._lib.QN_Usb2GetSerial(self._handle, buffer))
        return buffer.value.decode("utf-8", "replace")

    def count_free(self):
        n = ctypes.c_uint32()
        _check("QN_Usb2GetNumberDevices", self._lib.QN_Usb2GetNumberDevices(self._handle, ctypes.byref(n)))
        return n.value

    def grab_raw(self):
        """One raw frame: width x height bytes of the colour mosaic."""
        _check("QN_Usb2GetRawData", self._lib.QN_Usb2GetRawData(self._handle, ctypes.byref(self._cap)))
        return bytes(self._raw)

    def grab_rgb(self):
        """One converted frame, blue-green-red, as a (height, width, 3) NumPy
        array with the top row first (bytes, bottom row first, without NumPy).
        With the transpose bit in control the picture is (width, height, 3):
        its rows are the window's columns."""
        rgb = ctypes.cast(self._rgb, ctypes.POINTER(ctypes.c_ubyte))
        _check("QN_Usb2GetRgbData", self._lib.QN_Usb2GetRgbData(self._handle, ctypes.byref(self._cap), rgb))
        if numpy is None:
            return bytes(self._rgb)
        rows, columns = self.height, self.width
        if self._cap.Control & _CONTROL_ORIENTATION:
            rows, columns = columns, rows
        picture = numpy.frombuffer(self._rgb, dtype=numpy.uint8).reshape(rows, columns, 3).copy()
        # The library's rows run bottom-up unless the flip bit asks otherwise.
        return picture if self._cap.Control & _CONTROL_FLIP else picture[::-1].copy()

    def start_preview(self, on_frame=None):
        """The live preview without a window; on_frame() runs on the library's
        capture thread once per frame. If it raises, the first traceback is
        printed and later failures are counted in callback_errors. On a
        running preview this raises Error (PREVIEW_RUNNING) and the running
        preview keeps its callback."""
        if self._previewing:
            raise Error("QN_Usb2Start", _PREVIEW_RUNNING)
        self._on_frame = on_frame
        self.callback_errors = 0
        _check("QN_Usb2SetFrameArriveCallBack",
               self._lib.QN_Usb2SetFrameArriveCallBack(self._handle, self._thunk, None))
        _check("QN_Usb2Start",
               self._lib.QN_Usb2Start(self._handle, b"", 0, 0, 0, -1, -1, None, 0, 0, 0))
        self._previewing = True

    def frame_rate(self):
        rate = ctypes.c_float()
        _check("QN_Usb2GetFrameRate", self._lib.QN_Usb2GetFrameRate(self._handle, ctypes.byref(rate)))
        return rate.value

    def frame_info(self):
        """A FrameInfo: inside the frame callback, of the frame that callback is
        about; elsewhere of the last frame delivered, by the preview or by a
        grab. Raises Error (REFUSED) while there has been no frame."""
        record = _FrameInfoRecord()
        record.StructSize = ctypes.sizeof(record)
        _check("QN_Usb2GetFrameInfo", self._lib.QN_Usb2GetFrameInfo(self._handle, ctypes.byref(record)))
        return FrameInfo(record.Sequence, record.Failed, record.MonotonicNs, record.RealtimeNs, record.Width,
                         record.Height, record.HorizontalOffset, record.VerticalOffset, record.Exposure,
                         tuple(record.Gain), record.Decimation, bool(record.Triggered))

    def set_statistics(self, on):
        """Measures every frame delivered from now on (off by default)."""
        _check("QN_Usb2SetStatistics", self._lib.QN_Usb2SetStatistics(self._handle, 1 if on else 0))

    @property
    def stats(self):
        """A FrameStats: inside the frame callback, of that frame; elsewhere of
        the last frame measured, by the preview or by grab_rgb. Raises Error
        (REFUSED) while statistics are off or nothing has been measured."""
        record = _FrameStatsRecord()
        record.StructSize = ctypes.sizeof(record)
        _check("QN_Usb2GetFrameStats", self._lib.QN_Usb2GetFrameStats(self._handle, ctypes.byref(record)))
        if numpy is not None:
            histogram = numpy.ctypeslib.as_array(record.Histogram).copy()
            raw_histogram = numpy.ctypeslib.as_array(record.RawHistogram).copy()
        else:
            histogram = [list(c) for c in record.Histogram]
            raw_histogram = [list(c) for c in record.RawHistogram]
        return FrameStats(record.Sequence, record.Width, record.Height, histogram, raw_histogram, record.FocusScore)

    def stop_preview(self):
        _check("QN_Usb2Stop", self._lib.QN_Usb2Stop(self._handle))
        self._previewing = False
        _check("QN_Usb2SetFrameArriveCallBack",
               self._lib.QN_Usb2SetFrameArriveCallBack(self._handle, _NO_CALLBACK, None))
        self._on_frame = None
