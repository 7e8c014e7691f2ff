// Any bytes as a BMP file, through both loads, from memory and from a file.
// A picture that loads must save and load again to the same picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "imaging/bitmap/dib.h"

using tarn::imaging::CDib;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void checkRoundTrip(CDib& dib) {
    const auto size = dib.dimensions();
    if (size.width <= 0 || size.height == 0 || dib.bits().size() != dib.imageSize()) std::abort();
    if (int(dib.palette().size()) != dib.colourCount()) std::abort();
    const auto saved = dib.saveToMemory();
    CDib again;
    if (saved.empty() || !again.loadFromMemory(saved)) std::abort();
    if (!(again.dimensions() == size) || again.imageSize() != dib.imageSize() || again.palette() != dib.palette())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    CDib dib;
    if (dib.loadFromMemory(bytes)) checkRoundTrip(dib);
    if (dib.loadIntoSection(bytes)) {
        if (dib.info().compression != 0) std::abort();
        checkRoundTrip(dib);
    }
    // The file path reads in chunks; it must agree with the memory path.
    std::unique_ptr<std::FILE, FileCloser> file(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
    if (size > 0 && file) {
        CDib fromFile;
        CDib fromMemory;
        if (fromFile.loadFromFile(file.get()) != fromMemory.loadFromMemory(bytes)) std::abort();
    }
    return 0;
}
