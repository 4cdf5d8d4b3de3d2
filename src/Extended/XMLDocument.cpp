#include "src/Extended/XMLDocument.h"

#include "engine/GX.h"
#include "platform/Path.h"
#include "src/Extended/ScriptLog.h"
#include "src/Extended/StringConvert.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

XMLDocument::RenameFunction g_rename = nullptr;

std::string IntText(int value) { return std::to_string(value); }

// ---- reading -------------------------------------------------------------

bool IsNameStart(unsigned char c)
{
    // TinyXML takes every byte from 127 up as a letter.
    return c == '_' || c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// TinyXML parses nested elements recursively and has no limit of its own, so
// before it runs this scan follows the same tag grammar and refuses text that
// would nest deeper or hold more elements than the limits allow. Where it is
// unsure it counts an element more rather than one less.
const char* CheckStructure(const std::string& text)
{
    const size_t n = text.size();
    int depth = 0;
    int elements = 0;
    size_t i = 0;
    auto skipPast = [&](const char* end) {
        size_t at = text.find(end, i);
        i = at == std::string::npos ? n : at + std::strlen(end);
    };
    while (i < n) {
        size_t lt = text.find('<', i);
        if (lt == std::string::npos) break;
        i = lt + 1;
        if (text.compare(lt, 4, "<!--") == 0) {
            i = lt + 4;
            skipPast("-->");
        } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
            i = lt + 9;
            skipPast("]]>");
        } else if (i < n && text[i] == '/') {
            if (depth > 0) --depth;
            skipPast(">");
        } else if (i < n && IsNameStart(static_cast<unsigned char>(text[i]))) {
            if (++elements > XMLDocument::kMaxElements) return "too many elements";
            // The tag: quoted values (after "=") may hold ">" and "/>".
            bool closed = false, selfClosing = false;
            while (i < n && !closed) {
                char c = text[i];
                if (c == '>') {
                    closed = true;
                    selfClosing = text[i - 1] == '/';
                    ++i;
                } else if (c == '=') {
                    ++i;
                    while (i < n && IsBlank(text[i])) ++i;
                    if (i < n && (text[i] == '"' || text[i] == '\'')) {
                        size_t close = text.find(text[i], i + 1);
                        i = close == std::string::npos ? n : close + 1;
                    }
                } else {
                    ++i;
                }
            }
            if (closed && !selfClosing && ++depth > XMLDocument::kMaxDepth) return "elements nested too deeply";
        } else {
            // Declarations, "<!DOCTYPE" and other unknown tags end at ">".
            skipPast(">");
        }
    }
    return nullptr;
}

void Convert(XMLDocument::XMLElement& element, const TiXmlElement& parsed)
{
    const TiXmlNode* first = parsed.FirstChild();
    if (first && first->ToText()) element.SetText(first->Value());
    for (const TiXmlAttribute* a = parsed.FirstAttribute(); a; a = a->Next())
        element.AddAttribute(a->Name(), a->Value());
    for (const TiXmlElement* c = parsed.FirstChildElement(); c; c = c->NextSiblingElement()) {
        XMLDocument::ElementRef child = element.AddChild(c->Value());
        Convert(*child, *c);
    }
}

// Reads a regular file of at most `limit` bytes. Errno-style failure text in
// `why` when it cannot.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* data, std::string* why, bool* missing)
{
    *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *missing = true;
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        *missing = true;
        *why = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        ok = false;
        *why = "larger than " + IntText(static_cast<int>(limit >> 20)) + " MB";
    } else {
        data->clear();
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ok = false;
                *why = std::strerror(errno);
                break;
            }
            if (got == 0) break;
            data->append(buffer, static_cast<size_t>(got));
            if (data->size() > limit) {
                ok = false;
                *why = "larger than " + IntText(static_cast<int>(limit >> 20)) + " MB";
                break;
            }
        }
    }
    ::close(fd);
    return ok;
}

