#!/usr/bin/python3
"""Frames per second through tarnapi's frame iterator (NumPy frames) against
the preview's own rate with no Python callback, taking turns in the same
process on a camsim program (three turns each): at its USB 2.0
pacing for the ratio, and unthrottled for the cost per frame of the Python
path, also measured as the capture thread's CPU time inside the module's
frame entry point (wrapping the view, the frame's information, the copy into
the queue).

    PYTHONPATH=python TARNAPI_LIBRARY=build/default/camapi/libtarnapi.so.1 \\
        /usr/bin/python3 bench/python_frames_bench.py build/default/camsim/camsim [seconds]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import tarnapi


def library_rate(cam, seconds):
    """The preview with no Python callback: frames the library delivered."""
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


def measure(camsim, throttled, seconds):
    folder = tempfile.mkdtemp()
    args = [camsim, "--dir", folder, "--serial", "BENCH"] + ([] if throttled else ["--unthrottled"])
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    try:
        sim.stdout.readline()  # "camsim: serving ..."
        os.environ["QN_CAMERA_DIR"] = folder
        with tarnapi.Camera(width=640, height=480) as cam:
            return [(library_rate(cam, seconds),) + iterator_rate(cam, seconds) for _ in range(3)]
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
    print("640 x 480, %g s per phase" % seconds)
    print("frames per second; module: the library's frame callbacks reaching Python during the loop")
    print("%-12s %12s %12s %12s %12s %12s %8s" % ("camsim", "no callback", "module", "loop", "loop/none",
                                                  "loop/module", "dropped"))
    for throttled in (True, False):
        entry_ns.clear()
        for c_rate, loop_rate, module_rate, dropped in measure(camsim, throttled, seconds):
            print("%-12s %12.1f %12.1f %12.1f %12.3f %12.3f %8d" % (
                "USB 2.0" if throttled else "unthrottled", c_rate, module_rate, loop_rate, loop_rate / c_rate,
                loop_rate / module_rate, dropped))
    print("the capture thread's CPU time in the module's entry point (unthrottled): median %.0f us per frame"
          % (statistics.median(entry_ns) / 1e3))


if __name__ == "__main__":
    main()
