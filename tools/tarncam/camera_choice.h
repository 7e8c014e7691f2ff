#pragma once
// Which camera the commands open: the first free one, or the one that
// --serial names.
#include <string>

#include "qn_usb2.h"

namespace tarncam {

// Empty: the first free camera.
void chooseSerial(std::string serial);
const std::string& chosenSerial();

// QN_Usb2Init or QN_Usb2InitSerial for the chosen camera; ordinal may be null.
int openChosenCamera(const CapInfo& cap, uint32_t* ordinal, CameraHandle* handle);

// Why the open failed, in words: a camera held by another program, a serial
// not attached, or the status's own text.
std::string openFailureText(int status);

}  // namespace tarncam
