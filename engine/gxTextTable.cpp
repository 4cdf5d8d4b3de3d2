#include "gxTextTable.h"

#include <cstring>

namespace {

const char kHeader[] = "[GXSTRINGTABLE]";
const size_t kHeaderLen = sizeof(kHeader) - 1;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

gxTextTable::gxTextTable(const char* filename) : gx_(CreateEngine(GX_VERSION))
{
    if (!gx_ || !filename) return;
    uint32_t size = 0;
    void* data = gx_->Resource_ReadFile(filename, &size);
    if (!data) return; // the loader has said why
    // The text ends at its first zero byte, like any text file we read.
    const char* text = static_cast<const char*>(data);
    size_t len = strnlen(text, size);
    std::string copy(text, len);
    gx_->Resource_ReleaseFile(data);
    Parse(copy.data(), copy.size(), filename);
}

gxTextTable::~gxTextTable()
{
    if (gx_) gx_->Release();
}

void gxTextTable::Parse(const char* text, size_t size, const char* filename)
{
    auto bad = [&] { gx_->System_WriteLog("String table %s has incorrect format.", filename); };
    if (size < kHeaderLen || std::memcmp(text, kHeader, kHeaderLen) != 0) {
        bad();
        return;
    }
    size_t p = kHeaderLen;
    auto skipSpace = [&] {
        while (p < size && IsSpace(text[p])) ++p;
    };
    for (;;) {
        skipSpace();
        if (p >= size) return;
        if (text[p] == ';') {
            // A comment runs to the line end (CR too: some editors end lines so).
            while (p < size && text[p] != '\n' && text[p] != '\r') ++p;
            continue;
        }

        size_t start = p;
        while (p < size && text[p] != '=' && !IsSpace(text[p])) ++p;
        if (p >= size) return; // a name cut off by the end of the text
        std::string name(text + start, p - start);
        if (name.size() > kMaxName) {
            // Only the first characters are the name; the rest is skipped.
            gx_->System_WriteLog("String table %s: name %s... is longer than %d characters; the first %d are used.",
                                 filename, name.substr(0, kMaxName).c_str(), int(kMaxName), int(kMaxName));
            name.resize(kMaxName);
        }
        skipSpace();
        if (p >= size || text[p] != '=') {
            bad();
            return;
        }
        ++p;
        skipSpace();
        if (p >= size || text[p] != '"') {
            bad();
            return;
        }
        ++p;

        std::string value;
        // Characters written by an escape are never trimmed as white space.
        size_t kept = 0;
        while (p < size) {
            char c = text[p];
            if (c == '"') {
                ++p;
                break;
            }
            if (c == '\\') {
                ++p;
                if (p >= size) break; // a backslash at the very end ends the value
                char e = text[p++];
                value += e == 'n' ? '\n' : e;
                kept = value.size();
            } else if (c == '\r' || c == '\n') {
                // A line break in the source joins the two parts with one blank.
                while (value.size() > kept && IsSpace(value.back())) value.pop_back();
                skipSpace();
                value += ' ';
            } else {
                value += c;
                ++p;
            }
            if (value.size() > kMaxValue) {
                bad();
                return;
            }
        }
        entries_.push_back({std::move(name), std::move(value)});
        index_[entries_.back().name] = entries_.size() - 1;
    }
}

const char* gxTextTable::Lookup(const char* name) const
{
    if (!name) return nullptr;
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : entries_[it->second].value.c_str();
}

void gxTextTable::Add(const char* name, const char* value)
{
    if (!name) return;
    entries_.push_back({std::string(name, strnlen(name, kMaxName)), value ? value : ""});
    index_[entries_.back().name] = entries_.size() - 1;
}
