/*
 * Wraps one expat parser so that its C callbacks become virtual notifications on the owning
 * object. Every callback passes through Guard, so an exception stops the parse instead of crossing
 * expat. expatppNesting counts element depth around each start and end. XMLParser gathers an
 * element's text into a capped buffer that each tag empties. ParseXMLStream pushes a stream
 * through ParseChunk in fixed chunks and logs either the expat error with its line or an unknown
 * error when a handler threw.
 */
#include "framework/XMLParser.h"

#include "engine/GX.h"
#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstring>

namespace KelmFramework {

// With createParser false, or when expat cannot allocate, m_parser stays null: ParseChunk then
// returns false and GetErrorCode reports XML_ERROR_NO_MEMORY.
expatpp::expatpp(bool createParser)
{
    if (!createParser) return;
    m_parser = XML_ParserCreate(nullptr);
    if (!m_parser) return;
    // The object itself is the user data, which each static thunk casts back to expatpp.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, StartThunk, EndThunk);
    XML_SetCharacterDataHandler(m_parser, CharThunk);
    XML_SetProcessingInstructionHandler(m_parser, PiThunk);
    XML_SetCommentHandler(m_parser, CommentThunk);
    XML_SetCdataSectionHandler(m_parser, StartCdataThunk, EndCdataThunk);
    // The expanding variant: entity references still reach OnCharacterData.
    XML_SetDefaultHandlerExpand(m_parser, DefaultThunk);
    XML_SetNotStandaloneHandler(m_parser, NotStandaloneThunk);
}

expatpp::~expatpp()
{
    if (m_parser) XML_ParserFree(m_parser);
}

bool expatpp::ParseChunk(const char* data, int length, bool isFinal)
{
    // After a handler failure the parser is stopped, so later chunks are refused here without
    // reaching expat.
    if (!m_parser || m_handlerFailed) return false;
    XML_Status status = XML_Parse(m_parser, data, length, isFinal ? 1 : 0);
    return status == XML_STATUS_OK && !m_handlerFailed;
}

XML_Error expatpp::GetErrorCode() const
{
    return m_parser ? XML_GetErrorCode(m_parser) : XML_ERROR_NO_MEMORY;
}

const char* expatpp::GetErrorText() const
{
    const XML_LChar* text = XML_ErrorString(GetErrorCode());
    return text ? text : "";
}

int expatpp::GetCurrentLine() const
{
    return m_parser ? int(XML_GetCurrentLineNumber(m_parser)) : 0;
}

void expatpp::OnStartElement(const char*, const char**) {}
void expatpp::OnEndElement(const char*) {}
void expatpp::OnCharacterData(const char*, int) {}
void expatpp::OnProcessingInstruction(const char*, const char*) {}
void expatpp::OnComment(const char*) {}
void expatpp::OnStartCdataSection() {}
void expatpp::OnEndCdataSection() {}
void expatpp::OnDefaultData(const char*, int) {}
// Returning 0 tells expat to fail a document that is not standalone, so by default such a document
// stops with XML_ERROR_NOT_STANDALONE.
int expatpp::OnNotStandalone()
{
    return 0;
}

// Runs a notification; an exception stops the parse instead of unwinding
// through expat. Nothing more is delivered after that.
template <class F>
void expatpp::Guard(F&& f)
{
    if (m_handlerFailed) return;
    try {
        f();
    } catch (...) {
        m_handlerFailed = true;
        // XML_FALSE asks for an abort rather than a resumable suspend, so the running XML_Parse
        // call ends with an error.
        XML_StopParser(m_parser, XML_FALSE);
    }
}

void expatpp::StartThunk(void* self, const XML_Char* name, const XML_Char** atts)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->DispatchStart(name, atts); });
}

void expatpp::EndThunk(void* self, const XML_Char* name)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->DispatchEnd(name); });
}

void expatpp::CharThunk(void* self, const XML_Char* data, int len)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->OnCharacterData(data, len); });
}

void expatpp::PiThunk(void* self, const XML_Char* target, const XML_Char* data)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->OnProcessingInstruction(target, data); });
}

void expatpp::CommentThunk(void* self, const XML_Char* data)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->OnComment(data); });
}

