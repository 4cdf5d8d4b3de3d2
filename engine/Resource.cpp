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

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// An attached pack: its file stays open and its directory is read once, so a
// read goes straight to its entry.
struct ResourceState::Pack {
    std::string name;     // full path in upper case, the pack's identity
    std::string password; // empty for none
    unzFile zip = nullptr;
    uint64_t fileSize = 0;                                   // no entry can hold more than the pack itself
    std::unordered_map<std::string, unz64_file_pos> entries; // by PackKey, first of a name wins
    ~Pack()
    {
        if (zip) unzClose(zip);
    }
};

struct ResourceState::Search {
    std::vector<platform::DirEntry> entries;
    size_t next = 0;
    std::string current;
};

namespace {

// The size goes back in 32 bits and one byte more is the terminator.
constexpr uint64_t kMaxDiskRead = std::min<uint64_t>(platform::kMaxFileBytes, 0xFFFFFFFEull);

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

// A block that grows as data arrives, never beyond `limit` bytes: a size
// declared in a pack is not trusted with an allocation before the data is
// there. One byte more is always kept for the terminator.
class GrowingBlock {
public:
    explicit GrowingBlock(uint64_t limit) : m_limit(limit) {}
    ~GrowingBlock() { std::free(m_data); }
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;

    // Room for at least one more byte; null when the limit is reached or
    // memory runs out. `room` receives how many bytes may be written.
    char* Room(size_t* room)
    {
        if (m_size >= m_limit) return nullptr;
        if (m_size == m_cap) {
            uint64_t want = m_cap ? uint64_t(m_cap) * 2 : 65536;
            if (want > m_limit) want = m_limit;
            char* grown = static_cast<char*>(std::realloc(m_data, size_t(want) + 1));
            if (!grown) return nullptr;
            m_data = grown;
            m_cap = size_t(want);
        }
        *room = m_cap - m_size;
        return m_data + m_size;
    }
    void Grew(size_t n) { m_size += n; }
    size_t Size() const { return m_size; }
    char* Data() { return m_data; }
    // Hands the terminated block over to the caller.
    char* Release()
    {
        if (!m_data) m_data = static_cast<char*>(std::malloc(1));
        if (!m_data) return nullptr;
        m_data[m_size] = 0;
        char* d = m_data;
        m_data = nullptr;
        return d;
    }

private:
    uint64_t m_limit;
    char* m_data = nullptr;
    size_t m_size = 0, m_cap = 0;
};

// Reads the open entry to its end, at most `size` bytes; false when it holds
// more or less than that or cannot be read.
bool ReadEntry(unzFile z, GrowingBlock* out, uint64_t size)
{
    for (;;) {
        size_t room = 0;
        char* at = out->Room(&room);
        if (!at) break;
        if (room > (1u << 30)) room = 1u << 30;
        int n = unzReadCurrentFile(z, at, unsigned(room));
        if (n < 0) return false;
        if (n == 0) return out->Size() == size;
        out->Grew(size_t(n));
    }
    // The limit is reached: the entry must end exactly here.
    char probe;
    return out->Size() == size && unzReadCurrentFile(z, &probe, 1) == 0;
}

// Whether an entry's declared sizes can be true for a pack of this size.
// Deflate cannot expand data by more than about 1032 times.
bool PlausibleSizes(const unz_file_info64& info, uint64_t packSize)
{
    if (info.compressed_size > packSize) return false;
    if (info.uncompressed_size > platform::kMaxFileBytes || info.uncompressed_size >= 0xFFFFFFFFull) return false;
    if (info.compression_method == 0) {
        uint64_t header = (info.flag & 1) ? 12 : 0;
        return info.compressed_size == info.uncompressed_size + header;
    }
    return info.uncompressed_size <= info.compressed_size * 1032 + 64;
}

// An encrypted entry: decrypt, check the password byte, inflate, check the CRC.
char* ReadEncrypted(unzFile z, const unz_file_info64& info, const std::string& password)
{
    if (password.empty() || info.compressed_size < 12) return nullptr;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return nullptr;
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(z, &method, &level, 1) != UNZ_OK) return nullptr;
    GrowingBlock raw(info.compressed_size);
    bool good = ReadEntry(z, &raw, info.compressed_size);
    unzCloseCurrentFile(z);
    if (!good) return nullptr;

