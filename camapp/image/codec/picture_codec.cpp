/*
 * Reads and writes picture files. load reads a whole file into memory and lets the content's
 * leading bytes override the format it was given. The first image of a JPEG or PNG goes through
 * FastDecoder; anything else, or what it declines, goes through ImageMagick. ImageMagick is held
 * to a process-wide pixel limit, which is checked against the declared size before pixels are read
 * and against the real size after. encode renders a Picture into bytes with ImageMagick, and save
 * writes them under a temporary name beside the target and renames them over it. Every step
 * reports into one CodecProgress whose span is split between the steps, and a stop anywhere ends
 * in kStoppedText.
 */
#include "image/codec/picture_codec.h"

#include <Magick++.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "image/codec/fast_decoder.h"

namespace tarn::app {
namespace {

// Shared by all threads: setPixelLimit stores it, and decodeNamed reads it once at its start.
std::atomic<std::uint64_t> pixelLimitNow{Picture::kMaxPixels};

// The library refuses what the pictures here refuse: no side or pixel count
// beyond the limit, and no pixel cache (memory, mapped or on disk) beyond
// what such a picture needs at 16 bits per sample. A system policy may set
// lower limits still.
void limitMagick(std::uint64_t pixels) {
    // A side may be as long as the whole pixel count allows, but no more than INT_MAX.
    const std::uint64_t side = std::min<std::uint64_t>(pixels, INT_MAX);
    // One byte count serves memory, map and disk, so the library cannot take a too-large picture
    // by moving its cache to slower storage.
    const MagickCore::MagickSizeType cache =
        pixels * (sizeof(MagickCore::PixelPacket) + sizeof(MagickCore::IndexPacket));
    Magick::ResourceLimits::width(side);
    Magick::ResourceLimits::height(side);
    Magick::ResourceLimits::area(pixels);
    Magick::ResourceLimits::memory(cache);
    Magick::ResourceLimits::map(cache);
    Magick::ResourceLimits::disk(cache);
}

void initMagick() {
    static std::once_flag once;
    // The first caller, on whichever thread, initialises the library and sets its threads and
    // limits; every later call returns at once.
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // One thread per call: the windows' own worker is the parallelism, and
        // the library's OpenMP pool would compete with it on small machines.
        Magick::ResourceLimits::thread(1);
        // Reads the limit stored so far, so a setPixelLimit made before the first decode still
        // applies.
        limitMagick(pixelLimitNow.load());
    });
}

// "unable to read image `name'" for a file, shorter for bytes in memory.
std::string readFailure(const std::string& name) {
    // Example: "a.png" gives "unable to read image `a.png'"; an empty name gives the text without
    // a name.
    return name.empty() ? std::string("unable to read image") : "unable to read image `" + name + "'";
}

std::string tooLargeText(const std::string& name, std::uint64_t width, std::uint64_t height) {
    // Names the limit current when the text is made.
    return readFailure(name) + ": it declares " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(PictureCodec::pixelLimit()) + " pixels a picture may have";
}

std::string noMemoryText(const std::string& name, std::uint64_t width, std::uint64_t height) {
    std::string text = readFailure(name) + ": not enough memory";
    // A size never read (0) leaves the size out: "unable to read image `a.png': not enough
    // memory".
    if (width && height) text += " for " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return text;
}

// 4 MiB per read or write call, so a stop is looked at after at most that much.
constexpr std::size_t kChunk = std::size_t(4) << 20;

// Lets a stop win over whatever error the stopped step produced; every failing path asks it before
// setting its own text.
bool stoppedBy(const CodecProgress* progress, std::string& error) {
    if (!progress || !progress->stopped()) return false;
    error = PictureCodec::kStoppedText;
    return true;
}

