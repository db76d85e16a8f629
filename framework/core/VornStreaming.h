// Persistence of an object's own properties through the component stream format: an object names its stored
// properties in DefineProperties, and a writer or reader calls back for each. The binary layout is the classic
// component stream's: each property as its name (one length byte, then the bytes) and a tagged value, the list of
// properties ended by an empty name; integers take the smallest of the 8, 16 and 32-bit forms, lists are framed by
// a list tag and a null tag.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "VornClasses.h"
#include "VornObject.h"

namespace vorn {

class TReader;
class TWriter;

using TReaderProc = std::function<void(TReader& AReader)>;
using TWriterProc = std::function<void(TWriter& AWriter)>;

class TFiler {
public:
    virtual ~TFiler() = default;
    // A stored property: AWrite runs when writing and AHasData is set, ARead runs when reading meets the name.
    virtual void DefineProperty(const std::wstring& AName, const TReaderProc& ARead, const TWriterProc& AWrite,
                                bool AHasData) = 0;
};

class TWriter : public TFiler {
public:
    explicit TWriter(std::ostream& AStream) : FStream(AStream) {}

    // The object's stored properties, then the end of the list. A failed write raises EWriteError.
    void WriteProperties(TPersistent& AInstance);

    void DefineProperty(const std::wstring& AName, const TReaderProc& ARead, const TWriterProc& AWrite,
                        bool AHasData) override;
    void WriteInteger(std::int32_t AValue);
    void WriteListBegin();
    void WriteListEnd();

private:
    void WriteBytes(const void* AData, std::size_t ASize);

    std::ostream& FStream;
};

class TReader : public TFiler {
public:
    explicit TReader(std::istream& AStream) : FStream(AStream) {}

    // Reads properties into the object up to the end of the list. A property the object does not define, a value
    // of an unexpected kind or a stream that ends early raises EReadError.
    void ReadProperties(TPersistent& AInstance);

    void DefineProperty(const std::wstring& AName, const TReaderProc& ARead, const TWriterProc& AWrite,
                        bool AHasData) override;
    std::int32_t ReadInteger();
    void ReadListBegin();
    void ReadListEnd();
    // Whether the next value is the end of the current list (it is not consumed).
    bool EndOfList();

private:
    std::uint8_t ReadByte();
    std::uint8_t PeekByte();
    void ReadBytes(void* AData, std::size_t ASize);

    std::istream& FStream;
    std::wstring FPropName;  // the property being read
    bool FPropFound = false;
};

}  // namespace vorn
