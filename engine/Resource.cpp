// Files: whole-file reads from ZIP packs or the disk, names made absolute
// against the application folder, folder search, the ini settings file and
// the engine log. Every name goes through platform::ResolvePath, so '\' and
// letter case as the data spells them work here.
#include "engine/GX_Impl.h"

#include "platform/File.h"
#include "platform/Ini.h"
#include "platform/Path.h"

#include <minizip/unzip.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct GX_Impl::Pack {
    std::string openPath; // the file as it is opened
    std::string name;     // full path in upper case, the pack's identity
    std::string password; // empty for none
    Pack* next = nullptr;
};

struct GX_Impl::Search {
    std::vector<platform::DirEntry> entries;
    size_t next = 0;
    std::string current;
};

namespace {

// Entry names compare in upper case with one kind of separator.
std::string PackKey(const char* name)
{
    std::string s = name;
    for (char& c : s) {
        if (c == '\\') c = '/';
        else if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return s;
}

// Traditional ZIP encryption (the format's own). Debian's minizip is built
// without it, so encrypted entries are read raw and decrypted here.
class ZipCrypto {
public:
    explicit ZipCrypto(const std::string& password)
    {
        for (unsigned char c : password) Update(c);
    }
    unsigned char Decrypt(unsigned char c)
    {
        uint32_t t = (m_k2 | 2) & 0xFFFF;
        unsigned char plain = static_cast<unsigned char>(c ^ ((t * (t ^ 1)) >> 8));
        Update(plain);
        return plain;
    }

private:
    static uint32_t Crc(uint32_t crc, unsigned char b)
    {
        static const z_crc_t* table = get_crc_table();
        return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    void Update(unsigned char c)
    {
        m_k0 = Crc(m_k0, c);
        m_k1 = (m_k1 + (m_k0 & 0xFF)) * 134775813u + 1;
        m_k2 = Crc(m_k2, static_cast<unsigned char>(m_k1 >> 24));
    }
    uint32_t m_k0 = 0x12345678u, m_k1 = 0x23456789u, m_k2 = 0x34567890u;
};

// Reads the open entry's bytes as they are stored (raw mode).
bool ReadRaw(unzFile z, std::vector<unsigned char>* out, uint64_t size)
{
    out->resize(size_t(size));
    uint64_t done = 0;
    while (done < size) {
        uint64_t chunk = size - done;
        if (chunk > (1u << 30)) chunk = 1u << 30;
        int n = unzReadCurrentFile(z, out->data() + done, unsigned(chunk));
        if (n <= 0) return false;
        done += uint64_t(n);
    }
    return true;
}

// An encrypted entry: decrypt, check the password byte, inflate, check the CRC.
char* ReadEncrypted(unzFile z, const unz_file_info64& info, const std::string& password)
{
    if (password.empty() || info.compressed_size < 12 || info.compressed_size >= 0xFFFFFFFFull) return nullptr;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return nullptr;
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(z, &method, &level, 1) != UNZ_OK) return nullptr;
    std::vector<unsigned char> raw;
    bool good = ReadRaw(z, &raw, info.compressed_size);
    unzCloseCurrentFile(z);
    if (!good) return nullptr;

    ZipCrypto crypt(password);
    for (unsigned char& c : raw) c = crypt.Decrypt(c);
    // The last header byte repeats the CRC's top byte, or the time's when
    // the sizes follow the data.
    unsigned char check = (info.flag & 8) ? static_cast<unsigned char>(info.dosDate >> 8)
                                          : static_cast<unsigned char>(info.crc >> 24);
    if (raw[11] != check) return nullptr; // wrong password

    uint64_t size = info.uncompressed_size;
    char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!block) return nullptr;
    const unsigned char* data = raw.data() + 12;
    size_t dataSize = raw.size() - 12;
    if (info.compression_method == 0) {
        good = dataSize == size;
        if (good) std::memcpy(block, data, dataSize);
    } else {
        z_stream zs{};
        good = inflateInit2(&zs, -MAX_WBITS) == Z_OK;
        if (good) {
            zs.next_in = const_cast<Bytef*>(data);
            zs.avail_in = uInt(dataSize);
            zs.next_out = reinterpret_cast<Bytef*>(block);
            zs.avail_out = uInt(size);
            int rc = inflate(&zs, Z_FINISH);
            good = rc == Z_STREAM_END && zs.total_out == size;
            inflateEnd(&zs);
        }
    }
    if (good) good = crc32(0, reinterpret_cast<const Bytef*>(block), uInt(size)) == info.crc;
    if (!good) {
        std::free(block);
        return nullptr;
    }
    block[size] = 0;
    return block;
}

// A plain entry through minizip, which checks the CRC when it is closed after
// the whole entry was read: a mismatch is damaged data, not a file.
char* ReadPlain(unzFile z, uint64_t size)
{
    // The size goes back in 32 bits and one byte more is the terminator.
    if (size >= 0xFFFFFFFFull) return nullptr;
    if (unzOpenCurrentFile(z) != UNZ_OK) return nullptr;
    char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
    bool good = block != nullptr;
    uint64_t done = 0;
    while (good && done < size) {
        uint64_t chunk = size - done;
        if (chunk > (1u << 30)) chunk = 1u << 30;
        int n = unzReadCurrentFile(z, block + done, unsigned(chunk));
        if (n <= 0) good = false;
        else done += uint64_t(n);
    }
    if (unzCloseCurrentFile(z) != UNZ_OK) good = false;
    if (!good) {
        std::free(block);
        return nullptr;
    }
    block[size] = 0;
    return block;
}

} // namespace