    unsigned char* bytes = reinterpret_cast<unsigned char*>(raw.Data());
    ZipCrypto crypt(password);
    for (size_t i = 0; i < raw.Size(); ++i) bytes[i] = crypt.Decrypt(bytes[i]);
    // The last header byte repeats the CRC's top byte, or the time's when
    // the sizes follow the data.
    unsigned char check =
        (info.flag & 8) ? static_cast<unsigned char>(info.dosDate >> 8) : static_cast<unsigned char>(info.crc >> 24);
    if (bytes[11] != check) return nullptr; // wrong password

    const uint64_t size = info.uncompressed_size;
    const unsigned char* data = bytes + 12;
    const size_t dataSize = raw.Size() - 12;
    GrowingBlock block(size);
    if (info.compression_method == 0) {
        size_t room = 0;
        good = dataSize == size;
        for (size_t done = 0; good && done < dataSize;) {
            char* at = block.Room(&room);
            if (!at) good = false;
            else {
                size_t n = std::min(room, dataSize - done);
                std::memcpy(at, data + done, n);
                block.Grew(n);
                done += n;
            }
        }
    } else {
        z_stream zs{};
        good = inflateInit2(&zs, -MAX_WBITS) == Z_OK;
        if (good) {
            zs.next_in = const_cast<Bytef*>(data);
            zs.avail_in = uInt(dataSize);
            int rc = Z_OK;
            while (rc == Z_OK) {
                size_t room = 0;
                char* at = block.Room(&room);
                if (!at) break; // more output than declared
                if (room > (1u << 30)) room = 1u << 30;
                zs.next_out = reinterpret_cast<Bytef*>(at);
                zs.avail_out = uInt(room);
                rc = inflate(&zs, Z_NO_FLUSH);
                block.Grew(room - zs.avail_out);
                if (rc == Z_BUF_ERROR && zs.avail_in == 0) break; // input ran out
            }
            good = rc == Z_STREAM_END && block.Size() == size;
            inflateEnd(&zs);
        }
    }
    if (good) good = crc32(0, reinterpret_cast<const Bytef*>(block.Data()), uInt(block.Size())) == info.crc;
    return good ? block.Release() : nullptr;
}

// A plain entry through minizip, which checks the CRC when it is closed after
// the whole entry was read: a mismatch is damaged data, not a file.
char* ReadPlain(unzFile z, uint64_t size)
{
    if (unzOpenCurrentFile(z) != UNZ_OK) return nullptr;
    GrowingBlock block(size);
    bool good = ReadEntry(z, &block, size);
    if (unzCloseCurrentFile(z) != UNZ_OK) good = false;
    return good ? block.Release() : nullptr;
}

// minizip opens packs through the file module: regular files only, and never
// waiting on a FIFO.
voidpf ZCALLBACK OpenPackFile(voidpf, const void* filename, int)
{
    return filename ? platform::OpenRegularStream(static_cast<const char*>(filename)) : nullptr;
}

} // namespace

bool GX_Impl::Resource_IsAbsolute(const char* name)
{
    return name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':');
}

const char* GX_Impl::Resource_FullPath(const char* filename)
{
    std::string r;
    if (!filename) r = m_resources.appFolder;
    else if (Resource_IsAbsolute(filename)) r = filename;
    else r = std::string(m_resources.appFolder) + filename;
    r = platform::ToForwardSlashes(r);
    if (r.size() > size_t(kPathMax - 1)) {
        // A cut name could name another file: refuse it.
        std::string msg = "Path too long: " + r.substr(0, 80) + "...";
        PostError(msg.c_str());
        m_resources.pathBuffer[0] = 0;
        return m_resources.pathBuffer;
    }
    std::memcpy(m_resources.pathBuffer, r.c_str(), r.size() + 1);
    return m_resources.pathBuffer;
}

