#pragma once
#include <cstdint>
#include <string>

struct AVIOContext;

namespace tarn::media {

// The file a muxer writes, through our own descriptor: the name is a path,
// never a protocol URL. Remembers where the file last ended on a whole
// unit (a frame, a cluster, a fragment), so that after a failed write the
// file can be cut back to it and stays readable.
//
// Not thread-safe: used by the one thread that owns the writer.
class FileOutput {
public:
    FileOutput() = default;
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Creates or truncates path. direct: large writes bypass the buffer.
    bool open(const std::string& path, bool direct, std::string& error);
    // Closes the descriptor; end() and failure() stay until the next open.
    void close();
    bool isOpen() const { return fd_ >= 0; }

    AVIOContext* io() const { return io_; }
    int fd() const { return fd_; }
    // Writes out the buffer; false when a write has failed since open.
    bool flush();
    bool failed() const { return failed_; }
    // errno text of the first failed write ("No space left on device").
    const std::string& failure() const { return failure_; }

    uint64_t end() const { return end_; }
    // The file now ends on a whole unit.
    void markWhole() { whole_ = end_; }
    uint64_t wholeEnd() const { return whole_; }
    // Cuts the file back to the last whole unit; true when it is done.
    bool cutToWhole();

    bool readAt(uint64_t pos, void* out, size_t n) const;
    bool writeU32At(uint64_t pos, uint32_t value) const;
    // Over bytes already written (a header field), past the muxer's buffer.
    bool writeAt(uint64_t pos, const void* data, size_t n) const;

private:
    static int writePacket(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    uint64_t pos_ = 0;    // position of the custom I/O
    uint64_t end_ = 0;    // largest offset written
    uint64_t whole_ = 0;  // end of the last whole unit
    bool failed_ = false;
    std::string failure_;
};

}  // namespace tarn::media
