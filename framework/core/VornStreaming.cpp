/*
 * Writes and reads an object's stored properties as a tagged byte stream. Both directions drive
 * the object's own DefineProperties: the writer runs it once and emits a name and value for each
 * property that has data, while the reader runs it again for every name it meets and lets the
 * matching call consume the value. A read callback must take exactly the bytes its write callback
 * put out, or the next name starts at the wrong byte.
 */
#include "VornStreaming.h"

#include <istream>
#include <ostream>

namespace vorn {

namespace {

enum TValueType : std::uint8_t { vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4 };

[[noreturn]] void RaiseInvalidValue() { throw EReadError(L"Invalid property value"); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TWriter

void TWriter::WriteBytes(const void* AData, std::size_t ASize) {
    FStream.write(static_cast<const char*>(AData), static_cast<std::streamsize>(ASize));
    if (!FStream) throw EWriteError(L"Stream write error");
}

void TWriter::WriteProperties(TPersistent& AInstance) {
    AInstance.DefineProperties(*this);
    const std::uint8_t end = 0;
    WriteBytes(&end, 1);
}

void TWriter::DefineProperty(const std::wstring& AName, const TReaderProc&, const TWriterProc& AWrite, bool AHasData) {
    // A property without data leaves no trace in the stream, so on reading its callback does not
    // run and the object keeps the value it had.
    if (!AHasData || !AWrite) return;
    const std::string name = WideToUtf8(AName);
    // The length has to fit one byte, and a zero length would read back as the end of the list.
    // The limit counts UTF-8 bytes: 128 characters of two bytes each are already too long.
    if (name.empty() || name.size() > 255) throw EWriteError(L"Invalid property name: " + AName);
    const auto length = static_cast<std::uint8_t>(name.size());
    WriteBytes(&length, 1);
    WriteBytes(name.data(), name.size());
    AWrite(*this);
}

void TWriter::WriteInteger(std::int32_t AValue) {
    std::uint8_t buffer[5];
    std::size_t size;
    const auto u = static_cast<std::uint32_t>(AValue);
    if (AValue >= -128 && AValue <= 127) {
        buffer[0] = vaInt8;
        size = 2;
    } else if (AValue >= -32768 && AValue <= 32767) {
        buffer[0] = vaInt16;
        size = 3;
    } else {
        buffer[0] = vaInt32;
        size = 5;
    }
    // 300 (0x012C) goes out as 03 2C 01, and -1 as 02 FF.
    for (std::size_t i = 1; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(u >> (8 * (i - 1)));  // little endian
    WriteBytes(buffer, size);
}

void TWriter::WriteListBegin() {
    const std::uint8_t tag = vaList;
    WriteBytes(&tag, 1);
}

void TWriter::WriteListEnd() {
    const std::uint8_t tag = vaNull;
    WriteBytes(&tag, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// TReader

void TReader::ReadBytes(void* AData, std::size_t ASize) {
    FStream.read(static_cast<char*>(AData), static_cast<std::streamsize>(ASize));
    if (static_cast<std::size_t>(FStream.gcount()) != ASize) throw EReadError(L"Stream read error");
}

std::uint8_t TReader::ReadByte() {
    std::uint8_t b;
    ReadBytes(&b, 1);
    return b;
}

std::uint8_t TReader::PeekByte() {
    const auto c = FStream.peek();
    if (c == std::char_traits<char>::eof()) throw EReadError(L"Stream read error");
    return static_cast<std::uint8_t>(c);
}

void TReader::ReadProperties(TPersistent& AInstance) {
    for (;;) {
        const std::uint8_t length = ReadByte();
        if (length == 0) return;
        std::string name(length, '\0');
        ReadBytes(name.data(), length);
        FPropName = Utf8ToWide(name);
        FPropFound = false;
        AInstance.DefineProperties(*this);
        // Nothing has consumed the value at this point, so going on would take its tag for a name
        // length.
        if (!FPropFound) throw EReadError(L"Property " + FPropName + L" does not exist");
    }
}

void TReader::DefineProperty(const std::wstring& AName, const TReaderProc& ARead, const TWriterProc&, bool) {
    // The first match wins; a second definition of the same name would otherwise read a value that
    // is not there.
    if (FPropFound || !ARead || !SameText(AName, FPropName)) return;
    FPropFound = true;
    ARead(*this);
}

std::int32_t TReader::ReadInteger() {
    std::uint8_t bytes[4] = {};
    switch (ReadByte()) {
        case vaInt8:
            ReadBytes(bytes, 1);
            // The signed cast restores the sign: byte FF becomes -1, not 255.
            return static_cast<std::int8_t>(bytes[0]);
        case vaInt16:
            ReadBytes(bytes, 2);
            return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
        case vaInt32:
            ReadBytes(bytes, 4);
            return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                             (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24));
        default: RaiseInvalidValue();
    }
}

void TReader::ReadListBegin() {
    if (ReadByte() != vaList) RaiseInvalidValue();
}

void TReader::ReadListEnd() {
    if (ReadByte() != vaNull) RaiseInvalidValue();
}

// A stream that ends here raises EReadError instead of answering true, so a loop over a truncated
// list cannot pass for a complete one.
bool TReader::EndOfList() { return PeekByte() == vaNull; }

}  // namespace vorn
