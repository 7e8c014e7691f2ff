/* What each frame of a running preview was: its number, when its transfer
 * ended, how many fetches failed, the gains it was taken with; and the
 * frame rate once a second.
 *
 *   frame_info [seconds] [every]   (print every n-th frame, default 10)
 *
 * Uses the camera on USB, or the simulator folder named by QN_CAMERA_DIR. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "qn_usb2.h"

struct watch {
    CameraHandle camera;
    unsigned long every;
    int64_t last_ns; /* the previous frame's transfer end */
};

static void on_frame(unsigned char* rgb, void* user) {
    struct watch* w = user;
    QN_FrameInfo info = {0};
    (void)rgb;
    info.StructSize = sizeof info;
    if (QN_Usb2GetFrameInfo(w->camera, &info) != QN_STATUS_OK) return;
    if (info.Sequence % w->every == 0)
        printf("frame %6llu  %ux%u  t=%lld.%06lld s  +%.2f ms  failed %llu  gains %u/%u/%u  exposure %u\n",
               (unsigned long long)info.Sequence, info.Width, info.Height, (long long)(info.MonotonicNs / 1000000000),
               (long long)(info.MonotonicNs % 1000000000 / 1000),
               w->last_ns ? (double)(info.MonotonicNs - w->last_ns) / 1e6 : 0.0, (unsigned long long)info.Failed,
               info.Gain[0], info.Gain[1], info.Gain[2], info.Exposure);
    w->last_ns = info.MonotonicNs;
}

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? atol(argv[1]) : 3;
    struct watch w = {NULL, argc > 2 && atol(argv[2]) > 0 ? (unsigned long)atol(argv[2]) : 10, 0};
    CapInfo cap = {0};
    uint32_t ordinal = 0;
    long s;
    int status;

    cap.Width = 640;
    cap.Height = 480;
    cap.HorizontalOffset = 704;
    cap.VerticalOffset = 528;
    cap.Exposure = 300;
    cap.Gain[0] = cap.Gain[1] = cap.Gain[2] = 16;
    status = QN_Usb2Init("frame_info", &ordinal, &cap, &w.camera);
    if (status != QN_STATUS_OK) {
        fprintf(stderr, "cannot open a camera (status %d)\n", status);
        if (w.camera) QN_Usb2Uninit(&w.camera);
        return 1;
    }
    QN_Usb2SetFrameCallBack(w.camera, on_frame, &w);
    status = QN_Usb2Start(w.camera, "frame_info", 0, 0, 0, -1, -1, NULL, 0, 0, 0);
    if (status != QN_STATUS_OK) {
        fprintf(stderr, "cannot start the preview (status %d)\n", status);
        QN_Usb2Uninit(&w.camera);
        return 1;
    }
    for (s = 0; s < seconds; ++s) {
        struct timespec second = {1, 0};
        float rate = 0.0f;
        nanosleep(&second, NULL);
        QN_Usb2GetFrameRate(w.camera, &rate);
        printf("-- %.1f frames/s\n", rate);
    }
    QN_Usb2Stop(w.camera);
    {
        QN_FrameInfo last = {0};
        last.StructSize = sizeof last;
        if (QN_Usb2GetFrameInfo(w.camera, &last) == QN_STATUS_OK)
            printf("last frame %llu, %llu failed fetches\n", (unsigned long long)last.Sequence,
                   (unsigned long long)last.Failed);
    }
    QN_Usb2Uninit(&w.camera);
    return 0;
}