// Leaves new bytes uninitialised: a file's bytes overwrite them at once, and
// filling a large buffer first costs as much as reading it.
template <typename T>
struct NoFill : std::allocator<T> {
    // Makes containers that rebind the allocator keep NoFill for their own types.
    template <typename U>
    struct rebind {
        using other = NoFill<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using FileBytes = std::vector<std::uint8_t, NoFill<std::uint8_t>>;

bool readFile(const std::string& path, FileBytes& bytes, std::string& error, CodecProgress* progress = nullptr) {
    // The open failure text carries errno from the failed open.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "unable to open image `" + path + "': " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; that and an empty file both leave an empty buffer, and the
    // function returns true with no bytes.
    const auto size = in.tellg();
    in.seekg(0);
    bytes.resize(size > 0 ? std::size_t(size) : 0);
    // In chunks, so a stop is seen during a long read.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        // A file that has become shorter than measured fails here.
        if (!in.read(reinterpret_cast<char*>(bytes.data() + at), std::streamsize(n))) {
            error = "unable to read image `" + path + "'";
            return false;
        }
        // Example: a 10 MiB file reports after 4, 8 and 10 MiB. A false report means a stop, which
        // stoppedBy turns into the stop text and a false return.
        if (progress && !progress->report(at + n, bytes.size())) return !stoppedBy(progress, error);
    }
    return true;
}

// The library's progress calls: advance ours, and stop when asked.
MagickCore::MagickBooleanType monitor(const char*, MagickCore::MagickOffsetType offset,
                                      MagickCore::MagickSizeType extent, void* data) {
    // The CodecProgress passed when the monitor was registered.
    auto* progress = static_cast<CodecProgress*>(data);
    // Offset 0 counts as nothing done and later offsets as one more, so offset 99 of extent 100
    // fills the span. Returning false asks the library to abort.
    const bool go = progress->report(offset > 0 ? std::uint64_t(offset) + 1 : 0, std::uint64_t(extent));
    return go ? MagickCore::MagickTrue : MagickCore::MagickFalse;
}

int dotsPerInch(double value, MagickCore::ResolutionType units) {
    // The negated test also rejects NaN.
    if (!(value > 0) || !std::isfinite(value)) return 0;
    // Per-centimetre values become per inch: 28.35 × 2.54 = 72.009, so 72.
    if (units == MagickCore::PixelsPerCentimeterResolution)
        value *= 2.54;
    else if (units != MagickCore::PixelsPerInchResolution)
        return 0;
    // More than a million dots per inch counts as no resolution, which also keeps the value inside
    // int.
    return value > 1e6 ? 0 : int(std::lround(value));
}

// Scales a sample to 0..255 whatever quantum depth the library was built with.
std::uint8_t toByte(MagickCore::Quantum q) { return MagickCore::ScaleQuantumToChar(q); }

// False when stopped on the way.
bool toPicture(Magick::Image& img, Picture& out, CodecProgress* progress) {
    const int w = int(img.columns()), h = int(img.rows());
    const bool alpha = img.matte();
    const auto* raw = img.constImage();
    // An indexed picture of 1 to 256 colours stays 8-bit indexed. A larger colour map or a
    // direct-colour picture takes the band path below.
    if (img.classType() == MagickCore::PseudoClass && img.colorMapSize() >= 1 && img.colorMapSize() <= 256) {
        out.reshape(w, h, 8);
        if (!out.isValid()) throw std::bad_alloc();
        auto& pal = out.palette();
        // Entries past the colour map stay zeroed.
        pal.fill(PaletteEntry{});
        for (std::size_t i = 0; i < img.colorMapSize(); ++i) {
            const MagickCore::PixelPacket& c = raw->colormap[i];
            // PaletteEntry order is blue, green, red, then a zero byte.
            pal[i] = PaletteEntry{toByte(c.blue), toByte(c.green), toByte(c.red), 0};
        }
        // Loads the region whose index array getConstIndexes then returns, so this call must come
        // first.
        img.getConstPixels(0, 0, w, h);
        const MagickCore::IndexPacket* idx = img.getConstIndexes();
        // Indexes above 255 are clamped to fit a byte.
        for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i)
            out.bits()[i] = static_cast<std::uint8_t>(std::min<std::size_t>(std::size_t(idx[i]), 255));
    } else {
        // In bands, to report and to stop on the way through a large picture.
        const bool grey = img.colorSpace() == MagickCore::GRAYColorspace;
        // A grey colourspace gives 8-bit pixels with a grey palette; anything else gives 24-bit
        // BGR.
        out.reshape(w, h, grey ? 8 : 24);
        if (!out.isValid()) throw std::bad_alloc();
        if (grey) out.setGreyPalette();
        constexpr int kBand = 128;
        for (int y = 0; y < h; y += kBand) {
            const int n = std::min(kBand, h - y);
            img.write(0, y, w, n, grey ? "I" : "BGR", MagickCore::CharPixel, out.row(y));
            // Example: 300 rows are done in bands starting at 0, 128 and 256, reporting 128, 256
            // and 300 of 300.
            if (progress && !progress->report(std::uint64_t(y + n), std::uint64_t(h))) return false;
        }
    }
    if (alpha) {
        out.setAlphaEnabled(true);
        // The whole alpha plane goes in one call, starting at its first row.
        img.write(0, 0, w, h, "A", MagickCore::CharPixel, out.alphaRow(0));
    }
    const int xd = dotsPerInch(raw->x_resolution, raw->units);
    const int yd = dotsPerInch(raw->y_resolution, raw->units);
    // A missing vertical resolution takes the horizontal one.
    out.setResolution(xd, yd ? yd : xd);
    return true;
}