void expatpp::StartCdataThunk(void* self)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->OnStartCdataSection(); });
}

void expatpp::EndCdataThunk(void* self)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->OnEndCdataSection(); });
}

void expatpp::DefaultThunk(void* self, const XML_Char* data, int len)
{
    auto* p = static_cast<expatpp*>(self);
    p->Guard([&] { p->OnDefaultData(data, len); });
}

int expatpp::NotStandaloneThunk(void* self)
{
    auto* p = static_cast<expatpp*>(self);
    int result = 0;
    // If the handler throws, result stays 0, which expat also treats as failure.
    p->Guard([&] { result = p->OnNotStandalone(); });
    return result;
}

void expatppNesting::DispatchStart(const char* name, const char** attributes)
{
    // The count rises before the notification, so the root sees depth 1 in both OnStartElement and
    // OnEndElement, its children see 2, and after the root's end tag it is back to 0.
    ++m_depth;
    OnStartElement(name, attributes);
}

void expatppNesting::DispatchEnd(const char* name)
{
    OnEndElement(name);
    --m_depth;
}

XMLParser::XMLParser()
{
    m_text.reserve(kMaxText);
}
XMLParser::~XMLParser() = default;

void XMLParser::OnStartElement(const char*, const char**)
{
    m_text.clear();
}
void XMLParser::OnEndElement(const char*)
{
    m_text.clear();
}

void XMLParser::OnCharacterData(const char* data, int length)
{
    if (!data || length <= 0) return;
    bool blank = true;
    for (int i = 0; i < length && blank; ++i)
        blank = data[i] == '\t' || data[i] == '\n' || data[i] == '\r' || data[i] == ' ';
    // Only the first byte of a piece is tested for a tab, so "\tfoo" is dropped whole while
    // "foo\t" is kept.
    if (blank || data[0] == '\t') return;
    // m_text never grows past kMaxText, so this cannot wrap. With 500 bytes held, a 20-byte piece
    // adds 11 bytes, and a full buffer adds none.
    size_t room = kMaxText - m_text.size();
    m_text.append(data, std::min(size_t(length), room));
}

bool ParseXMLStream(FILE* stream, const std::string& fileName, XMLParser& parser)
{
    gxEngineRef engine;
    const std::string& name = fileName;
    auto unknownError = [&] {
        if (engine) engine->System_WriteLog("ERROR: Unknown XML error (%s)", name.c_str());
        HtmlLog::Instance().Error("ERROR: Unknown XML error" + name);
        return false;
    };
    try {
        char buf[1024];
        for (;;) {
            size_t n = std::fread(buf, 1, sizeof buf, stream);
            // A short read marks the last chunk. A 2048-byte file takes two full chunks and then a
            // final empty one, which still lets expat report an unclosed document. A read error
            // also counts as the end.
            bool isFinal = n < sizeof buf;
            if (!parser.ParseChunk(buf, int(n), isFinal)) {
                // An aborted parse also carries an expat error code, so the handler flag is
                // checked first and the failure is reported as unknown instead.
                if (parser.HandlerFailed()) return unknownError();
                const char* text = parser.GetErrorText();
                int line = parser.GetCurrentLine();
                if (engine) engine->System_WriteLog("ERROR: XML Error (%s): %s at line %d\n", name.c_str(), text, line);
                HtmlLog::Instance().Error("XML Error (" + name + "):" + text + "at line" + std::to_string(line));
                return false;
            }
            if (isFinal) return true;
        }
    } catch (...) {
        return unknownError();
    }
}

bool ParseXMLFile(const std::string& fileName, XMLParser& parser)
{
    // Data names may use "\\" and another letter case than the files.
    FILE* f = platform::OpenRegularStream(platform::DataPath(fileName));
    if (!f) {
        gxEngineRef engine;
        if (engine) engine->System_WriteLog("ERROR: Can't open XML file (%s)", fileName.c_str());
        return false;
    }
    // ParseXMLStream never closes the stream, so it is closed here after success and after failure
    // alike.
    bool ok = ParseXMLStream(f, fileName, parser);
    std::fclose(f);
    return ok;
}

} // namespace KelmFramework