// ---- writing -------------------------------------------------------------

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Whole text to "<path>.~tmp??????" in the same folder, synced, renamed over
// `path`, folder synced. The temporary file goes on every failure.
bool ReplaceFile(const std::string& path, const std::string& data, std::string* why)
{
    std::string tmp = path + ".~tmpXXXXXX";
    int fd = ::mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot create a file beside it: ") + std::strerror(errno);
        return false;
    }
    struct stat old {};
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    if (!ok) *why = std::string("cannot write: ") + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        *why = std::string("cannot write: ") + std::strerror(errno);
    }
    if (ok && (g_rename ? g_rename(tmp.c_str(), path.c_str()) : std::rename(tmp.c_str(), path.c_str())) != 0) {
        ok = false;
        *why = std::string("cannot replace it: ") + std::strerror(errno);
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    size_t slash = path.rfind('/');
    SyncFolder(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    return true;
}

// The first element (in document order) with two attributes of one name:
// the reader refuses such a file, so it is never written.
const XMLDocument::XMLElement* FindRepeatedAttribute(const XMLDocument::XMLElement& element, std::string* name)
{
    const auto& attributes = element.Attributes();
    for (size_t i = 0; i < attributes.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (attributes[i]->GetName() == attributes[j]->GetName()) {
                *name = attributes[i]->GetName();
                return &element;
            }
    for (const XMLDocument::ElementRef& c : element.ChildElements())
        if (const XMLDocument::XMLElement* e = FindRepeatedAttribute(*c, name)) return e;
    return nullptr;
}

// Creates the missing folders of a file's path, top down; an existing one is
// fine, any other failure shows when the file is written.
void MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

} // namespace

// ---- attribute and element ------------------------------------------------

std::string XMLDocument::Escape(const std::string& text)
{
    if (text.find_first_of("&<>\"") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XMLDocument::XMLAttribute::GetString() const { return name_ + "=\"" + Escape(value_) + "\""; }

void XMLDocument::XMLElement::SetText(int value) { text_ = IntText(value); }
void XMLDocument::XMLElement::SetText(float value) { text_ = FloatToString(value); }
void XMLDocument::XMLElement::SetText(bool value) { text_ = BoolToString(value); }

void XMLDocument::XMLElement::AddAttribute(const std::string& name, const std::string& value)
{
    attributes_.emplace_back(new XMLAttribute(name, value));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, const char* value)
{
    AddAttribute(name, std::string(value ? value : ""));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, int value) { AddAttribute(name, IntText(value)); }
void XMLDocument::XMLElement::AddAttribute(const std::string& name, float value)
{
    AddAttribute(name, FloatToString(value));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, bool value)
{
    AddAttribute(name, std::string(BoolToString(value)));
}

XMLDocument::AttributeRef XMLDocument::XMLElement::FindAttribute(const std::string& name) const
{
    for (const AttributeRef& a : attributes_)
        if (a->GetName() == name) return a;
    return AttributeRef();
}

bool XMLDocument::XMLElement::HasAttribute(const std::string& name) const { return bool(FindAttribute(name)); }

std::string XMLDocument::XMLElement::GetAttribute(const std::string& name, const std::string& fallback) const
{
    AttributeRef a = FindAttribute(name);
    return a ? a->GetValue() : fallback;
}

bool XMLDocument::XMLElement::Contains(const XMLElement* element) const
{
    if (element == this) return true;
    for (const ElementRef& c : children_)
        if (c->Contains(element)) return true;
    return false;
}

bool XMLDocument::XMLElement::AddChild(const ElementRef& child)
{
    if (!child || child->Contains(this)) return false;
    children_.push_back(child);
    return true;
}

XMLDocument::ElementRef XMLDocument::XMLElement::AddChild(const std::string& name)
{
    ElementRef child(new XMLElement(name));
    children_.push_back(child);
    return child;
}

XMLDocument::ElementRef XMLDocument::XMLElement::FindChild(const std::string& name) const
{
    for (const ElementRef& c : children_)
        if (c->GetName() == name) return c;
    return ElementRef();
}

std::string XMLDocument::XMLElement::GetString(const std::string& indent) const
{
    std::string out;
    AppendString(out, indent);
    return out;
}

void XMLDocument::XMLElement::AppendString(std::string& out, const std::string& indent) const
{
    out += indent;
    out += '<';
    out += name_;
    for (const AttributeRef& a : attributes_) {
        out += ' ';
        out += a->GetString();
    }
    if (text_.empty() && children_.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (text_.empty())
        out += '\n';
    else
        out += Escape(text_);
    const std::string inner = indent + "    ";
    for (const ElementRef& c : children_) {
        c->AppendString(out, inner);
        out += '\n';
    }
    if (text_.empty()) out += indent;
    out += "</";
    out += name_;
    out += '>';
}

// ---- document ---------------------------------------------------------------

XMLDocument::XMLDocument(const std::string& rootName) : root_(new XMLElement(rootName)) {}

void XMLDocument::SetRenameFunctionForTest(RenameFunction rename) { g_rename = rename; }

std::string XMLDocument::ResolveFileName(const std::string& fileName)
{
    std::string name = platform::ToForwardSlashes(fileName);
    if (name.empty()) return name;
    if (name[0] != '/') {
        // Relative names live in the application folder, like every data name.
        gxEngineRef engine;
        if (engine.gx) {
            const char* full = engine.gx->Resource_FullPath(name.c_str());
            name = full ? full : "";
        }
    }
    std::string resolved;
    return platform::ResolvePath(name, &resolved) ? resolved : name;
}

bool XMLDocument::Load(const std::string& fileName)
{
    std::string path = ResolveFileName(fileName);
    std::string data, why;
    bool missing = false;
    if (path.empty() || !ReadRegularFile(path, kMaxFileBytes, &data, &why, &missing)) {
        errorId_ = missing || path.empty() ? TiXmlBase::TIXML_ERROR_OPENING_FILE : TiXmlBase::TIXML_ERROR;
        ScriptLogWarning("XML file \"" + fileName + "\" cannot be read: " + (path.empty() ? "bad name" : why));
        return false;
    }
    return LoadFromText(data, fileName);
}

bool XMLDocument::LoadFromText(const std::string& input, const std::string& fileName)
{
    auto fail = [&](int id, const std::string& why) {
        errorId_ = id;
        ScriptLogWarning("XML file \"" + fileName + "\" is damaged: " + why);
        return false;
    };
    if (input.find('\0') != std::string::npos) return fail(TiXmlBase::TIXML_ERROR_EMBEDDED_NULL, "it holds a zero byte");
    if (const char* why = CheckStructure(input)) return fail(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, why);

    // Line ends as TinyXML's own file reader makes them: CR LF and CR become LF.
    std::string text;
    text.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r') {
            text += '\n';
            if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
        } else {
            text += input[i];
        }
    }

    TiXmlDocument parsed;
    parsed.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (parsed.Error()) {
        return fail(parsed.ErrorId(), std::string(parsed.ErrorDesc() ? parsed.ErrorDesc() : "parse error") +
                                          " at line " + IntText(parsed.ErrorRow()) + ", column " +
                                          IntText(parsed.ErrorCol()));
    }
    const TiXmlElement* top = parsed.RootElement();
    if (!top) return fail(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, "it holds no element");

    ElementRef root(new XMLElement(top->Value()));
    Convert(*root, *top);
    root_ = root;
    errorId_ = 0;
    return true;
}

bool XMLDocument::Save(const std::string& fileName) const
{
    std::string path = ResolveFileName(fileName);
    if (path.empty()) {
        ScriptLogWarning("XML file \"" + fileName + "\" not saved: bad name");
        return false;
    }
    std::string repeated;
    if (const XMLElement* e = root_ ? FindRepeatedAttribute(*root_, &repeated) : nullptr) {
        ScriptLogWarning("XML file \"" + path + "\" not saved, the old file stays: element \"" + e->GetName() +
                         "\" has two attributes \"" + repeated + "\", which no reader accepts");
        return false;
    }
    // The whole text first: nothing touches the disk until it is complete.
    std::string text = root_ ? root_->GetString() : std::string();
    MakeFolders(path);
    std::string why;
    if (!ReplaceFile(path, text, &why)) {
        ScriptLogWarning("XML file \"" + path + "\" not saved, the old file stays: " + why);
        return false;
    }
    return true;
}
