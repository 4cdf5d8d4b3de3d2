// Fuzzes the XML push parser: the file reader over a memory stream (chunking,
// error paths, both logs) with a reader that keeps the element text and
// sometimes throws from a handler.
#include "tests/support/FakeGX.h"

#include "framework/XMLParser.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

class Reader : public KelmFramework::XMLParser {
public:
    void OnStartElement(const char* name, const char** attributes) override
    {
        for (const char** a = attributes; a && *a; a += 2) sum += std::string(a[1]).size();
        if (name[0] == 'T' && name[1] == 0) throw std::runtime_error("handler");
        XMLParser::OnStartElement(name, attributes);
    }
    void OnEndElement(const char* name) override
    {
        sum += GetText().size();
        XMLParser::OnEndElement(name);
    }
    size_t sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeGX fake;
    static FakeGX::Scope scope(fake);
    fake.log.clear();

    Reader reader;
    FILE* stream =
        fmemopen(const_cast<uint8_t*>(size ? data : reinterpret_cast<const uint8_t*>("")), size ? size : 1, "rb");
    if (!stream) return 0;
    if (size == 0) std::fgetc(stream); // an empty stream
    KelmFramework::ParseXMLStream(stream, "fuzz.xml", reader);
    std::fclose(stream);
    return 0;
}
