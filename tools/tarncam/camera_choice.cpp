/*
 * Opens either the first free camera or the one whose serial was chosen, and turns a failed open's
 * status into a sentence. The serial lives in a file-scope string that chooseSerial sets and that
 * openChosenCamera and openFailureText read, so it must be set before either runs. Stored
 * processing controls are applied only after a successful open.
 */
#include "camera_choice.h"

#include <algorithm>
#include <vector>

#include "controls.h"
#include "status_text.h"

namespace tarncam {

namespace {
std::string chosen;  // set once by main() before any command runs
}  // namespace

void chooseSerial(std::string serial) { chosen = std::move(serial); }

const std::string& chosenSerial() { return chosen; }

int openChosenCamera(const CapInfo& cap, uint32_t* ordinal, CameraHandle* handle) {
    int status;
    if (chosen.empty()) {
        status = QN_Usb2Init("tarncam", ordinal, &cap, handle);
    } else {
        // cap is const, so a copy is passed. The ordinal reported for an open by serial is 0.
        CapInfo copy = cap;
        if (ordinal) *ordinal = 0;
        status = QN_Usb2InitSerial(chosen.c_str(), &copy, handle);
    }
    if (status == QN_STATUS_OK) applyStoredProcessing(*handle);
    return status;
}

std::string openFailureText(int status) {
    if (status == QN_STATUS_SERIAL_UNKNOWN) return "no camera with the serial " + chosen + " is attached";
    if (status == QN_STATUS_IN_USE) return "the camera " + chosen + " is in use by another program";
    if (status != QN_STATUS_NO_CAMERA) return statusText(status);
    // A no-camera status is refined by listing at most 16 cameras. count may exceed that, so the
    // list is trimmed to the entries actually filled.
    std::vector<QN_CameraEntry> cameras(16);
    uint32_t count = 0;
    if (QN_Usb2EnumCameras(cameras.data(), uint32_t(cameras.size()), &count) != QN_STATUS_OK) return statusText(status);
    cameras.resize(std::min<std::size_t>(count, cameras.size()));
    if (!chosen.empty()) {
        for (const auto& cam : cameras)
            if (chosen == cam.Serial) return "the camera " + chosen + " is in use by another program";
        return "no camera with the serial " + chosen + " is attached";
    }
    // Nothing attached at all: the status's own text.
    if (count == 0) return statusText(status);
    // None was free, so every attached camera is held elsewhere.
    return count == 1 ? "the camera is in use by another program"
                      : "every attached camera is in use by another program";
}

}  // namespace tarncam