std::string exceptionText(const MagickCore::ExceptionInfo* ex) {
    // Gives "reason `description'", or the generic read text when there is no reason.
    std::string text = ex->reason ? ex->reason : "unable to read image";
    if (ex->description) text += std::string(" `") + ex->description + "'";
    return text;
}

// Image `frame` of the bytes, decoded by the named coder; null with the
// library's error text on failure. `incomplete` tells a picture the coder
// read although its data ended early or was damaged.
MagickCore::Image* readImage(const std::uint8_t* data, std::size_t size, const char* coder, int frame,
                             std::string& error, CodecProgress* progress, bool& incomplete) {
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    // The "CODER:" prefix makes SetImageInfo use that coder instead of guessing from the bytes.
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    MagickCore::SetImageInfo(info, 0, ex);
    // Asks for image `frame` alone; the coder may still return the images before it.
    info->scene = std::size_t(frame);
    info->number_scenes = 1;
    if (progress) MagickCore::SetImageInfoProgressMonitor(info, monitor, progress);
    // No bytes never reach the library; with no exception set, that ends as "improper image
    // header".
    MagickCore::Image* list = size ? MagickCore::BlobToImage(info, data, size, ex) : nullptr;
    // A stopped coder may hand back a partly read image.
    if (list && progress && progress->stopped()) {
        MagickCore::DestroyImageList(list);
        list = nullptr;
    }
    // The list holds the skipped images before the one asked for.
    MagickCore::Image* image = list ? MagickCore::RemoveLastImageFromList(&list) : nullptr;
    if (list) MagickCore::DestroyImageList(list);
    // Example: frame 3 of a two-image file ends on scene 1, and is refused here along with empty
    // images.
    if (image && (image->columns == 0 || image->rows == 0 || std::size_t(frame) != image->scene)) {
        MagickCore::DestroyImage(image);
        image = nullptr;
    }
    if (!image && !stoppedBy(progress, error))
        error = ex->severity >= MagickCore::ErrorException ? exceptionText(ex) : "improper image header";
    // An image that comes back with a corrupt-image warning is kept but marked incomplete.
    incomplete = image && ex->severity == MagickCore::CorruptImageWarning;
    MagickCore::DestroyExceptionInfo(ex);
    MagickCore::DestroyImageInfo(info);
    return image;
}

// The size image `frame` of the bytes declares, read without its pixels;
// false when the coder cannot tell.
bool pingSize(const std::uint8_t* data, std::size_t size, const char* coder, int frame, FastDecoder::Size& declared) {
    // No bytes means no header to read.
    if (!size) return false;
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    MagickCore::SetImageInfo(info, 0, ex);
    info->scene = std::size_t(frame);
    info->number_scenes = 1;
    // Reads headers only, so even a huge declared size costs nothing.
    MagickCore::Image* list = MagickCore::PingBlob(info, data, size, ex);
    const MagickCore::Image* last = list ? MagickCore::GetLastImageInList(list) : nullptr;
    // The last image in the list is the requested one, as in readImage. declared is left unchanged
    // when there is none.
    if (last) declared = {last->columns, last->rows};
    if (list) MagickCore::DestroyImageList(list);
    MagickCore::DestroyExceptionInfo(ex);
    MagickCore::DestroyImageInfo(info);
    return last != nullptr;
}

