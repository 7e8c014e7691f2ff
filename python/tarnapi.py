"""tarnapi: the SDK of the ORVEL ZAD USB 2.0 colour camera, from Python.

A thin, complete layer over libtarnapi (through ctypes): every export of the
library is reachable from a Camera object or a function of this module, and
frames arrive as NumPy arrays carrying the information of their frame.

Finding and opening cameras, and following them as they come and go::

    import tarnapi
    print(tarnapi.cameras())            # [Attached(serial, ordinal, in_use), ...]
    with tarnapi.watch(print):          # DeviceEvent('arrived', 'QN2SIM0000'), ...
        ...
    with tarnapi.Camera(width=640, height=480) as cam:   # or Camera(serial="...")
        print(cam.ordinal, cam.serial)

Settings are properties; each acts from the next frame, also while a preview
runs::

        cam.exposure = 300
        cam.gains = (20, 16, 24)        # red, green, blue, 0..63
        cam.offset = (100, 64)          # sensor column and row of the window
        cam.decimation = 2              # 1, 2, 4 or 8
        cam.sharpen = True              # and the other processing switches
        cam.gamma = 0.8                 # None: off

Frames on demand::

        raw = cam.grab_raw()            # bytes of the colour mosaic
        frame = cam.grab_frame()        # Frame: (height, width, 3) BGR, top row first
        print(frame.sequence, frame.monotonic_ns, frame.info)
        mosaic = cam.grab_mosaic()      # Frame: (height, width) raw samples

A Frame (tarnapi.Frame) is a numpy.ndarray whose .info is the FrameInfo of
its frame; each field of it is an attribute too, and copies and slices keep
it.

Frames of the live preview (headless unless a Qt application runs)::

        for frame in cam.frames(max_queue=8):    # a bounded queue; drops are counted
            ...
        cam.start_preview(on_picture=lambda frame: ...)  # library thread, zero copy
        cam.start_preview(on_mask=draw)  # draw(frame) writes into the live picture

A loop given frames(timeout=2) over a camera that was unplugged gets Error
(TRANSFER_FAILED) after 2 s and may go on once the camera is back.

Failures raise tarnapi.Error, which carries the status code and its name;
arguments the camera cannot take (gains outside 0..63, an unknown
decimation, ...) raise it before any call, with the status BAD_ARGUMENT.
The library is found as TARNAPI_LIBRARY names it, else as libtarnapi.so.1.

Threads: a Camera is meant for one controlling thread. Callbacks run on the
library's threads; inside them every method may be called except
stop_preview, pause, resume and close. An exception escaping a callback is
printed once and then only counted (Camera.callback_errors).
"""

import atexit
import collections
import ctypes
import os
import queue
import sys
import threading
import traceback
import weakref
from typing import Callable, Iterator, List, Optional, Sequence, Tuple, Union

try:
    import numpy
except ImportError:  # grab_rgb then answers bytes; frames need NumPy
    numpy = None

__all__ = [
    "Attached", "CONTROL_DECIMATION", "CONTROL_FLASH", "CONTROL_FLIP", "CONTROL_ORIENTATION", "CONTROL_PHASE",
    "Camera", "DeviceEvent", "Error", "Frame", "FrameInfo", "FrameIterator", "FrameStats",
    "SENSOR_HEIGHT", "SENSOR_WIDTH", "STATUS_NAMES", "Watch", "cameras", "convert_to_grey", "library_version",
    "status_text", "watch",
]

STATUS_NAMES = {
    0: "OK",
    1: "NULL_HANDLE",
    2: "NO_LINK",
    5: "BAD_ARGUMENT",
    7: "NO_PREVIEW",
    8: "UNSUPPORTED_OS",
    9: "NO_CAMERA",
    11: "NO_SERIAL",
    12: "SERIAL_UNKNOWN",
    13: "IN_USE",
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
CONTROL_ORIENTATION = 0x80
CONTROL_PHASE = 0x40
CONTROL_FLIP = 0x20
CONTROL_DECIMATION = 0x18
CONTROL_FLASH = 0x01
_CONTROL_FLIP = CONTROL_FLIP  # former private names
_CONTROL_ORIENTATION = CONTROL_ORIENTATION
_NULL_HANDLE = 1
_BAD_ARGUMENT = 5
_NO_PREVIEW = 7
_PREVIEW_RUNNING = 15
_TRANSFER_FAILED = 4108
_MAX_GAIN = 63
_DECIMATION = {0: 1, 1: 4, 2: 8, 3: 2}
_DECIMATION_BITS = {factor: bits << 3 for bits, factor in _DECIMATION.items()}


class Error(Exception):
    """A call of the library answered a status other than 0, or an argument
    was refused before any call. .call names the export (or the method),
    .status is the code and .name its name in STATUS_NAMES."""

    def __init__(self, call: str, status: int, detail: Optional[str] = None):
        self.call = call
        self.status = status
        self.name = STATUS_NAMES.get(status, "UNKNOWN")
        text = "%s failed: %d (%s)" % (call, status, self.name)
        super().__init__(text + ": " + detail if detail else text)


def _refuse(call: str, detail: str) -> Error:
    return Error(call, _BAD_ARGUMENT, detail)


class CapInfo(ctypes.Structure):
    """The library's capture record (Buffer, then the sensor window and settings)."""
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


class _ViewWin(ctypes.Structure):
    _fields_ = [("X", ctypes.c_int32), ("Y", ctypes.c_int32), ("Width", ctypes.c_int32), ("Height", ctypes.c_int32)]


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


def _frame_info(record: _FrameInfoRecord) -> FrameInfo:
    return FrameInfo(record.Sequence, record.Failed, record.MonotonicNs, record.RealtimeNs, record.Width,
                     record.Height, record.HorizontalOffset, record.VerticalOffset, record.Exposure,
                     tuple(record.Gain), record.Decimation, bool(record.Triggered))


if numpy is not None:
    class Frame(numpy.ndarray):
        """A picture as a NumPy array with what its frame was: .info is its
        FrameInfo, and each field of it is an attribute too (frame.sequence,
        frame.monotonic_ns, frame.gains, ...). BGR pictures are (height, width,
        3), raw mosaics (height, width), both top row first. Arrays derived
        from a frame (frame.copy(), slices) keep its info."""

        def __array_finalize__(self, obj):
            self.info = getattr(obj, "info", None)
            # Views made of a picture while its callback runs are noted, so
            # that they can be moved to memory of their own if they outlive it.
            views = getattr(obj, "__dict__", {}).get("_views")
            if views is not None:
                views.append(weakref.ref(self))
                self._views = views

        def __getattr__(self, name):
            info = self.__dict__.get("info")
            if info is not None and name in FrameInfo._fields:
                return getattr(info, name)
            raise AttributeError(name)

else:
    Frame = None


_FrameArrive = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_FrameCallback = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_void_p)
_MaskCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
_ResultCallback = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint32))  # white balance, exposure, motion
_TriggerCallback = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p)
_NO_CALLBACK = _FrameArrive()
_NO_FRAME_CALLBACK = _FrameCallback()
_NO_MASK_CALLBACK = _MaskCallback()
_NO_RESULT_CALLBACK = _ResultCallback()
_NO_TRIGGER_CALLBACK = _TriggerCallback()
_DeviceChange = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_void_p)
_NO_DEVICE_CHANGE = _DeviceChange()
_lib = None


