// Sound files through the audio layer as the game opens them: from a file,
// format found from the content, decoded in slices, seeked, and played whole
// and streamed on the device (OpenAL's null driver: no sound card needed).
// Any input either opens to a sane format or is refused, and reading it ends.
#include "platform/audio/Audio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string g_path;
audio::DevicePtr g_device;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    g_path = "/tmp/kv_fuzz_sound_" + std::to_string(::getpid());
    g_device = audio::openDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    std::string why;
    audio::SourcePtr src = audio::openSource(g_path, &why);
    if (!src) {
        if (why.empty()) std::abort(); // the file exists: a refusal says why
        return 0;
    }
    const audio::Format fmt = src->format();
    if (fmt.channels < 1 || fmt.channels > 8 || fmt.sampleRate < 1000) std::abort();
    // Slices as the streaming worker reads them, then a seek into the middle.
    std::vector<int16_t> buf(size_t(1024) * size_t(fmt.channels));
    int64_t frames = 0;
    for (int i = 0; i < 64; ++i) {
        int got = src->read(1024, buf.data());
        if (got < 0 || got > 1024) std::abort();
        if (got == 0) break;
        frames += got;
    }
    src->seek(frames / 2);
    src->read(1024, buf.data());

    if (g_device) {
        // Whole sounds decode everything at once; keep that to small inputs so
        // one run stays quick.
        audio::SourcePtr whole = audio::openSource(g_path);
        if (whole && size < 4096) {
            audio::StreamPtr s = audio::openSound(g_device, whole, false);
            if (s) {
                s->play();
                s->stop();
            }
        }
        audio::StreamPtr streamed = audio::openSound(g_device, audio::openSource(g_path), true);
        if (streamed) {
            streamed->play();
            streamed->setPosition(streamed->getLength() / 2);
            streamed->stop();
        }
    }
    return 0;
}