// A PNG chunk other than picture data that declares more bytes than the
// file has left: the library's reader would make room for all of them first.
bool pngChunkOverruns(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 8;
    // Each chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC: 12 bytes plus its
    // length.
    while (pos + 8 <= size) {
        // Kept in 64 bits, so adding 12 to the largest 32-bit length cannot wrap.
        const std::uint64_t len = std::uint64_t(data[pos]) << 24 | std::uint64_t(data[pos + 1]) << 16 |
                                  std::uint64_t(data[pos + 2]) << 8 | data[pos + 3];
        const bool pixels = std::memcmp(data + pos + 4, "IDAT", 4) == 0;
        if (len + 12 > size - pos) return !pixels;  // cut-off picture data is read as far as it goes
        // Example: a 20-byte chunk at 33 moves on to 65.
        pos += std::size_t(len) + 12;
    }
    return false;
}

int pingCount(const FileBytes& bytes, const char* coder) {
    // An empty file counts as no images and never touches the library.
    if (bytes.empty()) return 0;
    initMagick();
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    MagickCore::SetImageInfo(info, 0, ex);
    MagickCore::Image* list = MagickCore::PingBlob(info, bytes.data(), bytes.size(), ex);
    // The number of images in the list is the file's image count; a failed ping gives 0.
    const int n = list ? int(MagickCore::GetImageListLength(list)) : 0;
    if (list) MagickCore::DestroyImageList(list);
    MagickCore::DestroyExceptionInfo(ex);
    MagickCore::DestroyImageInfo(info);
    return n;
}

// All the bytes to fd, reporting progress; 0 or the errno that stopped it
// (-1 when the user stopped it).
int writeAll(int fd, const std::string& bytes, CodecProgress* progress) {
    // at advances by what each write took, so short writes go on from where they stopped.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        const ssize_t put = ::write(fd, bytes.data() + at, n);
        // An interrupted write is tried again.
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes becomes EIO, so the loop cannot spin.
        if (put <= 0) return put < 0 ? errno : EIO;
        at += std::size_t(put);
        // -1 is kept for a stop, since errno values are positive.
        if (progress && !progress->report(at, bytes.size())) return -1;
    }
    // The data is on the disk before the caller renames it or reports success.
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Over the file itself, for a writable file in a folder where no new name
// can be made: saving there matters more than never showing part of a file.
bool overwriteFile(const std::string& path, const std::filesystem::path& target, const std::string& bytes,
                   std::string& error, CodecProgress* progress) {
    // Without O_CREAT: this is only reached once access has found the file writable. O_TRUNC
    // empties it before the write.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int err = fd < 0 ? errno : writeAll(fd, bytes, progress);
    // A close error counts only when nothing failed before it.
    if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return true;
    // A stop (-1 from writeAll) gives the stop text and never reaches strerror.
    if (stoppedBy(progress, error)) return false;
    error = "unable to open image `" + path + "': " + std::strerror(err);
    return false;
}