def _library():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(os.environ.get("TARNAPI_LIBRARY", "libtarnapi.so.1"))
        i32, u32, u8, handle = ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint8, ctypes.c_void_p
        bytes_p, cap_p, u32_p = ctypes.POINTER(ctypes.c_ubyte), ctypes.POINTER(CapInfo), ctypes.POINTER(u32)
        signatures = {
            "QN_Usb2Init": [ctypes.c_char_p, u32_p, cap_p, ctypes.POINTER(handle)],
            "QN_Usb2Uninit": [ctypes.POINTER(handle)],
            "QN_Usb2GetNumberDevices": [handle, u32_p],
            "QN_Usb2GetSerial": [handle, ctypes.c_char_p],
            "QN_Usb2EnumCameras": [ctypes.POINTER(_CameraEntry), u32, u32_p],
            "QN_Usb2InitSerial": [ctypes.c_char_p, cap_p, ctypes.POINTER(handle)],
            "QN_Usb2SetDeviceChangeCallBack": [_DeviceChange, ctypes.c_void_p],
            "QN_Usb2SetCapInfo": [handle, cap_p],
            "QN_Usb2SetPartOfCapInfo": [handle, cap_p],
            "QN_Usb2GetRawData": [handle, cap_p],
            "QN_Usb2GetOneFrameByExternal": [handle, cap_p, u32, u32_p],
            "QN_Usb2GetRgbData": [handle, cap_p, bytes_p],
            "QN_Usb2ConvertRawToRgb": [handle, bytes_p, u32, u32, bytes_p, i32],
            "QN_Usb2ConvertRgbToBw": [bytes_p, u32, u32, i32],
            "QN_Usb2ClearView": [handle, i32],
            "QN_Usb2SetGamma": [handle, bytes_p, i32],
            "QN_Usb2SetGammaValue": [handle, ctypes.c_float, i32],
            "QN_Usb2SetBw": [handle, i32],
            "QN_Usb2SharpPreview": [handle, i32],
            "QN_Usb2MeanPreview": [handle, i32],
            "QN_Usb2EmbossPreview": [handle, i32],
            "QN_Usb2EdgeDetectPreview": [handle, i32],
            "QN_Usb2GaussBlurPreview": [handle, i32],
            "QN_Usb2SetImageProcess": [handle, i32, i32, i32, i32, i32],
            "QN_Usb2Enhanced": [handle, u8, i32],
            "QN_Usb2AddMask": [handle, bytes_p, i32],
            "QN_Usb2SetFrameCallBack": [handle, _FrameCallback, ctypes.c_void_p],
            "QN_Usb2RemoveNoisePixel": [handle, i32],
            "QN_Usb2AutoFlash": [handle, cap_p, bytes_p],
            "QN_Usb2SaveFrameAsBmp": [handle, cap_p, bytes_p, ctypes.c_char_p],
            "QN_Usb2AWB": [handle, i32, u8, u8, u8, _ResultCallback, u32_p],
            "QN_Usb2SetAwbCallBackFunction": [handle, u8, u8, u8, _ResultCallback, u32_p],
            "QN_Usb2AutoExposure": [handle, i32, u8, _ResultCallback, u32_p],
            "QN_Usb2SetAeCallBackFunction": [handle, u8, _ResultCallback, u32_p],
            "QN_Usb2Start": [handle, ctypes.c_char_p, u32, i32, i32, i32, i32, ctypes.c_void_p, u32, i32, i32],
            "QN_Usb2Stop": [handle],
            "QN_Usb2Pause": [handle, i32],
            "QN_Usb2SetViewWin": [handle, ctypes.POINTER(_ViewWin)],
            "QN_Usb2GetViewWin": [handle, ctypes.POINTER(_ViewWin)],
            "QN_Usb2ResetViewWin": [handle],
            "QN_Usb2GetFrameRate": [handle, ctypes.POINTER(ctypes.c_float)],
            "QN_Usb2GetPausedRgbData": [handle, bytes_p],
            "QN_Usb2SavePausedFrameAsBmp": [handle, ctypes.c_char_p],
            "QN_Usb2SavePreviewAsBmp": [handle, ctypes.c_char_p],
            "QN_Usb2GetPreviewData": [handle, bytes_p],
            "QN_Usb2SetOverlay": [handle, ctypes.c_char_p, i32, i32, u32, i32],
            "QN_Usb2SetFrameArriveCallBack": [handle, _FrameArrive, ctypes.c_void_p],
            "QN_Usb2SetOutTriggerCallBackWithPreview": [handle, _TriggerCallback, ctypes.c_void_p],
            "QN_Usb2DetectNoisePixel": [handle],
            "QN_Usb2SetOutTriggerCallBack": [handle, _TriggerCallback, ctypes.c_void_p],
            "QN_Usb2SetADMCallBackFunction": [handle, _ResultCallback, u32_p],
            "QN_Usb2SetAutoMotionDetect": [handle, i32, i32, i32, i32, i32, i32, i32],
            "QN_Usb2DoAutoMotionDetect": [handle, i32],
            "QN_Usb2SetMask": [handle, i32],
            "QN_Usb2SetMaskCallBack": [handle, _MaskCallback, ctypes.c_void_p],
            "QN_Usb2GetFrameInfo": [handle, ctypes.POINTER(_FrameInfoRecord)],
            "QN_Usb2SetStatistics": [handle, i32],
            "QN_Usb2GetFrameStats": [handle, ctypes.POINTER(_FrameStatsRecord)],
            "QN_Usb2BitOperation": [handle, i32, u32_p],
            "QN_Usb2GetVersion": [u32_p, u32_p, u32_p],
        }
        for name, args in signatures.items():
            f = getattr(lib, name)
            f.argtypes = args
            f.restype = i32
        lib.QN_Usb2StatusText.argtypes = [i32]
        lib.QN_Usb2StatusText.restype = ctypes.c_char_p
        _lib = lib
    return _lib


def status_text(status: int) -> str:
    """The library's English sentence for a status code."""
    return _library().QN_Usb2StatusText(status).decode("ascii", "replace")


def library_version() -> Tuple[int, int, int]:
    """(major, minor, patch) of the loaded library; the interface is
    major.minor."""
    parts = [ctypes.c_uint32() for _ in range(3)]
    _check("QN_Usb2GetVersion", _library().QN_Usb2GetVersion(*[ctypes.byref(p) for p in parts]))
    return tuple(p.value for p in parts)


def _check(call: str, status: int) -> None:
    if status != 0:
        raise Error(call, status)


def _checked_gains(gains, call: str = "Camera") -> List[int]:
    gains = list(gains)
    if len(gains) != 3 or not all(isinstance(g, int) and 0 <= g <= _MAX_GAIN for g in gains):
        raise _refuse(call, "gains must be three whole numbers 0..%d, not %r" % (_MAX_GAIN, gains))
    return gains


