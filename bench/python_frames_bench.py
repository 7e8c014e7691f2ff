#!/usr/bin/python3
"""Frames per second through tarnapi's frame iterator (NumPy frames) against
the preview's own rate with no callback and with a plain C frame callback
that copies each picture, taking turns in the same process on a camsim
program (three turns each): at its USB 2.0 pacing for the ratio, and
unthrottled for the cost per frame of the Python path, also measured as the
capture thread's CPU time inside the module's frame entry point (wrapping the
view, the frame's information, the copy into the queue) against that inside
the C callback (the copy). The C callback is compiled with cc at the start;
without cc its turns are left out.

    PYTHONPATH=python TARNAPI_LIBRARY=build/default/camapi/libtarnapi.so.1 \\
        /usr/bin/python3 bench/python_frames_bench.py build/default/camsim/camsim [seconds]
"""
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

import tarnapi


def library_rate(cam, seconds, started=False):
    """The preview with no Python callback: frames the library delivered."""
    if not started:
        cam.start_preview()
    time.sleep(0.5)  # past the start
    while True:  # a loaded machine may take longer for the first frame
        try:
            first = cam.frame_info()
            break
        except tarnapi.Error:
            time.sleep(0.1)
    time.sleep(seconds)
    last = cam.frame_info()
    cam.stop_preview()
    return (last.sequence - first.sequence) / ((last.monotonic_ns - first.monotonic_ns) / 1e9)


C_CALLBACK = r"""
#include <stdint.h>
#include <string.h>
#include <time.h>
static unsigned char copy[2048 * 1536 * 3];
uint64_t frames, cpu_ns, bytes;
static uint64_t now(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}
void on_frame(unsigned char* rgb, void* user) {
    (void)user;
    uint64_t start = now();
    memcpy(copy, rgb, __atomic_load_n(&bytes, __ATOMIC_RELAXED));
    __atomic_fetch_add(&cpu_ns, now() - start, __ATOMIC_RELAXED);
    __atomic_fetch_add(&frames, 1, __ATOMIC_RELEASE);
}
"""


def c_callback():
    """The plain C frame callback, built into a temporary shared object, or None without cc."""
    folder = tempfile.mkdtemp()
    source, library = os.path.join(folder, "callback.c"), os.path.join(folder, "callback.so")
    with open(source, "w") as f:
        f.write(C_CALLBACK)
    try:
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, source], check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return ctypes.CDLL(library)


def c_callback_rate(cam, callback, seconds):
    """The preview calling the C callback: its rate, and the callback's CPU time per frame."""
    counter = lambda name: ctypes.c_uint64.in_dll(callback, name)
    counter("bytes").value = cam.width * cam.height * 3
    counter("frames").value = counter("cpu_ns").value = 0
    cam.start_preview()
    cam._call("QN_Usb2SetFrameCallBack", tarnapi._FrameCallback(ctypes.cast(callback.on_frame, ctypes.c_void_p).value),
              None)
    rate = library_rate(cam, seconds, started=True)
    frames = counter("frames").value
    return rate, counter("cpu_ns").value / max(1, frames)


def iterator_rate(cam, seconds):
    """Frames reaching the loop, and frames the library handed to the module."""
    with cam.frames(max_queue=8) as frames:
        next(frames)
        start, received = time.monotonic(), frames.received
        delivered = 0
        for frame in frames:
            frame[0, 0]  # a program's work is not the module's cost
            delivered += 1
            if time.monotonic() - start >= seconds:
                break
        elapsed = time.monotonic() - start
        return delivered / elapsed, (frames.received - received) / elapsed, frames.dropped


def measure(camsim, throttled, seconds, callback):
    folder = tempfile.mkdtemp()
    args = [camsim, "--dir", folder, "--serial", "BENCH"] + ([] if throttled else ["--unthrottled"])
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    try:
        sim.stdout.readline()  # "camsim: serving ..."
        os.environ["QN_CAMERA_DIR"] = folder
        with tarnapi.Camera(width=640, height=480) as cam:
            turns = []
            for _ in range(3):
                none = library_rate(cam, seconds)
                c_rate, c_ns = c_callback_rate(cam, callback, seconds) if callback else (float("nan"),) * 2
                turns.append((none, c_rate, c_ns) + iterator_rate(cam, seconds))
            return turns
    finally:
        sim.terminate()
        sim.wait()


entry_ns = []


def timed_entry(deliver):
    def entry(camera_ref, rgb):
        start = time.thread_time_ns()
        deliver(camera_ref, rgb)
        entry_ns.append(time.thread_time_ns() - start)
    return entry


def main():
    tarnapi._deliver_picture = timed_entry(tarnapi._deliver_picture)
    camsim = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    callback = c_callback()
    print("640 x 480, %g s per phase; load average %.2f %.2f %.2f" % ((seconds,) + os.getloadavg()))
    print("frames per second; module: the library's frame callbacks reaching Python during the loop")
    print("%-12s %11s %11s %11s %11s %10s %10s %11s %8s" % ("camsim", "no callback", "C callback", "module", "loop",
                                                         "loop/none", "loop/C", "loop/module", "dropped"))
    for throttled in (True, False):
        entry_ns.clear()
        c_ns = []
        for none, c_rate, c_frame_ns, loop_rate, module_rate, dropped in measure(camsim, throttled, seconds,
                                                                                 callback):
            c_ns.append(c_frame_ns)
            print("%-12s %11.1f %11.1f %11.1f %11.1f %10.3f %10.3f %11.3f %8d" % (
                "USB 2.0" if throttled else "unthrottled", none, c_rate, module_rate, loop_rate, loop_rate / none,
                loop_rate / c_rate, loop_rate / module_rate, dropped))
    python_us = statistics.median(entry_ns) / 1e3
    c_us = statistics.median(c_ns) / 1e3
    print("the capture thread's CPU time per frame (unthrottled): module's entry point median %.0f us, "
          "C callback %.0f us (mean of each turn, median of the turns); overhead %.0f us, %.1f x"
          % (python_us, c_us, python_us - c_us, python_us / c_us))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