// The bytes under a new name in the path's folder, then renamed over the
// path: readers see the old file or the new one, never part of one.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& error, CodecProgress* progress) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Through a symbolic link to the file it names, which stays a link.
    fs::path target = fs::path(path);
    // Resolves the link chain, so the temporary file and the rename work in the real file's
    // folder.
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    // Any filesystem error falls back to the path as given.
    if (ec) target = fs::path(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Example: "photo.png" gives ".photo.png.XXXXXX" in the same folder, so the rename stays
    // within one folder.
    std::string hidden(1, '.');
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temp = (dir / hidden).string();
    auto fail = [&](int err) {
        error = "unable to open image `" + path + "': " + std::strerror(err);
        return false;
    };
    // Replaces the X's in temp with a unique name and creates that file exclusively.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int err = errno;
        // The folder refused a new file but the file itself can be written, so it is overwritten
        // in place.
        if ((err == EACCES || err == EPERM) && ::access(target.c_str(), W_OK) == 0)
            return overwriteFile(path, target, bytes, error, progress);
        return fail(err);
    }
    // The mode an existing file has, else what a new file would get.
    struct stat old {};
    mode_t mode = 0;
    // stat follows links, but target is already resolved. 07777 keeps the permission bits together
    // with setuid, setgid and sticky.
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is set back at once. Example: a mask of
        // 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp makes an owner-only file, so the intended mode is set before any byte is written.
    int err = ::fchmod(fd, mode) == 0 ? writeAll(fd, bytes, progress) : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    // rename replaces the target in one step, so readers never see a half-written file.
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err == 0) return true;
    ::unlink(temp.c_str());
    // Whatever failed, the temporary file is removed first. A stop then gives its own text.
    if (stoppedBy(progress, error)) return false;
    return fail(err);
}

// True only when the library knows the coder and it has an encoder.
bool canEncode(const char* coder) {
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagickInfo* info = MagickCore::GetMagickInfo(coder, ex);
    const bool ok = info && MagickCore::GetImageEncoder(info);
    MagickCore::DestroyExceptionInfo(ex);
    return ok;
}

}  // namespace