def _checked_int(call: str, what: str, value, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise _refuse(call, "%s must be a whole number %d..%d, not %r" % (what, low, high, value))
    return value


def _report_callback_error(camera, what: str) -> None:
    """Called inside an except clause on a library thread: an exception must
    not escape into ctypes, which would print it for every frame."""
    camera.callback_errors += 1
    if camera.callback_errors == 1:
        sys.stderr.write("tarnapi: the %s callback raised; further failures are only counted "
                         "(Camera.callback_errors)\n" % what)
        traceback.print_exc()


def _deliver_frame(camera_ref):
    """The frame-arrive entry point of a camera, on the library's capture thread."""
    camera = camera_ref()
    on_frame = camera._on_frame if camera is not None else None
    if on_frame is None:
        return
    try:
        on_frame()
    except BaseException:
        _report_callback_error(camera, "frame")


def _deliver_picture(camera_ref, rgb):
    """The frame (picture) entry point of a camera, on the library's thread
    that converts: wraps the library's buffer without copying. The library
    shows and saves that buffer after this returns, so the mask's changes
    reach the window, snapshots, the iterator and on_picture."""
    camera = camera_ref()
    # Never the iterator itself: let go here, it would end on this thread.
    frames = camera._frame_queue if camera is not None else None
    if camera is None or not camera._wants_pictures(frames):
        return
    try:
        frame = camera._picture_view(rgb)
    except BaseException:
        _report_callback_error(camera, "picture")
        return
    views = frame._views = []
    unshared = sys.getrefcount(frame)
    try:
        if camera._on_mask is not None:
            camera._on_mask(frame)
        if frames is not None:
            frames.offer(frame)
        if camera._on_picture is not None:
            camera._on_picture(frame)
    except BaseException:
        _report_callback_error(camera, "picture")
    # Every view of the picture refers to the frame, so a count above the
    # one before the callbacks means the program kept the frame or a view:
    # those get a copy, as the library reuses its buffer and frees it when
    # the preview stops.
    kept = [v for v in (r() for r in views) if v is not None]
    del frame._views
    for view in kept:
        view.__dict__.pop("_views", None)
    if sys.getrefcount(frame) > unshared:
        _give_own_memory(frame, kept)


# The data pointer of a NumPy array follows the object header (the layout of
# PyArrayObject since NumPy 1.7).
_ARRAY_DATA_AT = object.__basicsize__


def _give_own_memory(frame, views) -> None:
    """Moves a frame and its views from the library's picture buffer onto a
    copy that the frame owns (its views keep the frame alive). Without the
    copy they would read memory the library reuses and frees."""
    library = frame.base
    start, size = ctypes.addressof(library), ctypes.sizeof(library)
    own = numpy.empty(size, numpy.uint8)
    ctypes.memmove(own.ctypes.data, start, size)
    frame._own = own
    for array in [frame] + views:
        data = ctypes.c_void_p.from_address(id(array) + _ARRAY_DATA_AT)
        at = array.__array_interface__["data"][0]
        if data.value == at and start <= at <= start + size:
            data.value = own.ctypes.data + (at - start)


def _deliver_result(camera_ref, which, word):
    """White-balance, exposure and motion reports, on the capture thread."""
    camera = camera_ref()
    if camera is None:
        return
    value = word[0] if word else 0
    try:
        if which == "white balance":
            camera._cap.Gain[:] = [value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF]
        elif which == "exposure":
            camera._cap.Exposure = value
        callback = camera._result_callbacks.get(which)
        if callback is not None:
            callback(value)
    except BaseException:
        _report_callback_error(camera, which)


def _deliver_painter(camera_ref, painter):
    camera = camera_ref()
    callback = camera._on_paint if camera is not None else None
    if callback is None:
        return
    try:
        callback(painter or 0)
    except BaseException:
        _report_callback_error(camera, "mask painter")


def _deliver_trigger(camera_ref, which, level):
    camera = camera_ref()
    callback = camera._result_callbacks.get(which) if camera is not None else None
    if callback is None:
        return
    try:
        callback(bool(level[0] & 1) if level else False)
    except BaseException:
        _report_callback_error(camera, which)


def _no_iterator():
    return None


def cameras() -> List[Attached]:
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


def convert_to_grey(picture: "numpy.ndarray") -> None:
    """Turns a (height, width, 3) uint8 C-contiguous BGR array grey in place."""
    array = _contiguous_bytes("convert_to_grey", picture, 3)
    _check("QN_Usb2ConvertRgbToBw", _library().QN_Usb2ConvertRgbToBw(
        _pointer(array), array.shape[1], array.shape[0], 1))


def _contiguous_bytes(call: str, array, channels: int):
    if numpy is None:
        raise _refuse(call, "needs NumPy")
    if not isinstance(array, numpy.ndarray) or array.dtype != numpy.uint8 or not array.flags.c_contiguous:
        raise _refuse(call, "needs a C-contiguous uint8 NumPy array")
    expected = 3 if channels == 3 else 2
    if array.ndim != expected or (channels == 3 and array.shape[2] != 3) or array.size == 0:
        raise _refuse(call, "needs a %s array, not shape %r" % (
            "(height, width, 3)" if channels == 3 else "(height, width)", array.shape))
    return array


def _pointer(array):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))


# ---- Cameras plugged in and out ------------------------------------------

DeviceEvent = collections.namedtuple("DeviceEvent", ["event", "serial"])
DeviceEvent.__doc__ = ("A camera came or went: event is 'arrived' or 'removed' for any camera, 'lost' or 'back' "
                       "for one a Camera of this process holds; serial is its serial text.")
_DEVICE_EVENTS = {1: "arrived", 2: "removed", 3: "lost", 4: "back"}
_watching = None  # the Watch whose thunk the library may call; only it is registered


def _set_device_change(thunk) -> None:
    _check("QN_Usb2SetDeviceChangeCallBack", _library().QN_Usb2SetDeviceChangeCallBack(thunk, None))


class Watch:
    """Device events of tarnapi.watch until stop() (or the end of a with block).

    Without a callback it is an iterator of DeviceEvent that ends after stop().
    """

    def __init__(self, callback: Optional[Callable[[DeviceEvent], None]]):
        self._callback = callback
        self._queue = queue.Queue() if callback is None else None
        # Referenced here as long as the library may call it.
        self._thunk = _DeviceChange(self._deliver)
        self.callback_errors = 0

    def _deliver(self, event, serial, _user):
        try:
            ev = DeviceEvent(_DEVICE_EVENTS.get(event, str(event)), (serial or b"").decode("utf-8", "replace"))
            if self._queue is not None:
                self._queue.put(ev)
            else:
                self._callback(ev)
        except Exception:
            _report_callback_error(self, "device-change")

    def stop(self) -> None:
        """No event reaches this watch once stop returns (inside its own callback:
        none after the callback returns)."""
        global _watching
        if _watching is self:
            _set_device_change(_NO_DEVICE_CHANGE)
            _watching = None
        if self._queue is not None:
            self._queue.put(None)

    def __iter__(self) -> "Iterator[DeviceEvent]":
        if self._queue is None:
            raise TypeError("a watch with a callback is not iterable")
        while True:
            ev = self._queue.get()
            if ev is None:
                self._queue.put(None)  # a second loop ends too
                return
            yield ev

    def __enter__(self) -> "Watch":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


def watch(callback: Optional[Callable[[DeviceEvent], None]] = None) -> Watch:
    """Reports cameras plugged in and out from now on, for the process; a new
    watch replaces the last one, which then hears nothing more. With a callback
    each DeviceEvent goes to it on a library thread (it must not close a Camera
    or stop a preview there); without one, iterate the Watch. Cameras attached
    already give no event: call cameras() after watch() to miss none."""
    global _watching
    w = Watch(callback)
    former = _watching
    _set_device_change(w._thunk)
    _watching = w
    if former is not None and former._queue is not None:
        former._queue.put(None)
    return w


@atexit.register
def _stop_watching():
    # The library's thread must not call into an interpreter that is going away.
    if _watching is not None:
        _watching.stop()


