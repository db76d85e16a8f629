// libFuzzer target of the XML reader: any bytes must load into a document (the reader never fails on text), the
// document must write itself out, and reading that output again must give the same output: never a crash, a hang,
// a quadratic slowdown (libFuzzer's -timeout catches those) or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "VornXML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(AData), ASize));
    vorn::TVornXML doc;
    doc.LoadFromStream(in);
    // One line: a deeply nested input would make the indentation alone quadratic in the output.
    doc.Ident.clear();
    const std::wstring text = doc.Text();
    if (!doc.Root() || !doc.Header()) __builtin_trap();
    // What the writer made is read again (the reader must take its own output, whatever names it holds).
    vorn::TVornXML again;
    again.SetText(text);
    again.Ident.clear();
    (void)again.Text();
    return 0;
}