std::string PictureCodec::extension(const std::string& path) {
    // Example: "dir/Photo.JPG" gives "jpg". "v1.2/photo" gives "" because the dot lies before the
    // last slash.
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

int PictureCodec::formatFromContent(const std::uint8_t* d, std::size_t n) {
    // A negative entry matches any byte; data shorter than the signature never matches.
    auto starts = [d, n](std::initializer_list<int> sig) {
        if (n < sig.size()) return false;
        std::size_t i = 0;
        for (int b : sig)
            if (b >= 0 && d[i++] != b)
                return false;
            else if (b < 0)
                ++i;
        return true;
    };
    if (starts({'B', 'M'})) return Bmp;
    if (starts({'G', 'I', 'F', '8'})) return Gif;
    if (starts({0xFF, 0xD8, 0xFF})) return Jpeg;
    if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return Png;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return Tiff;
    if (starts({0, 0, 1, 0})) return Ico;
    if (starts({0, 0, 0, 12, 'j', 'P', ' ', ' '})) return Jp2;
    if (starts({0xFF, 0x4F, 0xFF, 0x51})) return Jpc;
    if (starts({0x59, 0xA6, 0x6A, 0x95})) return Ras;
    // The second test looks for " EMF" at bytes 40 to 43.
    if (starts({0xD7, 0xCD, 0xC6, 0x9A}) || (n >= 44 && std::memcmp(d + 40, " EMF", 4) == 0)) return Wmf;
    if (starts({'P', 'G', ' '})) return Pgx;
    // "P" followed by a digit 1 to 6.
    if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return Pnm;
    // PCX: manufacturer 10, version 0..5, RLE 0 or 1, 1..8 bits per plane.
    if (n >= 128 && d[0] == 0x0A && d[1] <= 5 && d[2] <= 1 && d[3] >= 1 && d[3] <= 8) return Pcx;
    // load treats a zero result as no match and then keeps the format it was given.
    return None;
}

std::vector<std::string> PictureCodec::writableExtensions() {
    // canEncode asks the library's coder registry, which must be set up first.
    initMagick();
    std::vector<std::string> out;
    for (const char* ext :
         {"bmp", "gif", "jpg", "png", "ico", "tif", "tga", "pcx", "wbmp", "wmf", "jp2", "jpc", "pgx", "pnm", "ras"})
        if (canEncode(coderName(formatFromPath(std::string(".") + ext)))) out.emplace_back(ext);
    return out;
}

int PictureCodec::formatFromPath(const std::string& path) {
    static const struct {
        const char* ext;
        int code;
    } table[] = {{"bmp", Bmp},  {"gif", Gif},   {"jpg", Jpeg}, {"jpeg", Jpeg}, {"png", Png},   {"ico", Ico},
                 {"tif", Tiff}, {"tiff", Tiff}, {"tga", Tga},  {"pcx", Pcx},   {"wbmp", Wbmp}, {"wmf", Wmf},
                 {"emf", Wmf},  {"jp2", Jp2},   {"j2k", Jp2},  {"jpc", Jpc},   {"j2c", Jpc},   {"pgx", Pgx},
                 {"pnm", Pnm},  {"pgm", Pnm},   {"ppm", Pnm},  {"ras", Ras}};
    // The table maps several spellings to one code: jpeg, tiff, j2k, j2c, pgm and ppm, and also
    // emf to Wmf.
    const std::string ext = extension(path);
    for (const auto& e : table)
        if (ext == e.ext) return e.code;
    return None;
}

const char* PictureCodec::coderName(int format) {
    static const char* const names[] = {"",    "BMP",  "GIF", "JPEG", "PNG", "ICO", "TIFF", "TGA",
                                        "PCX", "WBMP", "WMF", "JP2",  "J2C", "PGX", "PNM",  "SUN"};
    // names is indexed by format code, so its order must follow the codes up to Ras. Out-of-range
    // codes give "", which every caller treats as no coder.
    return format >= 0 && format <= Ras ? names[format] : "";
}

std::uint64_t PictureCodec::pixelLimit() { return pixelLimitNow.load(); }

void PictureCodec::setPixelLimit(std::uint64_t pixels) {
    // 0 becomes 1, and anything above kMaxPixels becomes kMaxPixels.
    pixels = std::clamp<std::uint64_t>(pixels, 1, Picture::kMaxPixels);
    pixelLimitNow.store(pixels);
    // The library is set up first, so limitMagick acts on it whether or not any decode has run
    // yet.
    initMagick();
    limitMagick(pixels);
}

namespace {

// decode() for bytes read from the file `name` ("" for bytes in memory).
bool decodeNamed(const std::uint8_t* data, std::size_t size, int format, Picture& out, std::string& error, int frame,
                 CodecProgress* progress, bool* incomplete, const std::string& name, FastDecoder::Size& declared) {
    // Cleared first, so every failure below leaves an empty picture.
    out = Picture{};
    bool partial = false;
    if (incomplete) *incomplete = false;
    const char* coder = PictureCodec::coderName(format);
    if (!*coder) {
        error = "no decode delegate for this image format";
        return false;
    }
    const std::uint64_t limit = PictureCodec::pixelLimit();
    // FastDecoder reads only a first image; other frames always use the library.
    if (frame == 0) {
        switch (FastDecoder::decode(data, size, format, out, limit, &declared, progress, &partial)) {
            case FastDecoder::Result::Decoded:
                if (incomplete) *incomplete = partial;
                return true;
            case FastDecoder::Result::TooLarge:
                error = tooLargeText(name, declared.width, declared.height);
                return false;
            case FastDecoder::Result::NoMemory:
                error = noMemoryText(name, declared.width, declared.height);
                return false;
            case FastDecoder::Result::NotHandled:
                break;
        }
    }
    // The fast path answers NotHandled on a stop; this turns that into the stop text.
    if (stoppedBy(progress, error)) return false;
    // Checked before the library sees the bytes, so it never makes room for the overrunning chunk.
    if (format == PictureCodec::Png && pngChunkOverruns(data, size)) {
        error = readFailure(name) + ": a chunk declares more bytes than the file holds";
        return false;
    }
    initMagick();
    // What the header declares, before the library makes room for it.
    if (pingSize(data, size, coder, frame, declared) && !Picture::fits(declared.width, declared.height, limit)) {
        error = tooLargeText(name, declared.width, declared.height);
        return false;
    }
    // The library's reading takes most of the caller's span, the conversion the rest.
    const int from = progress ? progress->spanFrom() : 0, to = progress ? progress->spanTo() : 100;
    // Example: load's span 20..98 gives the library 20..90 (78 × 9 / 10 = 70) and the conversion
    // 90..98.
    if (progress) progress->setSpan(from, from + (to - from) * 9 / 10);
    MagickCore::Image* read = readImage(data, size, coder, frame, error, progress, partial);
    // readImage has already set the error text, including the stop text.
    if (!read) return false;
    declared = {read->columns, read->rows};
    // Checked again, because the ping may not have known the size.
    if (!Picture::fits(read->columns, read->rows, limit)) {
        error = tooLargeText(name, read->columns, read->rows);
        MagickCore::DestroyImage(read);
        return false;
    }
    if (progress) progress->setSpan(from + (to - from) * 9 / 10, to);
    try {
        Magick::Image img(read);
        if (!toPicture(img, out, progress)) {
            out = Picture{};
            // toPicture returns false only on a stop.
            stoppedBy(progress, error);
            return false;
        }
    } catch (const Magick::Exception& e) {
        out = Picture{};
        error = e.what();
        return false;
    }
    // A conversion that leaves no valid picture fails with the header text.
    if (!out.isValid()) {
        error = "improper image header";
        return false;
    }
    if (incomplete) *incomplete = partial;
    return true;
}

// The same, with memory the system refuses turned into a text.
bool decodeGuarded(const std::uint8_t* data, std::size_t size, int format, Picture& out, std::string& error, int frame,
                   CodecProgress* progress, bool* incomplete, const std::string& name) {
    // Kept here so that a bad_alloc thrown deep inside still reports the size read so far.
    FastDecoder::Size declared;
    try {
        return decodeNamed(data, size, format, out, error, frame, progress, incomplete, name, declared);
    } catch (const std::bad_alloc&) {
        out = Picture{};
        // Example: "unable to read image `a.tif': not enough memory for 40000 x 30000 pixels".
        error = noMemoryText(name, declared.width, declared.height);
        return false;
    }
}

}  // namespace

bool PictureCodec::load(const std::string& path, int format, Picture& out, std::string& error, int frame,
                        CodecProgress* progress, int* count, bool* incomplete) {
    FileBytes bytes;
    // 0..20 covers reading the file.
    if (progress) progress->setSpan(0, 20);
    try {
        if (!readFile(path, bytes, error, progress)) {
            out = Picture{};
            return false;
        }
    } catch (const std::bad_alloc&) {
        out = Picture{};
        // The size is not yet known, so the text names none.
        error = noMemoryText(path, 0, 0);
        return false;
    }
    // The content knows better than a name given by hand.
    if (const int announced = formatFromContent(bytes.data(), bytes.size())) format = announced;
    // When images are to be counted, 98..100 is left for that.
    if (progress) progress->setSpan(20, count ? 98 : 100);
    if (!decodeGuarded(bytes.data(), bytes.size(), format, out, error, frame, progress, incomplete, path)) return false;
    if (count) {
        if (stoppedBy(progress, error)) {
            out = Picture{};
            return false;
        }
        *count = *coderName(format) ? pingCount(bytes, coderName(format)) : 0;
        // Moves the percentage to 100 once counting is done.
        if (progress) progress->setSpan(100, 100);
    }
    return true;
}

bool PictureCodec::decode(const std::uint8_t* data, std::size_t size, int format, Picture& out, std::string& error,
                          int frame, CodecProgress* progress, bool* incomplete) {
    // An empty name gives the short texts, without a file name.
    return decodeGuarded(data, size, format, out, error, frame, progress, incomplete, std::string());
}

int PictureCodec::imageCount(const std::string& path, int format) {
    const char* coder = coderName(format);
    FileBytes bytes;
    std::string error;
    try {
        // Read without progress. An unknown format or an unreadable file counts as 0 images.
        if (!*coder || !readFile(path, bytes, error)) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return pingCount(bytes, coder);
}

bool PictureCodec::encode(const Picture& picture, int format, std::string& bytes, std::string& error,
                          CodecProgress* progress) {
    const char* coder = coderName(format);
    if (!*coder) {
        error = "no encode delegate for this image format";
        return false;
    }
    if (!picture.isValid()) {
        error = "no image to write";
        return false;
    }
    initMagick();
    if (!canEncode(coder)) {
        // The library's own text; its failing write path leaks a buffer.
        error = std::string("no encode delegate for this image format `") + coder + "'";
        return false;
    }
    const int w = picture.width(), h = picture.height();
    const std::size_t n = std::size_t(w) * h;
    try {
        Magick::Image img;
        img.quiet(true);
        // 8-bit grey without alpha goes to the library as one intensity channel, straight from the
        // picture's bytes.
        if (picture.bitsPerPixel() == 8 && picture.hasGreyPalette() && !picture.hasAlpha()) {
            img.read(std::size_t(w), std::size_t(h), "I", MagickCore::CharPixel, picture.bits());
        } else {
            const int channels = picture.hasAlpha() ? 4 : 3;
            // Anything else is expanded into packed BGR or BGRA. Example: width 2 with alpha gives
            // 8 bytes per row.
            std::vector<std::uint8_t> buf(n * channels);
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* s = picture.row(y);
                std::uint8_t* d = buf.data() + std::size_t(y) * w * channels;
                for (int x = 0; x < w; ++x, d += channels) {
                    if (picture.bitsPerPixel() == 8) {
                        // Indexed pixels are looked up in the palette.
                        const PaletteEntry& e = picture.palette()[s[x]];
                        d[0] = e.blue;
                        d[1] = e.green;
                        d[2] = e.red;
                    } else {
                        std::memcpy(d, s + std::size_t(x) * 3, 3);
                    }
                    // Alpha comes from the picture's separate plane.
                    if (channels == 4) d[3] = picture.alphaRow(y)[x];
                }
            }
            img.read(std::size_t(w), std::size_t(h), channels == 4 ? "BGRA" : "BGR", MagickCore::CharPixel, buf.data());
        }
        // Keep the picture's kind: writers otherwise pick a palette for a
        // picture with few colours, and it would come back as 8 bits.
        if (picture.bitsPerPixel() == 8 && picture.hasGreyPalette() && !picture.hasAlpha())
            img.type(MagickCore::GrayscaleType);
        else
            img.type(picture.hasAlpha() ? MagickCore::TrueColorMatteType : MagickCore::TrueColorType);
        // 8 bits per sample, matching what load reads back.
        img.depth(8);
        // Density is written only when both values are known, and always per inch.
        if (picture.xDpi() > 0 && picture.yDpi() > 0) {
            img.resolutionUnits(MagickCore::PixelsPerInchResolution);
            img.density(Magick::Geometry(std::size_t(picture.xDpi()), std::size_t(picture.yDpi())));
        }
        // The PNG writer picks its own colour type from the pixels; name the one
        // that keeps the picture's.
        std::string writer = coder;
        // Grey pictures without alpha keep "PNG", since their type is already set to grey.
        if (format == Png && !(picture.bitsPerPixel() == 8 && picture.hasGreyPalette() && !picture.hasAlpha()))
            writer = picture.hasAlpha() ? "PNG32" : "PNG24";
        Magick::Blob blob;
        if (progress) {
            // A stop asked before the write ends here, before any encoding.
            if (stoppedBy(progress, error)) return false;
            MagickCore::SetImageProgressMonitor(img.image(), monitor, progress);
        }
        img.write(&blob, writer);
        // A stop may end the write without an exception, so it is checked again.
        if (stoppedBy(progress, error)) return false;
        bytes.assign(static_cast<const char*>(blob.data()), blob.length());
    } catch (const Magick::Exception& e) {
        // A write that a stop broke off reports the stop, not the library's text.
        if (!stoppedBy(progress, error)) error = e.what();
        return false;
    } catch (const std::bad_alloc&) {
        error =
            "unable to write image: not enough memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    // A writer that produced no bytes fails with the library's own "no delegate" text.
    if (bytes.empty()) {
        error = std::string("no encode delegate for this image format `") + coder + "'";
        return false;
    }
    return true;
}

bool PictureCodec::save(const Picture& picture, const std::string& path, int format, std::string& error,
                        CodecProgress* progress) {
    std::string bytes;
    // 0..90 covers encoding and 90..100 covers writing the file.
    if (progress) progress->setSpan(0, 90);
    if (!encode(picture, format, bytes, error, progress)) return false;
    if (progress) progress->setSpan(90, 100);
    // The whole picture is encoded before the file is touched, so a failed encode leaves the old
    // file as it was.
    return replaceFile(path, bytes, error, progress);
}

}  // namespace tarn::app