def _switch(export: str, doc: str) -> property:
    """A processing switch: a bool property calling export(handle, on)."""

    def get(self) -> bool:
        return self._opened(export)._switches.get(export, False)

    def set(self, on: bool) -> None:
        self._call(export, 1 if on else 0)
        self._switches[export] = bool(on)

    return property(get, set, doc=doc + " (bool; off when the camera is opened)")


class Camera:
    """One camera: the first free one, or the one with the given serial text,
    opened with the given sensor window (width x height samples at column x,
    row y), exposure, gains (red, green, blue, 0..63) and control bits
    (CONTROL_*). ordinal is None for a camera opened by serial. width and
    height are then the size of the raw frame (the window after
    decimation); a transposed picture is (width, height, 3).

    Use it as a context manager, or call close(): the camera stays held
    until then."""

    def __init__(self, width: int = SENSOR_WIDTH, height: int = SENSOR_HEIGHT, x: int = 0, y: int = 0,
                 exposure: int = 100, gains: Sequence[int] = (16, 16, 16), control: int = 0, name: str = "python",
                 serial: Optional[str] = None):
        self._handle = ctypes.c_void_p()
        gains = _checked_gains(gains)
        _checked_int("Camera", "control", control, 0, 0xFF)
        _checked_int("Camera", "exposure", exposure, 0, 0xFFFFFFFF)
        self._lib = _library()
        self._on_frame = None
        self._on_picture = None
        self._on_mask = None
        self._on_paint = None
        self._iterator = _no_iterator  # a weak reference: the loop owns its iterator
        self._frame_queue = None  # that iterator's queue, which the library's thread fills
        self._stop_pending = False  # an iterator that started the preview ended off its thread
        self._result_callbacks = {}
        self._result_words = {}
        self._switches = {}
        self._processing = {}
        self._previewing = False
        self.callback_errors = 0
        # One C entry point of each kind for the camera's whole life, never
        # replaced: a library thread may still be inside a callback when a
        # new one is set, so the thunk it calls must outlive the handle.
        me = weakref.ref(self)
        self._thunk = _FrameArrive(lambda _user: _deliver_frame(me))
        self._picture_thunk = _FrameCallback(lambda rgb, _user: _deliver_picture(me, rgb))
        self._painter_thunk = _MaskCallback(lambda painter, _user: _deliver_painter(me, painter))
        self._result_thunks = {
            which: _ResultCallback(lambda word, which=which: _deliver_result(me, which, word))
            for which in ("white balance", "region white balance", "exposure", "region exposure", "motion")
        }
        self._trigger_thunks = {
            which: _TriggerCallback(lambda level, _user, which=which: _deliver_trigger(me, which, level))
            for which in ("trigger", "trigger with preview")
        }
        self._cap = CapInfo()
        self._cap.Width, self._cap.Height = width, height
        self._cap.HorizontalOffset, self._cap.VerticalOffset = x, y
        self._cap.Exposure = exposure
        self._cap.Gain[:] = gains
        self._cap.Control = control
        self._size_buffers()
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

    # ---- life -------------------------------------------------------------

    def close(self) -> None:
        """Stops the preview and every callback, and frees the camera."""
        iterator = self._iterator()
        if iterator is not None:
            iterator._finish()
        if self._handle:
            self._lib.QN_Usb2Stop(self._handle)
            self._lib.QN_Usb2SetOutTriggerCallBack(self._handle, _NO_TRIGGER_CALLBACK, None)
            _check("QN_Usb2Uninit", self._lib.QN_Usb2Uninit(ctypes.byref(self._handle)))
        self._on_frame = None
        self._on_picture = None
        self._on_mask = None
        self._on_paint = None
        self._previewing = False

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    def _call(self, export: str, *args) -> None:
        _check(export, getattr(self._lib, export)(self._handle, *args))

    def _opened(self, what: str) -> "Camera":
        """Settings read from a closed camera would be stale: refused."""
        if not self._handle:
            raise Error(what, _NULL_HANDLE, "the camera is closed")
        return self

    # ---- identity ---------------------------------------------------------

    @property
    def serial(self) -> str:
        """The serial text of the camera this handle holds."""
        buffer = ctypes.create_string_buffer(40)
        _check("QN_Usb2GetSerial", self._lib.QN_Usb2GetSerial(self._handle, buffer))
        return buffer.value.decode("utf-8", "replace")

    def count_free(self) -> int:
        """How many cameras could be opened now (held ones are not counted)."""
        n = ctypes.c_uint32()
        _check("QN_Usb2GetNumberDevices", self._lib.QN_Usb2GetNumberDevices(self._handle, ctypes.byref(n)))
        return n.value

    # ---- capture settings -------------------------------------------------

    def _size_buffers(self) -> None:
        factor = _DECIMATION[(self._cap.Control >> 3) & 3]
        self.width, self.height = self._cap.Width // factor, self._cap.Height // factor
        samples = max(1, self.width * self.height)
        if getattr(self, "_raw", None) is None or len(self._raw) != samples:
            self._raw = (ctypes.c_ubyte * samples)()
            self._rgb = (ctypes.c_ubyte * (samples * 3))()
        self._cap.Buffer = ctypes.cast(self._raw, ctypes.POINTER(ctypes.c_ubyte))

    def _apply(self, changes: dict, call: str = "QN_Usb2SetPartOfCapInfo") -> None:
        """Applies field changes to the capture record, keeping the old record
        when the library refuses them."""
        old = {name: getattr(self._cap, name) for name in changes}
        old_gain = list(self._cap.Gain)
        for name, value in changes.items():
            if name == "Gain":
                self._cap.Gain[:] = value
            else:
                setattr(self._cap, name, value)
        status = getattr(self._lib, call)(self._handle, ctypes.byref(self._cap))
        if status != 0:
            for name, value in old.items():
                if name != "Gain":
                    setattr(self._cap, name, value)
            self._cap.Gain[:] = old_gain
            raise Error(call, status)
        self._size_buffers()

    @property
    def exposure(self) -> int:
        """Exposure in camera units (the exposure controllers update it)."""
        self._opened("exposure")
        return self._cap.Exposure

    @exposure.setter
    def exposure(self, value: int) -> None:
        self._apply({"Exposure": _checked_int("exposure", "exposure", value, 0, 0xFFFFFFFF)})

    @property
    def gains(self) -> Tuple[int, int, int]:
        """(red, green, blue) gains, 0..63 (the white balance updates them)."""
        self._opened("gains")
        return tuple(self._cap.Gain)

    @gains.setter
    def gains(self, value: Sequence[int]) -> None:
        self._apply({"Gain": _checked_gains(value, "gains")})

    @property
    def offset(self) -> Tuple[int, int]:
        """(column, row) of the sensor window's corner."""
        self._opened("offset")
        return self._cap.HorizontalOffset, self._cap.VerticalOffset

    @offset.setter
    def offset(self, value: Sequence[int]) -> None:
        x, y = value
        self._apply({"HorizontalOffset": _checked_int("offset", "x", x, 0, SENSOR_WIDTH - 1),
                     "VerticalOffset": _checked_int("offset", "y", y, 0, SENSOR_HEIGHT - 1)})

    @property
    def window(self) -> Tuple[int, int, int, int]:
        """(x, y, width, height) of the sensor window, before decimation.
        Setting it changes the frame size: with a preview running, frames of
        the new size follow."""
        c = self._opened("window")._cap
        return c.HorizontalOffset, c.VerticalOffset, c.Width, c.Height

    @window.setter
    def window(self, value: Sequence[int]) -> None:
        x, y, width, height = value
        self._apply({"HorizontalOffset": _checked_int("window", "x", x, 0, SENSOR_WIDTH - 1),
                     "VerticalOffset": _checked_int("window", "y", y, 0, SENSOR_HEIGHT - 1),
                     "Width": _checked_int("window", "width", width, 1, SENSOR_WIDTH),
                     "Height": _checked_int("window", "height", height, 1, SENSOR_HEIGHT)},
                    "QN_Usb2SetCapInfo")

    def _control_bit(bit: int, doc: str) -> property:
        def get(self) -> bool:
            return bool(self._opened("control")._cap.Control & bit)

        def set(self, on: bool) -> None:
            self._apply({"Control": (self._cap.Control | bit) if on else (self._cap.Control & ~bit & 0xFF)},
                        "QN_Usb2SetCapInfo")

        return property(get, set, doc=doc + " (bool)")

    transpose = _control_bit(CONTROL_ORIENTATION, "Pictures turned: rows become columns")
    flip = _control_bit(CONTROL_FLIP, "The library's rows top-down (frames here are always upright)")
    phase = _control_bit(CONTROL_PHASE, "Colour phase: red and blue of the mosaic exchanged")
    flash = _control_bit(CONTROL_FLASH, "The flash bit sent with each frame")
    del _control_bit

    @property
    def control(self) -> int:
        """The raw CONTROL_* bits of the capture record."""
        self._opened("control")
        return self._cap.Control

    @property
    def decimation(self) -> int:
        """Keep every n-th sample in each direction: 1, 2, 4 or 8."""
        self._opened("decimation")
        return _DECIMATION[(self._cap.Control >> 3) & 3]

    @decimation.setter
    def decimation(self, factor: int) -> None:
        if factor not in _DECIMATION_BITS or isinstance(factor, bool):
            raise _refuse("decimation", "must be 1, 2, 4 or 8, not %r" % (factor,))
        self._apply({"Control": (self._cap.Control & ~CONTROL_DECIMATION & 0xFF) | _DECIMATION_BITS[factor]},
                    "QN_Usb2SetCapInfo")

    # ---- processing -------------------------------------------------------

    clear_view = _switch("QN_Usb2ClearView", "High-quality conversion of the mosaic")
    black_white = _switch("QN_Usb2SetBw", "Grey pictures")
    sharpen = _switch("QN_Usb2SharpPreview", "Sharpen filter")
    mean_removal = _switch("QN_Usb2MeanPreview", "Mean-removal filter")
    emboss = _switch("QN_Usb2EmbossPreview", "Emboss filter")
    edge_detect = _switch("QN_Usb2EdgeDetectPreview", "Edge-detect filter")
    gauss_blur = _switch("QN_Usb2GaussBlurPreview", "Gaussian blur filter")
    remove_noise_pixels = _switch("QN_Usb2RemoveNoisePixel",
                                  "Repair of the noise pixels found by detect_noise_pixels()")

    @property
    def gamma(self) -> Optional[float]:
        """Gamma of the pictures, or None for none."""
        self._opened("gamma")
        return self._processing.get("gamma")

    @gamma.setter
    def gamma(self, value: Optional[float]) -> None:
        if value is not None and (not isinstance(value, (int, float)) or not 0 < value <= 10):
            raise _refuse("gamma", "must be a number in (0, 10] or None, not %r" % (value,))
        self._call("QN_Usb2SetGammaValue", ctypes.c_float(value or 1.0), 0 if value is None else 1)
        self._processing["gamma"] = value

    def set_gamma_table(self, table: Optional[Sequence[int]]) -> None:
        """A 256-entry table of output bytes instead of a gamma value; None: off."""
        if table is None:
            self._call("QN_Usb2SetGamma", (ctypes.c_ubyte * 256)(*range(256)), 0)
        else:
            table = [int(v) for v in table]
            if len(table) != 256 or not all(0 <= v <= 255 for v in table):
                raise _refuse("set_gamma_table", "needs 256 values 0..255")
            self._call("QN_Usb2SetGamma", (ctypes.c_ubyte * 256)(*table), 1)
        self._processing["gamma"] = None

    @property
    def colour(self) -> Optional[Tuple[int, int, int, int]]:
        """(brightness, contrast, hue, saturation) applied after conversion,
        or None for none; neutral is (0, 100, 100, 100)."""
        self._opened("colour")
        return self._processing.get("colour")

    @colour.setter
    def colour(self, value: Optional[Sequence[int]]) -> None:
        if value is None:
            self._call("QN_Usb2SetImageProcess", 0, 100, 100, 100, 0)
        else:
            values = list(value)
            if len(values) != 4:
                raise _refuse("colour", "needs (brightness, contrast, hue, saturation), not %r" % (value,))
            for what, v in zip(("brightness", "contrast", "hue", "saturation"), values):
                _checked_int("colour", what, v, -(2 ** 31), 2 ** 31 - 1)
            self._call("QN_Usb2SetImageProcess", *values, 1)
            value = tuple(values)
        self._processing["colour"] = value

    @property
    def enhancement(self) -> Optional[int]:
        """Enhancement level 0..255, or None for none."""
        self._opened("enhancement")
        return self._processing.get("enhancement")

    @enhancement.setter
    def enhancement(self, level: Optional[int]) -> None:
        if level is not None:
            _checked_int("enhancement", "level", level, 0, 255)
        self._call("QN_Usb2Enhanced", level or 0, 0 if level is None else 1)
        self._processing["enhancement"] = level

    def set_mask(self, picture: Optional["numpy.ndarray"]) -> None:
        """Adds a (height, width, 3) uint8 picture of the current frame size to
        every frame, as the library stores it (bottom row first unless flip);
        None: off."""
        if picture is None:
            blank = (ctypes.c_ubyte * (self.width * self.height * 3))()
            self._call("QN_Usb2AddMask", blank, 0)
            return
        array = _contiguous_bytes("set_mask", picture, 3)
        if array.shape[:2] != (self.height, self.width):
            raise _refuse("set_mask", "needs shape %r, not %r" % ((self.height, self.width, 3), array.shape))
        self._call("QN_Usb2AddMask", _pointer(array), 1)

    def convert(self, mosaic: "numpy.ndarray", blue_first: bool = False) -> "Frame":
        """A caller's raw mosaic ((height, width) uint8) converted with the
        current processing (without enhancement and mask): a BGR Frame
        (height, width, 3), top row first, with info None."""
        mosaic = _contiguous_bytes("convert", mosaic, 1)
        height, width = mosaic.shape
        rgb = numpy.empty((height, width, 3), numpy.uint8)
        self._call("QN_Usb2ConvertRawToRgb", _pointer(mosaic), width, height, _pointer(rgb), 1 if blue_first else 0)
        return rgb[::-1].view(Frame)

    # ---- frames on demand ---------------------------------------------------

    def grab_raw(self) -> bytes:
        """One raw frame: width x height bytes of the colour mosaic."""
        _check("QN_Usb2GetRawData", self._lib.QN_Usb2GetRawData(self._handle, ctypes.byref(self._cap)))
        return bytes(self._raw)

    def grab_rgb(self) -> Union["numpy.ndarray", bytes]:
        """One converted frame, blue-green-red, as a (height, width, 3) NumPy
        array with the top row first (bytes, bottom row first, without NumPy).
        With the transpose bit in control the picture is (width, height, 3):
        its rows are the window's columns."""
        rgb = ctypes.cast(self._rgb, ctypes.POINTER(ctypes.c_ubyte))
        _check("QN_Usb2GetRgbData", self._lib.QN_Usb2GetRgbData(self._handle, ctypes.byref(self._cap), rgb))
        if numpy is None:
            return bytes(self._rgb)
        rows, columns = self._picture_shape()
        return self._upright(numpy.frombuffer(self._rgb, dtype=numpy.uint8), rows, columns).copy()

    def _picture_shape(self) -> Tuple[int, int]:
        if self._cap.Control & CONTROL_ORIENTATION:
            return self.width, self.height
        return self.height, self.width

    def grab_frame(self) -> "Frame":
        """As grab_rgb, as a Frame carrying its FrameInfo."""
        picture = self.grab_rgb().view(Frame)
        picture.info = self.frame_info()
        return picture

    def grab_mosaic(self) -> "Frame":
        """One raw frame as a (height, width) uint8 Frame of mosaic samples,
        top row first, carrying its FrameInfo."""
        _check("QN_Usb2GetRawData", self._lib.QN_Usb2GetRawData(self._handle, ctypes.byref(self._cap)))
        return self._mosaic_frame()

    def grab_triggered(self, timeout_ms: int = 0) -> "Frame":
        """One raw frame taken on the camera's external trigger, waiting up to
        timeout_ms (0: 2 s) for it: a Frame as grab_mosaic gives, whose
        .triggered says whether the trigger fired. Not while a preview runs."""
        _checked_int("grab_triggered", "timeout_ms", timeout_ms, 0, 0xFFFFFFFF)
        fired = ctypes.c_uint32()
        _check("QN_Usb2GetOneFrameByExternal", self._lib.QN_Usb2GetOneFrameByExternal(
            self._handle, ctypes.byref(self._cap), timeout_ms, ctypes.byref(fired)))
        return self._mosaic_frame()

    def _mosaic_frame(self):
        mosaic = numpy.frombuffer(bytes(self._raw), dtype=numpy.uint8).reshape(self.height, self.width)
        frame = mosaic.view(Frame)
        frame.info = self.frame_info()
        return frame

    def auto_flash(self) -> "Frame":
        """A metering shot, then one with the flash and gains and exposure
        chosen from it: a BGR Frame of the undecimated window."""
        width, height = self._cap.Width, self._cap.Height
        raw = (ctypes.c_ubyte * (width * height))()
        rgb = numpy.zeros(width * height * 3, numpy.uint8)
        cap = CapInfo.from_buffer_copy(self._cap)
        cap.Buffer = ctypes.cast(raw, ctypes.POINTER(ctypes.c_ubyte))
        self._call("QN_Usb2AutoFlash", ctypes.byref(cap), _pointer(rgb))
        return self._upright(rgb, height, width).view(Frame)

    def save_frame(self, path: str) -> None:
        """Takes, converts and writes one frame as a 24-bit BMP file."""
        self._call("QN_Usb2SaveFrameAsBmp", ctypes.byref(self._cap), ctypes.cast(self._rgb, ctypes.POINTER(
            ctypes.c_ubyte)), os.fsencode(path))

    def _upright(self, flat, rows: int, columns: int):
        picture = flat[:rows * columns * 3].reshape(rows, columns, 3)
        # The library's rows run bottom-up unless the flip bit asks otherwise.
        return picture if self._cap.Control & CONTROL_FLIP else picture[::-1]

    def frame_info(self) -> FrameInfo:
        """A FrameInfo: inside a frame callback, of the frame that callback is
        about; elsewhere of the last frame delivered, by the preview or by a
        grab. Raises Error (REFUSED) while there has been no frame."""
        record = _FrameInfoRecord()
        record.StructSize = ctypes.sizeof(record)
        _check("QN_Usb2GetFrameInfo", self._lib.QN_Usb2GetFrameInfo(self._handle, ctypes.byref(record)))
        return _frame_info(record)

    def set_statistics(self, on: bool) -> None:
        """Measures every frame delivered from now on (off by default)."""
        _check("QN_Usb2SetStatistics", self._lib.QN_Usb2SetStatistics(self._handle, 1 if on else 0))

    @property
    def stats(self) -> FrameStats:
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

    # ---- live preview -------------------------------------------------------

    def start_preview(self, on_frame: Optional[Callable[[], None]] = None,
                      on_picture: Optional[Callable[["Frame"], None]] = None,
                      on_mask: Optional[Callable[["Frame"], None]] = None) -> None:
        """The live preview (without a window unless a Qt application runs).
        on_frame() runs on the library's capture thread once per frame;
        on_picture(frame) gets each converted picture as a Frame: a zero-copy
        view of the library's buffer while the call runs. A frame, or a
        Frame view of it (slices, frame.view(Frame)), kept beyond the call
        gets a copy of its own when the call returns; a plain NumPy view
        (numpy.asarray(frame), memoryview(frame)) made during the call does
        not: keep frame.copy() or the frame itself instead.

        on_mask(frame) draws on the live picture: it gets the same writable
        view first, and what it writes into the array (upright, BGR) is what
        the preview window shows, snapshot() saves and the frame iterator and
        on_picture receive. The frame's stats describe the picture before
        the mask. For drawing with a QPainter see set_mask_painter.

        If a callback raises, the first traceback is printed and later
        failures are counted in callback_errors. On a running preview this
        raises Error (PREVIEW_RUNNING) and the running preview keeps its
        callbacks."""
        if self._stop_pending and self._previewing:
            self.stop_preview()
        if self._previewing:
            raise Error("QN_Usb2Start", _PREVIEW_RUNNING)
        if (on_picture is not None or on_mask is not None) and numpy is None:
            raise _refuse("start_preview", "on_picture and on_mask need NumPy")
        self._on_frame = on_frame
        self._on_picture = on_picture
        self._on_mask = on_mask
        self.callback_errors = 0
        # Registered only when wanted: each call into Python costs the
        # library's thread the interpreter's lock.
        self._call("QN_Usb2SetFrameArriveCallBack", self._thunk if on_frame else _NO_CALLBACK, None)
        wanted = self._wants_pictures(self._frame_queue)
        self._call("QN_Usb2SetFrameCallBack", self._picture_thunk if wanted else _NO_FRAME_CALLBACK, None)
        self._call("QN_Usb2Start", b"", 0, 0, 0, -1, -1, None, 0, 0, 0)
        self._previewing = True

    def stop_preview(self) -> None:
        """Stops the preview; no callback runs after it returns, and an open
        frame iterator ends once it has handed out the frames it holds."""
        _check("QN_Usb2Stop", self._lib.QN_Usb2Stop(self._handle))
        self._previewing = False
        self._stop_pending = False
        iterator = self._iterator()
        if iterator is not None:
            iterator._detach()
        self._call("QN_Usb2SetFrameArriveCallBack", _NO_CALLBACK, None)
        self._call("QN_Usb2SetFrameCallBack", _NO_FRAME_CALLBACK, None)
        self._on_frame = None
        self._on_picture = None
        self._on_mask = None

    def _wants_pictures(self, frames) -> bool:
        return self._on_picture is not None or self._on_mask is not None or frames is not None

    @property
    def previewing(self) -> bool:
        """True while the preview this object started runs."""
        return self._previewing

    def frames(self, max_queue: int = 8, timeout: Optional[float] = None) -> "FrameIterator":
        """The preview's pictures handed to a Python loop::

            for frame in cam.frames(max_queue=8):
                ...                      # frame: a BGR Frame of its own

        Starts the preview unless it runs (and then stops it when the loop
        ends). The library's thread never waits for the loop: when max_queue
        frames wait already, a new one is dropped and counted
        (FrameIterator.dropped). next() waits up to timeout seconds (None:
        forever) and then raises Error (TRANSFER_FAILED). An unplugged camera
        sends no frames until it is back, which the preview waits for: with a
        timeout the loop sees the Error and may call next() again to go on
        after the replug."""
        if numpy is None:
            raise _refuse("frames", "needs NumPy")
        return FrameIterator(self, max_queue, timeout)

    def _picture_view(self, rgb):
        """The library's picture buffer, seen as an upright Frame without a copy."""
        record = _FrameInfoRecord()
        record.StructSize = ctypes.sizeof(record)
        _check("QN_Usb2GetFrameInfo", self._lib.QN_Usb2GetFrameInfo(self._handle, ctypes.byref(record)))
        info = _frame_info(record)
        row = info.width * 3
        library = (ctypes.c_ubyte * (row * info.height)).from_address(ctypes.addressof(rgb.contents))
        # Built straight on the buffer, so that every view made of it refers
        # to the frame (see _deliver_picture). Rows run bottom-up unless flipped.
        upright = bool(self._cap.Control & CONTROL_FLIP)
        frame = numpy.ndarray.__new__(Frame, (info.height, info.width, 3), numpy.uint8, buffer=library,
                                      offset=0 if upright else row * (info.height - 1),
                                      strides=(row if upright else -row, 3, 1))
        frame.info = info
        return frame

    def pause(self) -> None:
        """Freezes the preview's picture (frames keep being fetched)."""
        self._call("QN_Usb2Pause", 1)

    def resume(self) -> None:
        """Ends a pause."""
        self._call("QN_Usb2Pause", 0)

    def paused_frame(self) -> "Frame":
        """The frozen picture of a paused preview, as a BGR Frame (info None)."""
        picture = numpy.empty(self.width * self.height * 3, numpy.uint8)
        self._call("QN_Usb2GetPausedRgbData", _pointer(picture))
        return self._upright(picture, *self._picture_shape()).copy().view(Frame)

    def save_paused_frame(self, path: str) -> None:
        """Writes the frozen picture of a paused preview as a BMP file."""
        self._call("QN_Usb2SavePausedFrameAsBmp", os.fsencode(path))

    def snapshot(self, path: str) -> None:
        """The preview's next processed frame, at the preview's size, goes to
        path as a BMP file (written by the library soon after)."""
        self._call("QN_Usb2SavePreviewAsBmp", os.fsencode(path))

    def frame_rate(self) -> float:
        """Frames per second of the preview over the last second."""
        rate = ctypes.c_float()
        _check("QN_Usb2GetFrameRate", self._lib.QN_Usb2GetFrameRate(self._handle, ctypes.byref(rate)))
        return rate.value

    @property
    def view(self) -> Tuple[int, int, int, int]:
        """(x, y, width, height) of the preview window in its parent; set a
        tuple to move it, or None to fit it to the frame size again."""
        view = _ViewWin()
        self._call("QN_Usb2GetViewWin", ctypes.byref(view))
        return view.X, view.Y, view.Width, view.Height

    @view.setter
    def view(self, value: Optional[Sequence[int]]) -> None:
        if value is None:
            self._call("QN_Usb2ResetViewWin")
        else:
            self._call("QN_Usb2SetViewWin", ctypes.byref(_ViewWin(*value)))

    def preview_picture(self) -> "Frame":
        """The current frame at the preview's size, as a BGR Frame (info None)."""
        _, _, width, height = self.view
        picture = numpy.empty(max(1, width * height * 3), numpy.uint8)
        self._call("QN_Usb2GetPreviewData", _pointer(picture))
        # Always bottom-up rows here, whatever the flip bit says.
        return picture[:width * height * 3].reshape(height, width, 3)[::-1].copy().view(Frame)

    def set_overlay(self, bmp_path: Optional[str], x: int = 0, y: int = 0, colour_key: int = 0) -> None:
        """A BMP picture over the preview at its corner plus x, y, colour_key
        (0x00BBGGRR) transparent; None removes it."""
        self._call("QN_Usb2SetOverlay", os.fsencode(bmp_path or ""), x, y, colour_key, 0 if bmp_path is None else 1)

    def set_marks(self, on: bool) -> None:
        """Stamps the cursor and cross marks chosen in the preview window,
        and the drawing of set_mask_painter, on every frame."""
        self._call("QN_Usb2SetMask", 1 if on else 0)

    def set_mask_painter(self, callback: Optional[Callable[[int], None]]) -> None:
        """callback(painter) draws on every live picture while set_marks is
        on; painter is the address of a QPainter (upright, row 0 at the top),
        for instance sip.wrapinstance(painter, QtGui.QPainter) of the PyQt
        built on the Qt the library uses. The library calls it only inside a
        Qt GUI application of that Qt; elsewhere (also with a PyQt wheel
        bringing a Qt of its own) it never runs: draw with
        start_preview(on_mask=...) there. None: off."""
        self._on_paint = callback
        self._call("QN_Usb2SetMaskCallBack", self._painter_thunk if callback is not None else _NO_MASK_CALLBACK,
                   None)

    def detect_noise_pixels(self) -> None:
        """Builds the noise-pixel map from a dark full-sensor frame (lens
        covered) while the preview runs."""
        self._call("QN_Usb2DetectNoisePixel")

    # ---- controllers, motion and trigger -------------------------------------

    def _register(self, which: str, callback) -> Tuple[object, object]:
        self._result_callbacks[which] = callback
        word = self._result_words.setdefault(which, ctypes.c_uint32())
        return self._result_thunks[which], ctypes.byref(word)

    def _switch_controller(self, which: str, on: bool, callback, export: str, *args) -> None:
        """Starts or stops a one-shot controller. Stopping keeps the former
        callback until the library returns, which it does once every value
        the controller stored has been reported."""
        word = self._result_words.setdefault(which, ctypes.c_uint32())
        if on:
            self._result_callbacks[which] = callback
        self._call(export, 1 if on else 0, *args, self._result_thunks[which], ctypes.byref(word))
        if not on:
            self._result_callbacks[which] = callback

    def auto_white_balance(self, on: bool = True, callback: Optional[Callable[[int], None]] = None) -> None:
        """One-shot white balance over the preview's next frames; callback(word)
        gets each report (red, green, blue gains in bits 0-7, 8-15, 16-23),
        and .gains follows it."""
        self._switch_controller("white balance", on, callback, "QN_Usb2AWB", 180, 180, 180)

    def region_white_balance(self, target: Sequence[int] = (180, 180, 180),
                             callback: Optional[Callable[[int], None]] = None) -> None:
        """Settings of the white balance of a region chosen in the preview window."""
        red, green, blue = [_checked_int("region_white_balance", "target", t, 0, 255) for t in target]
        thunk, word = self._register("region white balance", callback)
        self._call("QN_Usb2SetAwbCallBackFunction", red, green, blue, thunk, word)

    def auto_exposure(self, on: bool = True, target: int = 150,
                      callback: Optional[Callable[[int], None]] = None) -> None:
        """One-shot exposure towards target brightness over the preview's next
        frames; callback(exposure) gets each report, and .exposure follows it."""
        _checked_int("auto_exposure", "target", target, 0, 255)
        self._switch_controller("exposure", on, callback, "QN_Usb2AutoExposure", target)

    def region_exposure(self, target: int = 180, callback: Optional[Callable[[int], None]] = None) -> None:
        """Settings of the exposure of a region chosen in the preview window."""
        _checked_int("region_exposure", "target", target, 0, 255)
        thunk, word = self._register("region exposure", callback)
        self._call("QN_Usb2SetAeCallBackFunction", target, thunk, word)

    def detect_motion(self, region: Optional[Sequence[int]], callback: Optional[Callable[[int], None]] = None,
                      high: int = 30, low: int = 20, interval: int = 10) -> None:
        """Compares region (column, row, columns, rows of the raw frame) every
        interval frames with the frame compared last; callback(1) on motion
        (difference above high), callback(0) when still (at or below low).
        None switches it off."""
        if region is None:
            self._call("QN_Usb2DoAutoMotionDetect", 0)
            return
        x, y, width, height = [_checked_int("detect_motion", "region", v, 0, 1 << 16) for v in region]
        _checked_int("detect_motion", "interval", interval, 1, 1 << 16)
        thunk, word = self._register("motion", callback)
        self._call("QN_Usb2SetADMCallBackFunction", thunk, word)
        self._call("QN_Usb2SetAutoMotionDetect", x, y, width, height, high, low, interval)
        self._call("QN_Usb2DoAutoMotionDetect", 1)

    def watch_trigger(self, callback: Optional[Callable[[bool], None]], with_preview: bool = False) -> None:
        """callback(level) with the trigger input's level: every 100 ms on a
        library thread (not while a preview runs), or with_preview once per
        live frame. None stops it."""
        which = "trigger with preview" if with_preview else "trigger"
        self._result_callbacks[which] = callback
        thunk = self._trigger_thunks[which] if callback is not None else _NO_TRIGGER_CALLBACK
        export = "QN_Usb2SetOutTriggerCallBackWithPreview" if with_preview else "QN_Usb2SetOutTriggerCallBack"
        self._call(export, thunk, None)

    def bit_operation(self, value: int) -> int:
        """Sends value to the camera; its 16-bit answer (bit 0: trigger level)."""
        answer = ctypes.c_uint32()
        self._call("QN_Usb2BitOperation", value, ctypes.byref(answer))
        return answer.value


