// String table files: read, then look up and add.
#include "engine/gxTextTable.h"
#include "tests/support/FakeGX.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // The table reads t.txt through the fake, so the fuzz input is the whole file.
    fake.files["t.txt"] = std::string(reinterpret_cast<const char*>(data), size);
    gxTextTable table("t.txt");
    const char* names[] = {"HELLO", "", "A", "LONG"};
    for (const char* n : names) {
        const char* v = table.Lookup(n);
        // Every value found, even for the empty name, must fit in kMaxValue characters.
        if (v && std::strlen(v) > gxTextTable::kMaxValue) __builtin_trap();
    }
    table.Add("HELLO", "again");
    // After Add, the name must look up to the new value.
    if (std::strcmp(table.Lookup("HELLO"), "again") != 0) __builtin_trap();
    return 0;
}