void* GX_Impl::Resource_ReadFile(const char* filename, uint32_t* size)
{
    if (!filename) {
        PostError("Can't load resource: (null)");
        return nullptr;
    }
    std::string failure = std::string("Can't load resource: ") + filename;

    if (!Resource_IsAbsolute(filename) && !m_resources.packs.empty()) {
        const std::string sought = PackKey(filename);
        for (auto it = m_resources.packs.rbegin(); it != m_resources.packs.rend(); ++it) {
            ResourceState::Pack* p = *it;
            auto hit = p->entries.find(sought);
            if (hit == p->entries.end()) continue;
            char* block = nullptr;
            unz_file_info64 info;
            unz64_file_pos pos = hit->second;
            if (unzGoToFilePos64(p->zip, &pos) == UNZ_OK &&
                unzGetCurrentFileInfo64(p->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
                PlausibleSizes(info, p->fileSize)) {
                // The password matters only for encrypted entries; a plain
                // entry in a pack that has one reads as it is.
                block = (info.flag & 1) ? ReadEncrypted(p->zip, info, p->password)
                                        : ReadPlain(p->zip, info.uncompressed_size);
            }
            if (!block) {
                // Found but unreadable (wrong password, damage): no other source.
                PostError(failure.c_str());
                return nullptr;
            }
            if (size) *size = uint32_t(info.uncompressed_size);
            return block;
        }
    }

    const char* full = Resource_FullPath(filename);
    std::string data;
    platform::FileStatus status = *full ? platform::ReadFile(full, &data, kMaxDiskRead) : platform::FileStatus::BadName;
    char* block = status == platform::FileStatus::Ok ? static_cast<char*>(std::malloc(data.size() + 1)) : nullptr;
    if (!block) {
        // Say why when the name exists but is no readable data file.
        if (status == platform::FileStatus::NotRegular || status == platform::FileStatus::TooLarge)
            System_WriteLog("%s: %s", filename, platform::FileStatusText(status));
        PostError(failure.c_str());
        return nullptr;
    }
    std::memcpy(block, data.data(), data.size());
    block[data.size()] = 0;
    if (size) *size = uint32_t(data.size());
    return block;
}

void GX_Impl::Resource_ReleaseFile(void* block)
{
    std::free(block);
}

bool GX_Impl::Resource_AddArchive(const char* filename, const char* password)
{
    if (!filename) return false;
    const char* full = Resource_FullPath(filename);
    if (!*full) return false;
    std::string name = PackKey(full);
    for (const ResourceState::Pack* p : m_resources.packs)
        if (p->name == name) return false;
    std::string open;
    if (!platform::ResolvePath(full, &open)) return false;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = OpenPackFile;
    auto pack = std::make_unique<ResourceState::Pack>();
    pack->zip = unzOpen2_64(open.c_str(), &io);
    if (!pack->zip) return false;
    if (!platform::RegularFileSize(open, &pack->fileSize)) return false;
    // The directory, read once. A name minizip would hand back cut could
    // match another entry: such entries are left out.
    for (int rc = unzGoToFirstFile(pack->zip); rc == UNZ_OK; rc = unzGoToNextFile(pack->zip)) {
        char entry[kPathMax + 1];
        unz_file_info64 info;
        unz64_file_pos pos;
        if (unzGetCurrentFileInfo64(pack->zip, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
        if (info.size_filename > size_t(kPathMax - 1)) continue;
        if (unzGetFilePos64(pack->zip, &pos) != UNZ_OK) continue;
        pack->entries.emplace(PackKey(entry), pos);
    }
    pack->name = name;
    if (password) pack->password = std::string(password).substr(0, 63);
    m_resources.packs.push_back(pack.release());
    return true;
}

void GX_Impl::Resource_RemoveArchive(const char* filename)
{
    if (!filename) return;
    const char* full = Resource_FullPath(filename);
    if (!*full) return;
    std::string name = PackKey(full);
    for (auto it = m_resources.packs.begin(); it != m_resources.packs.end(); ++it) {
        if ((*it)->name == name) {
            delete *it;
            m_resources.packs.erase(it);
            return;
        }
    }
}

void GX_Impl::Resource_RemoveAllArchives()
{
    for (ResourceState::Pack* p : m_resources.packs) delete p;
    m_resources.packs.clear();
}

void GX_Impl::Resource_CloseSearch()
{
    delete m_resources.search;
    m_resources.search = nullptr;
}

const char* GX_Impl::Resource_Find(const char* wildcard, bool folders)
{
    if (wildcard) {
        Resource_CloseSearch();
        const char* full = Resource_FullPath(wildcard);
        if (!*full) return nullptr;
        m_resources.search = new ResourceState::Search();
        m_resources.search->entries = platform::FindEntries(full);
    }
    if (!m_resources.search) return nullptr;
    while (m_resources.search->next < m_resources.search->entries.size()) {
        const platform::DirEntry& e = m_resources.search->entries[m_resources.search->next++];
        if (e.folder == folders) {
            m_resources.search->current = e.name;
            return m_resources.search->current.c_str();
        }
    }
    Resource_CloseSearch();
    return nullptr;
}

const char* GX_Impl::Resource_FindFiles(const char* wildcard)
{
    return Resource_Find(wildcard, false);
}
const char* GX_Impl::Resource_FindFolders(const char* wildcard)
{
    return Resource_Find(wildcard, true);
}

// ---- settings ----

namespace {

// The key's text, cut to what a 256-byte buffer holds.
bool ReadSetting(const std::string& file, const char* section, const char* name, std::string* value)
{
    if (file.empty() || !section || !name) return false;
    if (!platform::IniRead(file, section, name, value)) return false;
    if (value->size() > 255) value->resize(255);
    return true;
}

void WriteSetting(const std::string& file, const char* section, const char* name, const char* value)
{
    if (file.empty() || !section || !name) return;
    platform::IniWrite(file, section, name, value);
}

} // namespace

void GX_Impl::Settings_WriteInt(const char* section, const char* name, int value)
{
    WriteSetting(m_resources.settingsFile, section, name, platform::FormatInt(value).c_str());
}

int GX_Impl::Settings_ReadInt(const char* section, const char* name, int defValue)
{
    std::string v;
    if (!ReadSetting(m_resources.settingsFile, section, name, &v) || v.empty()) return defValue;
    return platform::ParseInt(v);
}

void GX_Impl::Settings_WriteFloat(const char* section, const char* name, float value)
{
    WriteSetting(m_resources.settingsFile, section, name, platform::FormatFloat(value).c_str());
}

float GX_Impl::Settings_ReadFloat(const char* section, const char* name, float defValue)
{
    std::string v;
    if (!ReadSetting(m_resources.settingsFile, section, name, &v) || v.empty()) return defValue;
    return platform::ParseFloat(v);
}

void GX_Impl::Settings_WriteText(const char* section, const char* name, const char* value)
{
    // A null value removes the key.
    WriteSetting(m_resources.settingsFile, section, name, value);
}

const char* GX_Impl::Settings_ReadText(const char* section, const char* name, const char* defValue)
{
    std::string v;
    if (!ReadSetting(m_resources.settingsFile, section, name, &v)) v = defValue ? defValue : "";
    std::snprintf(m_resources.settingsText, sizeof m_resources.settingsText, "%s", v.c_str());
    return m_resources.settingsText;
}

// ---- engine log ----

void GX_Impl::System_WriteLog(const char* format, ...)
{
    if (m_resources.logFile.empty() || !format) return;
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
    platform::AppendToFile(m_resources.logFile, text);
}
