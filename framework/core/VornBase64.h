// Base64 (the RFC 2045 alphabet, padded with "="): a fast encoder and decoder of bytes, and TBase64 (unit
// VornBase64U), which moves a file's content to and from Base64 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "VornObject.h"
#include "VornSysUtils.h"

namespace vorn {

class TField;

// Base64 text that cannot be decoded: a character outside the alphabet, padding in the wrong place, or a length that
// is not a multiple of four.
VORN_DECLARE_EXCEPTION(EBase64Error, Exception);

// The Base64 length of ASize bytes.
constexpr std::size_t Base64EncodedLength(std::size_t ASize) { return (ASize + 2) / 3 * 4; }
// Writes the Base64 text of ASize bytes to AOut (Base64EncodedLength(ASize) characters, no line breaks).
void EncodeBase64(const void* AData, std::size_t ASize, char* AOut);
std::string EncodeBase64(std::string_view ABytes);

// Strict decoding, for texts that carry no line breaks: False for text of another length or with other characters
// (white space included), and AResult is then unchanged.
bool DecodeBase64(std::string_view AText, std::string& AResult);

// Decoding of text that arrives in pieces: white space (line breaks of a mail body, blanks, tabs) is skipped between
// the characters; anything else outside the alphabet, text after the padding, or a last group that is incomplete
// raises EBase64Error with the offending character's position in the whole text.
class TBase64Decoder {
public:
    // Appends the bytes that the complete groups of AText decode to, and keeps the rest for the next piece.
    void Update(std::string_view AText, std::string& AOut);
    void Update(std::wstring_view AText, std::string& AOut);
    // Raises EBase64Error when the text ended inside a group.
    void Finish() const;

private:
    [[noreturn]] void RaiseAt(unsigned long long APosition, const std::wstring& AWhat) const;

    char FGroup[4] = {};
    int FGroupCount = 0;                  // characters of the current group, padding included
    int FGroupPadding = 0;                // padding characters of the current group
    bool FPadded = false;                 // a group with padding was decoded: nothing may follow
    unsigned long long FPosition = 0;     // characters seen so far, white space included
};

// Moves binary content between Base64 text and files. Holds no data.
class TBase64 : public TPersistent {
public:
    // Decodes ABase64 into the file AFileName, replacing a file of that name: True when the file exists afterwards
    // (an empty text gives an empty file). The text is decoded into a new file beside the target first, which then
    // replaces it: text that cannot be decoded raises EBase64Error and leaves any earlier file of that name as it
    // was; a file that cannot be written raises EFCreateError or EWriteError.
    bool Base64ToFileName(const std::wstring& ABase64, const std::wstring& AFileName) const;
    // The whole content of AFileName as one Base64 text without line breaks. False, with ABase64 unchanged, when the
    // file does not exist; otherwise whether the text is not blank (an empty file gives false). A file that cannot
    // be read raises EFOpenError or EReadError.
    bool FileNameToBase64(const std::wstring& AFileName, std::wstring& ABase64) const;

    // The field forms, for blob fields of a data set (defined with the data set: link vorn_data).
    // Decodes ABase64 into the field (its data set in edit or insert state): true, or EBase64Error for bad text,
    // with the field unchanged.
    bool Base64ToField(const std::wstring& ABase64, TField& AField) const;
    // The field's content as one Base64 text: whether the text is not blank (false for an empty or null field).
    bool FieldToBase64(const TField& AField, std::wstring& ABase64) const;
};

}  // namespace vorn
