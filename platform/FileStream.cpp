/*
 * Wraps the descriptor from OpenRegularFile in a binary std::istream whose stdio_filebuf owns the
 * descriptor and closes it when the stream is destroyed.
 */
#include "platform/FileStream.h"

#include <ext/stdio_filebuf.h>

namespace platform {

namespace {

// Owns the descriptor through its buffer, which closes it.
class DescriptorStream : public std::istream {
public:
    explicit DescriptorStream(int fd) : std::istream(nullptr), m_buffer(fd, std::ios::in | std::ios::binary)
    {
        // The std::istream base is built before m_buffer exists, so the buffer can only be
        // attached here.
        rdbuf(&m_buffer);
    }

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;
};

} // namespace

std::unique_ptr<std::istream> OpenRegularInput(const std::string& path, FileStatus* status)
{
    int fd = OpenRegularFile(path, status);
    if (fd < 0) return nullptr;
    return std::make_unique<DescriptorStream>(fd);
}

} // namespace platform
