/* The calling order of the SDK in a program without a GUI: open the camera,
 * register a callback, run the live preview for a while, pause, take the
 * frozen frame, stop, close.
 *
 *   headless_preview [seconds]
 *
 * Uses the camera on USB, or the simulator folder named by QN_CAMERA_DIR. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "qn_usb2.h"

static void on_frame(void* user) { ++*(unsigned long*)user; }

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? atol(argv[1]) : 2;
    CameraHandle camera = NULL;
    CapInfo cap = {0};
    uint32_t ordinal = 0;
    unsigned long frames = 0;
    float rate = 0.0f;
    unsigned char* picture;
    int status;

    cap.Width = 1280; /* a 1280 x 960 window in the middle of the sensor */
    cap.Height = 960;
    cap.HorizontalOffset = 384;
    cap.VerticalOffset = 288;
    cap.Exposure = 500;
    cap.Gain[0] = 35; /* red, green, blue */
    cap.Gain[1] = 25;
    cap.Gain[2] = 50;

    status = QN_Usb2Init("example", &ordinal, &cap, &camera);
    if (status != QN_STATUS_OK) {
        fprintf(stderr, "cannot open a camera: %s (status %d)\n", QN_Usb2StatusText(status), status);
        return 1;
    }
    printf("camera %u open\n", ordinal);

    QN_Usb2SetFrameArriveCallBack(camera, on_frame, &frames);
    QN_Usb2SetGammaValue(camera, 1.8f, 1);
    status = QN_Usb2Start(camera, "example", 0, 0, 0, -1, -1, NULL, 0, 0, 0);
    if (status != QN_STATUS_OK) {
        fprintf(stderr, "cannot start the preview (status %d)\n", status);
        QN_Usb2Uninit(&camera);
        return 1;
    }
    sleep_ms(seconds * 1000 + 100);
    QN_Usb2GetFrameRate(camera, &rate);

    QN_Usb2Pause(camera, 1);
    picture = malloc(1280u * 960u * 3u);
    if (picture && QN_Usb2GetPausedRgbData(camera, picture) == QN_STATUS_OK)
        printf("frozen frame: first pixel blue %u green %u red %u\n", picture[0], picture[1], picture[2]);
    free(picture);
    QN_Usb2SavePausedFrameAsBmp(camera, "example.bmp");

    QN_Usb2Stop(camera);
    QN_Usb2Uninit(&camera);
    printf("%lu frames, %.1f frames/s; the frozen frame is in example.bmp\n", frames, rate);
    return frames > 0 ? 0 : 1;
}
