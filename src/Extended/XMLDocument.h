// A small document model for the game's XML files: one root element;
// elements with a name, a text, attributes and child elements, both kept in
// the order they were added (file order after loading).
//
// Files are parsed with TinyXML and converted into this model. Documents are
// written by the model's own writer, whose exact output is part of the saved
// files' format (the profile checksums are computed over it):
//   - 4-space indentation, "\n" line ends, no declaration, no final newline;
//   - an element with neither text nor children is "<Name a="v"/>";
//   - "&", "<", ">" and '"' in attribute values and texts are written as
//     entities, so every value reads back equal; all other bytes as stored.
//
// File names: a name starting with "/" is absolute; any other name (with "\"
// or "/" as separators) is relative to the application folder, for loading
// and saving alike.
#pragma once

#include "src/Extended/Timer/RefCounted.h"

#include <string>
#include <vector>

class XMLDocument {
public:
    class XMLAttribute;
    class XMLElement;
    using AttributeRef = RefPtr<XMLAttribute>;
    using ElementRef = RefPtr<XMLElement>;

    // Limits of what a file may make the reader build.
    static constexpr size_t kMaxFileBytes = 16u << 20;
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxElements = 200000;

    class XMLAttribute : public RefCounted {
    public:
        XMLAttribute(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}
        const std::string& GetName() const { return m_name; }
        const std::string& GetValue() const { return m_value; }
        void SetValue(const std::string& value) { m_value = value; }
        // name="value", the value escaped.
        std::string GetString() const;

    private:
        std::string m_name;
        std::string m_value;
    };

    class XMLElement : public RefCounted {
    public:
        explicit XMLElement(std::string name) : m_name(std::move(name)) {}

        const std::string& GetName() const { return m_name; }
        const std::string& GetText() const { return m_text; }
        void SetText(const std::string& text) { m_text = text; }
        void SetText(const char* text) { m_text = text ? text : ""; }
        void SetText(int value);
        void SetText(float value);
        void SetText(bool value);

        // Appends an attribute; one of the same name that exists stays.
        // Numbers are written in their default stream form, flags as 1 and 0.
        void AddAttribute(const std::string& name, const std::string& value);
        void AddAttribute(const std::string& name, const char* value);
        void AddAttribute(const std::string& name, int value);
        void AddAttribute(const std::string& name, float value);
        void AddAttribute(const std::string& name, bool value);

        // The first attribute of exactly that name, or null.
        AttributeRef FindAttribute(const std::string& name) const;
        bool HasAttribute(const std::string& name) const;
        // The value of the first attribute of that name, or `fallback`.
        std::string GetAttribute(const std::string& name, const std::string& fallback = std::string()) const;

        const std::vector<AttributeRef>& Attributes() const { return m_attributes; }
        const std::vector<ElementRef>& ChildElements() const { return m_children; }

        // Appends a child. Null, the element itself or one of its ancestors
        // (a loop) is refused: false.
        bool AddChild(const ElementRef& child);
        // Appends a new empty child of that name and returns it.
        ElementRef AddChild(const std::string& name);
        // The first child of exactly that name, or null.
        ElementRef FindChild(const std::string& name) const;

        // The element's exact text form, each line starting with `indent`
        // (the first without a line end before it, the last without one
        // after it).
        std::string GetString(const std::string& indent = std::string()) const;

    private:
        void AppendString(std::string& out, const std::string& indent) const;
        bool Contains(const XMLElement* element) const;

        std::string m_name;
        std::string m_text;
        std::vector<AttributeRef> m_attributes;
        std::vector<ElementRef> m_children;
    };

    explicit XMLDocument(const std::string& rootName);
    virtual ~XMLDocument() = default;
    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    // Reads the file and, when it holds a well-formed document with a root
    // element, replaces the root. On failure the root stays, the error id
    // says why and one log line names the file.
    bool Load(const std::string& fileName);
    // The same over text in memory; `fileName` only names it in the log.
    bool LoadFromText(const std::string& text, const std::string& fileName = "(text)");

    // Writes the root's text form crash-safely: the whole text goes to a
    // temporary file in the same folder, is synced and renamed over the old
    // file. Missing folders are created. False (with a log line) when any step
    // fails; the old file then stays as it was. A tree with an element that
    // holds two attributes of one name is not saved: the reader would refuse
    // the file.
    bool Save(const std::string& fileName) const;

    // 0 after a successful load (and before any), 2 when the file could not
    // be opened (TIXML_ERROR_OPENING_FILE), another TinyXML error id when it
    // is damaged (TIXML_ERROR_DOCUMENT_EMPTY for a file without an element).
    int GetErrorId() const { return m_errorId; }

    ElementRef GetRoot() const { return m_root; }
    // The root reference itself, for a caller that replaces it. A root set to
    // null is written as an empty file.
    ElementRef& RootRef() { return m_root; }

    // The file name Load and Save use for `fileName`.
    static std::string ResolveFileName(const std::string& fileName);
    // The writer's form of an attribute value or text.
    static std::string Escape(const std::string& text);

private:
    ElementRef m_root;
    int m_errorId = 0;
};
