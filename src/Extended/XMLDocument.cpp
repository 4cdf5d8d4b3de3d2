/*
 * Holds XML as a tree of reference-counted elements and attributes, loads it from files or text
 * and writes it back. Load resolves the name and reads the file within kMaxFileBytes. LoadFromText
 * then refuses zero bytes and, through CheckStructure, text too deep or too large for TinyXML's
 * recursive parser. It normalises line ends, parses with TinyXML and copies the result into new
 * elements with Convert. Save refuses a tree with a repeated attribute name, builds the whole text
 * with AppendString and writes it atomically. m_errorId holds the TinyXML error code of the last
 * failed load and 0 after a successful one.
 */
#include "src/Extended/XMLDocument.h"

#include "engine/GX.h"
#include "framework/Utility.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/StringConvert.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstring>

namespace {

std::string IntText(int value)
{
    return std::to_string(value);
}

// ---- reading -------------------------------------------------------------

bool IsNameStart(unsigned char c)
{
    // TinyXML takes every byte from 127 up as a letter.
    return c == '_' || c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The blanks allowed between '=' and an attribute value's opening quote.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// TinyXML parses nested elements recursively and has no limit of its own, so
// before it runs this scan follows the same tag grammar and refuses text that
// would nest deeper or hold more elements than the limits allow. Where it is
// unsure it counts an element more rather than one less.
const char* CheckStructure(const std::string& text)
{
    // Example: for "<a><b/><!--<c>--></a>" the scan counts a and b as two elements. Depth rises to
    // 1 only for a, because b closes itself. The comment is skipped whole, and depth falls again
    // at "</a>". The result is a reason text when a limit is passed and nullptr otherwise.
    const size_t n = text.size();
    int depth = 0;
    int elements = 0;
    size_t i = 0;
    // Moves i past the next occurrence of end, or to the end of the text when there is none. An
    // unclosed comment or CDATA section therefore hides everything after it.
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
            // Depth never goes below zero, even for a closing tag that has no opening one.
            if (depth > 0) --depth;
            skipPast(">");
        } else if (i < n && IsNameStart(static_cast<unsigned char>(text[i]))) {
            // The element is counted before its tag is scanned, so an unclosed tag still counts.
            if (++elements > XMLDocument::kMaxElements) return "too many elements";
            // The tag: quoted values (after "=") may hold ">" and "/>".
            bool closed = false, selfClosing = false;
            while (i < n && !closed) {
                char c = text[i];
                if (c == '>') {
                    closed = true;
                    // i is at least lt+2 here, so text[i-1] lies inside the tag.
                    selfClosing = text[i - 1] == '/';
                    ++i;
                } else if (c == '=') {
                    ++i;
                    while (i < n && IsBlank(text[i])) ++i;
                    // A quoted value is skipped whole so that a '>' inside it does not end the
                    // tag. A missing closing quote runs to the end of the text, and the tag then
                    // neither closes nor adds depth.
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

// Copies the attributes and the child elements in order, recursing into each child; CheckStructure
// has already bounded the recursion depth. Text is taken only when the first child node is text,
// so "<a>hi<b/></a>" keeps "hi".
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

// ---- writing -------------------------------------------------------------

// The first element (in document order) with two attributes of one name:
// the reader refuses such a file, so it is never written.
const XMLDocument::XMLElement* FindRepeatedAttribute(const XMLDocument::XMLElement& element, std::string* name)
{
    // Compares every pair of an element's attributes before searching its children in order, so a
    // parent's repeat is reported before its children's.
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

} // namespace

// ---- attribute and element ------------------------------------------------

std::string XMLDocument::Escape(const std::string& text)
{
    return KelmFramework::EscapeMarkup(text);
}

std::string XMLDocument::XMLAttribute::GetString() const
{
    // Only the value is escaped; the name is written as stored.
    return m_name + "=\"" + Escape(m_value) + "\"";
}

void XMLDocument::XMLElement::SetText(int value)
{
    m_text = IntText(value);
}
void XMLDocument::XMLElement::SetText(float value)
{
    m_text = FloatToString(value);
}
void XMLDocument::XMLElement::SetText(bool value)
{
    m_text = BoolToString(value);
}

void XMLDocument::XMLElement::AddAttribute(const std::string& name, const std::string& value)
{
    // Repeated names are kept here without a check; Save is what refuses them.
    m_attributes.emplace_back(new XMLAttribute(name, value));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, const char* value)
{
    // A null value becomes an empty one.
    AddAttribute(name, std::string(value ? value : ""));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, int value)
{
    AddAttribute(name, IntText(value));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, float value)
{
    AddAttribute(name, FloatToString(value));
}
void XMLDocument::XMLElement::AddAttribute(const std::string& name, bool value)
{
    AddAttribute(name, std::string(BoolToString(value)));
}

// Returns the first attribute with the name, or an empty reference when there is none.
XMLDocument::AttributeRef XMLDocument::XMLElement::FindAttribute(const std::string& name) const
{
    for (const AttributeRef& a : m_attributes)
        if (a->GetName() == name) return a;
    return AttributeRef();
}

bool XMLDocument::XMLElement::HasAttribute(const std::string& name) const
{
    return bool(FindAttribute(name));
}

std::string XMLDocument::XMLElement::GetAttribute(const std::string& name, const std::string& fallback) const
{
    AttributeRef a = FindAttribute(name);
    return a ? a->GetValue() : fallback;
}

bool XMLDocument::XMLElement::Contains(const XMLElement* element) const
{
    if (element == this) return true;
    for (const ElementRef& c : m_children)
        if (c->Contains(element)) return true;
    return false;
}

bool XMLDocument::XMLElement::AddChild(const ElementRef& child)
{
    // Refuses a null child and any child whose subtree holds this element, so adding cannot create
    // a cycle, in which Contains and AppendString would recurse without end. One element may still
    // sit under several parents.
    if (!child || child->Contains(this)) return false;
    m_children.push_back(child);
    return true;
}

XMLDocument::ElementRef XMLDocument::XMLElement::AddChild(const std::string& name)
{
    // The parent's list keeps one reference, and the returned one lets the caller fill in the
    // child.
    ElementRef child(new XMLElement(name));
    m_children.push_back(child);
    return child;
}

XMLDocument::ElementRef XMLDocument::XMLElement::FindChild(const std::string& name) const
{
    for (const ElementRef& c : m_children)
        if (c->GetName() == name) return c;
    return ElementRef();
}

std::string XMLDocument::XMLElement::GetString(const std::string& indent) const
{
    std::string out;
    AppendString(out, indent);
    return out;
}

// An element with neither text nor children is written as <a x="1"/>. Without text, each child
// goes on its own line indented four spaces more, and the closing tag takes this element's indent,
// giving "<a>\n    <b/>\n</a>". With text, the escaped text follows '>' directly, any children
// follow the text, and no indent goes before the closing tag.
void XMLDocument::XMLElement::AppendString(std::string& out, const std::string& indent) const
{
    out += indent;
    out += '<';
    out += m_name;
    for (const AttributeRef& a : m_attributes) {
        out += ' ';
        out += a->GetString();
    }
    if (m_text.empty() && m_children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (m_text.empty()) out += '\n';
    else out += Escape(m_text);
    const std::string inner = indent + "    ";
    for (const ElementRef& c : m_children) {
        c->AppendString(out, inner);
        out += '\n';
    }
    if (m_text.empty()) out += indent;
    out += "</";
    out += m_name;
    out += '>';
}

// ---- document ---------------------------------------------------------------

XMLDocument::XMLDocument(const std::string& rootName) : m_root(new XMLElement(rootName)) {}

// Turns backslashes into forward slashes and makes a relative name full through the engine's
// resource path. Without an engine the name stays relative, and a null full path gives an empty
// name, which Load and Save treat as bad. When platform::ResolvePath fails, the name is used as it
// stands.
std::string XMLDocument::ResolveFileName(const std::string& fileName)
{
    std::string name = platform::ToForwardSlashes(fileName);
    if (name.empty()) return name;
    if (name[0] != '/') {
        // Relative names live in the application folder, like every data name.
        gxEngineRef engine;
        if (engine) {
            const char* full = engine->Resource_FullPath(name.c_str());
            name = full ? full : "";
        }
    }
    std::string resolved;
    return platform::ResolvePath(name, &resolved) ? resolved : name;
}

bool XMLDocument::Load(const std::string& fileName)
{
    std::string path = ResolveFileName(fileName);
    std::string data;
    platform::FileStatus status =
        path.empty() ? platform::FileStatus::BadName : platform::ReadFile(path, &data, kMaxFileBytes);
    if (status != platform::FileStatus::Ok) {
        // Only a file that is there and cannot be read counts as damaged.
        bool absent = status == platform::FileStatus::Missing || status == platform::FileStatus::NotRegular ||
                      status == platform::FileStatus::BadName;
        m_errorId = absent ? TiXmlBase::TIXML_ERROR_OPENING_FILE : TiXmlBase::TIXML_ERROR;
        ScriptLogWarning("XML file \"" + fileName + "\" cannot be read: " + platform::FileStatusText(status));
        return false;
    }
    return LoadFromText(data, fileName);
}

// fileName is used only in the warnings. The tree is replaced only at the end, so any failure
// leaves the previous tree and sets m_errorId.
bool XMLDocument::LoadFromText(const std::string& input, const std::string& fileName)
{
    auto fail = [&](int id, const std::string& why) {
        m_errorId = id;
        ScriptLogWarning("XML file \"" + fileName + "\" is damaged: " + why);
        return false;
    };
    // This check comes first because the text reaches TinyXML as a C string, which would end at
    // the zero byte.
    if (input.find('\0') != std::string::npos)
        return fail(TiXmlBase::TIXML_ERROR_EMBEDDED_NULL, "it holds a zero byte");
    if (const char* why = CheckStructure(input)) return fail(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, why);

    // Line ends as TinyXML's own file reader makes them: CR LF and CR become LF.
    std::string text;
    text.reserve(input.size());
    // Example: "a\r\nb\rc" becomes "a\nb\nc".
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
    // RootElement is null when the text holds only declarations, comments or nothing at all.
    if (!top) return fail(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, "it holds no element");

    ElementRef root(new XMLElement(top->Value()));
    Convert(*root, *top);
    m_root = root;
    m_errorId = 0;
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
    // A repeated attribute name is reported with the first element that has one. With no root,
    // nothing is checked and an empty text is written.
    if (const XMLElement* e = m_root ? FindRepeatedAttribute(*m_root, &repeated) : nullptr) {
        ScriptLogWarning("XML file \"" + path + "\" not saved, the old file stays: element \"" + e->GetName() +
                         "\" has two attributes \"" + repeated + "\", which no reader accepts");
        return false;
    }
    // The whole text first: nothing touches the disk until it is complete.
    std::string text = m_root ? m_root->GetString() : std::string();
    size_t slash = path.rfind('/');
    // Folders are made only for a path with a directory part other than the root itself.
    if (slash != std::string::npos && slash > 0) platform::MakeFolders(path.substr(0, slash));
    if (!platform::WriteFileAtomically(path, text)) {
        ScriptLogWarning("XML file \"" + path + "\" not saved, the old file stays: " + std::strerror(errno));
        return false;
    }
    return true;
}