bool GX_Impl::Resource_IsAbsolute(const char* name)
{
    return name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':');
}

const char* GX_Impl::Resource_FullPath(const char* filename)
{
    std::string r;
    if (!filename) r = m_appFolder;
    else if (Resource_IsAbsolute(filename)) r = filename;
    else r = std::string(m_appFolder) + filename;
    r = platform::ToForwardSlashes(r);
    if (r.size() > size_t(kPathMax - 1)) {
        // A cut name could name another file: refuse it.
        std::string msg = "Path too long: " + r.substr(0, 80) + "...";
        PostError(msg.c_str());
        m_pathBuffer[0] = 0;
        return m_pathBuffer;
    }
    std::memcpy(m_pathBuffer, r.c_str(), r.size() + 1);
    return m_pathBuffer;
}

void* GX_Impl::Resource_ReadFile(const char* filename, uint32_t* size)
{
    if (!filename) {
        PostError("Can't load resource: (null)");
        return nullptr;
    }
    std::string failure = std::string("Can't load resource: ") + filename;

    if (!Resource_IsAbsolute(filename) && m_packs) {
        std::string sought = PackKey(filename);
        for (Pack* p = m_packs; p; p = p->next) {
            unzFile z = unzOpen64(p->openPath.c_str());
            if (!z) continue;
            for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
                char name[kPathMax + 1];
                unz_file_info64 info;
                if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
                // A longer name would come back cut and could match another entry.
                if (info.size_filename > size_t(kPathMax - 1)) continue;
                if (PackKey(name) != sought) continue;
                // The password matters only for encrypted entries; a plain
                // entry in a pack that has one reads as it is.
                char* block = (info.flag & 1) ? ReadEncrypted(z, info, p->password)
                                              : ReadPlain(z, info.uncompressed_size);
                unzClose(z);
                if (!block) {
                    // Found but unreadable (wrong password, damage): no other source.
                    PostError(failure.c_str());
                    return nullptr;
                }
                if (size) *size = uint32_t(info.uncompressed_size);
                return block;
            }
            unzClose(z);
        }
    }

    const char* full = Resource_FullPath(filename);
    platform::FileStatus status = platform::FileStatus::BadName;
    int fd = *full ? platform::OpenRegularFile(full, &status) : -1;
    char* block = nullptr;
    size_t got = 0;
    if (fd >= 0) {
        struct stat st;
        // The size goes back in 32 bits and one byte more is the terminator.
        if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) < 0xFFFFFFFFull &&
            uint64_t(st.st_size) <= platform::kMaxFileBytes) {
            size_t want = size_t(st.st_size);
            block = static_cast<char*>(std::malloc(want + 1));
            while (block && got < want) {
                ssize_t n = ::read(fd, block + got, want - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += size_t(n);
            }
            if (block && got != want) {
                std::free(block);
                block = nullptr;
            }
        } else {
            status = platform::FileStatus::TooLarge;
        }
        ::close(fd);
    }
    if (!block) {
        // Say why when the name exists but is no readable data file.
        if (status == platform::FileStatus::NotRegular || status == platform::FileStatus::TooLarge)
            System_WriteLog("%s: %s", filename, platform::FileStatusText(status));
        PostError(failure.c_str());
        return nullptr;
    }
    block[got] = 0;
    if (size) *size = uint32_t(got);
    return block;
}

void GX_Impl::Resource_ReleaseFile(void* block) { std::free(block); }

