// Strict standard base64 (RFC 4648 alphabet, padded, no line breaks).
// Hand-written because the bridge must refuse what lenient decoders accept.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64Encode(const uint8_t* data, size_t size);
inline std::string base64Encode(const std::vector<uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }
// Appends the encoding to out; lets large payloads be built without a second copy.
void base64EncodeAppend(const uint8_t* data, size_t size, std::string& out);

// nullopt for any character outside the alphabet, bad padding or a length that is not a multiple of 4.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text);

// The same decoder with its fast paths chosen by the caller, so that tests can hold each path
// against the others: Vector (32 characters at a time where the CPU has AVX2, then words), Words
// (four characters per table lookup) and Groups (one group of four at a time).
enum class Base64Path { Vector, Words, Groups };
std::optional<std::vector<uint8_t>> base64DecodeStrictUsing(std::string_view text, Base64Path path);
// True when the Vector path really runs vector code on this machine.
bool base64HasVectorPath();

}  // namespace platform
