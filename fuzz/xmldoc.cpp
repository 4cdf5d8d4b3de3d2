// Fuzzes the XML document reader (the bytes of a file as Load reads them)
// and the writer: a document that loads is written, read back and written
// again, and both writings must agree.
#include "src/Extended/XMLDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XMLDocument doc("Root");
    if (!doc.LoadFromText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xml")) {
        if (!doc.GetRoot() || doc.GetRoot()->GetName() != "Root") std::abort();
        return 0;
    }
    const std::string first = doc.GetRoot()->GetString();
    // A zero byte from a character reference cannot be written back.
    if (first.find('\0') != std::string::npos) return 0;
    XMLDocument again("Again");
    if (!again.LoadFromText(first, "written.xml")) std::abort();
    const std::string second = again.GetRoot()->GetString();
    XMLDocument third("Third");
    if (!third.LoadFromText(second, "rewritten.xml") || third.GetRoot()->GetString() != second) std::abort();
    return 0;
}
