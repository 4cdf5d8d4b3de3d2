// Push parsing of XML data files over expat.
//
// A reader derives from XMLParser, overrides the element and character-data
// notifications and builds its data while ParseXMLFile feeds the file in
// chunks. An override of OnStartElement/OnEndElement that wants the element's
// text reads GetText() before calling the base, which empties it.
//
// No C++ exception ever unwinds through expat's C frames: a handler that
// throws stops the parse, and ParseXMLFile reports "Unknown XML error".
#pragma once

#include <expat.h>

#include <cstdio>
#include <string>

namespace KelmFramework {

// Owns one expat parser and turns its callbacks into virtual operations.
class expatpp {
public:
    explicit expatpp(bool createParser = true);
    virtual ~expatpp();
    expatpp(const expatpp&) = delete;
    expatpp& operator=(const expatpp&) = delete;

    XML_Parser GetParser() const { return m_parser; }

    // Feeds one chunk; false on a parse error or when a handler failed.
    bool ParseChunk(const char* data, int length, bool isFinal);
    // A handler threw: the parse was stopped.
    bool HandlerFailed() const { return m_handlerFailed; }
    XML_Error GetErrorCode() const;
    const char* GetErrorText() const;
    int GetCurrentLine() const;

    virtual void OnStartElement(const char* name, const char** attributes);
    virtual void OnEndElement(const char* name);
    virtual void OnCharacterData(const char* data, int length);
    virtual void OnProcessingInstruction(const char* target, const char* data);
    virtual void OnComment(const char* data);
    virtual void OnStartCdataSection();
    virtual void OnEndCdataSection();
    virtual void OnDefaultData(const char* data, int length);
    virtual int OnNotStandalone();

protected:
    // Element callbacks go through these so a derived wrapper can keep state
    // around the notifications.
    virtual void DispatchStart(const char* name, const char** attributes) { OnStartElement(name, attributes); }
    virtual void DispatchEnd(const char* name) { OnEndElement(name); }

private:
    template <class F>
    void Guard(F&& f);
    static void StartThunk(void* self, const XML_Char* name, const XML_Char** atts);
    static void EndThunk(void* self, const XML_Char* name);
    static void CharThunk(void* self, const XML_Char* data, int len);
    static void PiThunk(void* self, const XML_Char* target, const XML_Char* data);
    static void CommentThunk(void* self, const XML_Char* data);
    static void StartCdataThunk(void* self);
    static void EndCdataThunk(void* self);
    static void DefaultThunk(void* self, const XML_Char* data, int len);
    static int NotStandaloneThunk(void* self);

    XML_Parser m_parser = nullptr;
    bool m_handlerFailed = false;
};

// Keeps the element depth: one more before each start, one less after each end.
class expatppNesting : public expatpp {
public:
    explicit expatppNesting(bool createParser = true) : expatpp(createParser) {}
    int GetDepth() const { return m_depth; }
    expatppNesting* GetParent() const { return m_parent; }

protected:
    void DispatchStart(const char* name, const char** attributes) override;
    void DispatchEnd(const char* name) override;

    int m_depth = 0;
    expatppNesting* m_parent = nullptr; // readers here never nest
};

class XMLParser : public expatppNesting {
public:
    // Text kept between two element boundaries; more is dropped.
    static const size_t kMaxText = 511;

    XMLParser();
    ~XMLParser() override;

    void OnStartElement(const char* name, const char** attributes) override;
    void OnEndElement(const char* name) override;
    // Drops empty and blank-only pieces and pieces that start with a tab
    // (indentation between elements); appends the rest.
    void OnCharacterData(const char* data, int length) override;

    const std::string& GetText() const { return m_text; }

protected:
    std::string m_text;
};

// Reads the file in 1024-byte chunks into the parser. Errors go to the
// engine log (and, for parse errors, the game log); the parser keeps what
// its handlers built before the error.
bool ParseXMLFile(const std::string& fileName, XMLParser& parser);
// The same over an open stream (not closed here); the name is for messages.
bool ParseXMLStream(FILE* stream, const std::string& fileName, XMLParser& parser);

} // namespace KelmFramework