class _FrameQueue:
    """What the library's thread fills for a frame iterator. The camera holds
    it, not the iterator, so that a loop letting its iterator go ends the
    iterator (and the preview it started) on the loop's own thread."""

    def __init__(self, max_queue: int):
        self.received = 0
        self.dropped = 0
        self.closed = False
        self.queue = queue.Queue(max_queue)
        self._pool = []
        self._pool_size = max_queue + 2

    def offer(self, view) -> None:
        """On the library's thread: a copy of the view onto the queue, or a drop."""
        if self.closed:
            return
        self.received += 1
        if self.queue.full():
            self.dropped += 1
            return
        buffer = self._free_buffer(view.shape)
        numpy.copyto(buffer, view)
        frame = buffer.view(Frame)
        frame.info = view.info
        try:
            self.queue.put_nowait(frame)
        except queue.Full:
            self.dropped += 1

    def _free_buffer(self, shape):
        # Free: referred to by the pool only (the list, the loop name and
        # getrefcount's own argument); a frame or a view of it adds one.
        for buffer in self._pool:
            if buffer.shape == shape and sys.getrefcount(buffer) <= 3:
                return buffer
        self._pool = [b for b in self._pool if b.shape == shape]
        buffer = numpy.empty(shape, numpy.uint8)
        if len(self._pool) < self._pool_size:
            self._pool.append(buffer)
        return buffer