bool GX_Impl::Resource_AddArchive(const char* filename, const char* password)
{
    if (!filename) return false;
    const char* full = Resource_FullPath(filename);
    if (!*full) return false;
    std::string name = PackKey(full);
    for (Pack* p = m_packs; p; p = p->next)
        if (p->name == name) return false;
    std::string open;
    if (!platform::ResolvePath(full, &open)) return false;
    unzFile z = unzOpen64(open.c_str());
    if (!z) return false;
    unzClose(z);
    Pack* p = new Pack();
    p->openPath = open;
    p->name = name;
    if (password) p->password = std::string(password).substr(0, 63);
    p->next = m_packs;
    m_packs = p;
    return true;
}

void GX_Impl::Resource_RemoveArchive(const char* filename)
{
    if (!filename) return;
    const char* full = Resource_FullPath(filename);
    if (!*full) return;
    std::string name = PackKey(full);
    for (Pack** link = &m_packs; *link; link = &(*link)->next) {
        if ((*link)->name == name) {
            Pack* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

void GX_Impl::Resource_RemoveAllArchives()
{
    while (m_packs) {
        Pack* next = m_packs->next;
        delete m_packs;
        m_packs = next;
    }
}

void GX_Impl::Resource_CloseSearch()
{
    delete m_search;
    m_search = nullptr;
}

const char* GX_Impl::Resource_Find(const char* wildcard, bool folders)
{
    if (wildcard) {
        Resource_CloseSearch();
        const char* full = Resource_FullPath(wildcard);
        if (!*full) return nullptr;
        m_search = new Search();
        m_search->entries = platform::FindEntries(full);
    }
    if (!m_search) return nullptr;
    while (m_search->next < m_search->entries.size()) {
        const platform::DirEntry& e = m_search->entries[m_search->next++];
        if (e.folder == folders) {
            m_search->current = e.name;
            return m_search->current.c_str();
        }
    }
    Resource_CloseSearch();
    return nullptr;
}

const char* GX_Impl::Resource_FindFiles(const char* wildcard) { return Resource_Find(wildcard, false); }
const char* GX_Impl::Resource_FindFolders(const char* wildcard) { return Resource_Find(wildcard, true); }

// ---- settings ----

namespace {

// The key's text, cut to what a 256-byte buffer holds.
bool ReadSetting(const char* file, const char* section, const char* name, std::string* value)
{
    if (!file[0] || !section || !name) return false;
    if (!platform::IniRead(file, section, name, value)) return false;
    if (value->size() > 255) value->resize(255);
    return true;
}

void WriteSetting(const char* file, const char* section, const char* name, const char* value)
{
    if (!file[0] || !section || !name) return;
    platform::IniWrite(file, section, name, value);
}

} // namespace

void GX_Impl::Settings_WriteInt(const char* section, const char* name, int value)
{
    WriteSetting(m_settingsFile, section, name, platform::FormatInt(value).c_str());
}

int GX_Impl::Settings_ReadInt(const char* section, const char* name, int defValue)
{
    std::string v;
    if (!ReadSetting(m_settingsFile, section, name, &v) || v.empty()) return defValue;
    return platform::ParseInt(v);
}

void GX_Impl::Settings_WriteFloat(const char* section, const char* name, float value)
{
    WriteSetting(m_settingsFile, section, name, platform::FormatFloat(value).c_str());
}

float GX_Impl::Settings_ReadFloat(const char* section, const char* name, float defValue)
{
    std::string v;
    if (!ReadSetting(m_settingsFile, section, name, &v) || v.empty()) return defValue;
    return platform::ParseFloat(v);
}

void GX_Impl::Settings_WriteText(const char* section, const char* name, const char* value)
{
    // A null value removes the key.
    WriteSetting(m_settingsFile, section, name, value);
}

const char* GX_Impl::Settings_ReadText(const char* section, const char* name, const char* defValue)
{
    std::string v;
    if (!ReadSetting(m_settingsFile, section, name, &v)) v = defValue ? defValue : "";
    std::snprintf(m_settingsText, sizeof m_settingsText, "%s", v.c_str());
    return m_settingsText;
}

// ---- engine log ----

void GX_Impl::System_WriteLog(const char* format, ...)
{
    if (!m_logFile[0] || !format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n < 0) {
        text = format;
    } else if (size_t(n) < sizeof small) {
        text.assign(small, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, copy);
        text.resize(size_t(n));
    }
    va_end(copy);
    // One open, write and close per line: the log survives a crash up to here.
    text += '\n';
    platform::AppendToFile(m_logFile, text);
}