class FrameIterator:
    """The preview's pictures through a bounded queue (Camera.frames).

    Each frame handed out is a BGR Frame of its own, kept until the loop lets
    it go; buffers are reused once no frame refers to them. The library's
    thread never waits: a frame arriving while max_queue wait is dropped and
    counted. Counters: received (frames the library delivered), delivered
    (handed to the loop), dropped. The preview the iterator started stops
    with close(), at the end of a with block, or when the loop lets the
    iterator go."""

    def __init__(self, camera: Camera, max_queue: int, timeout: Optional[float]):
        if isinstance(max_queue, bool) or not isinstance(max_queue, int) or max_queue < 1:
            raise _refuse("frames", "max_queue must be a whole number of at least 1, not %r" % (max_queue,))
        if camera._iterator() is not None:
            raise Error("frames", _PREVIEW_RUNNING, "another frame iterator of this camera is open")
        self.delivered = 0
        self._frames = _FrameQueue(max_queue)
        self._camera = camera
        self._timeout = timeout
        self._thread = threading.get_ident()
        self._started = False
        camera._iterator = weakref.ref(self)
        camera._frame_queue = self._frames
        camera._call("QN_Usb2SetFrameCallBack", camera._picture_thunk, None)
        if camera._stop_pending or not camera._previewing:
            try:
                camera.start_preview()
            except Error:
                camera._iterator = _no_iterator
                camera._frame_queue = None
                raise
            self._started = True

    @property
    def received(self) -> int:
        return self._frames.received

    @property
    def dropped(self) -> int:
        return self._frames.dropped

    def __iter__(self) -> "FrameIterator":
        return self

    def __next__(self) -> "Frame":
        if self._frames.closed and self._frames.queue.empty():
            raise StopIteration
        try:
            frame = self._frames.queue.get(timeout=self._timeout)
        except queue.Empty:
            raise Error("frames", _TRANSFER_FAILED, "no frame within %g s" % self._timeout) from None
        if frame is None:  # the end, put by _detach
            raise StopIteration
        self.delivered += 1
        return frame

    def _detach(self) -> None:
        """No more frames: the camera lets go of this iterator, and a loop
        waiting in next() ends."""
        self._frames.closed = True
        if self._camera._iterator() in (self, None):
            self._camera._iterator = _no_iterator
            self._camera._frame_queue = None
        try:
            self._frames.queue.put_nowait(None)
        except queue.Full:
            pass  # a waiting loop finds frames; the closed flag ends it after them

    def _finish(self) -> None:
        if self._frames.closed:
            return
        camera = self._camera
        owned = camera._iterator() in (self, None)
        self._detach()
        if owned and self._started and camera._previewing:
            if threading.get_ident() == self._thread:
                camera.stop_preview()
            else:  # let go on a library thread, which may not stop the preview
                camera._stop_pending = True
        elif owned and camera._previewing and not camera._wants_pictures(None):
            camera._call("QN_Usb2SetFrameCallBack", _NO_FRAME_CALLBACK, None)
        while not self._frames.queue.empty():
            if self._frames.queue.get_nowait() is not None:
                self._frames.dropped += 1
        self._frames.queue.put_nowait(None)

    def close(self) -> None:
        """Ends the iteration, dropping (and counting) the frames still
        queued, and stops the preview if this iterator started it."""
        self._finish()

    def __enter__(self) -> "FrameIterator":
        return self

    def __exit__(self, *exc) -> None:
        self._finish()

    def __del__(self):
        frames = getattr(self, "_frames", None)
        if frames is not None and not frames.closed:
            self._finish()
