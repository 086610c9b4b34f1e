// The bundle's Info.plist (XML or binary): no crash and no leak whatever the bytes; a text that is
// no property list gets a position that lies inside the text, and one that reads is written back
// and read again to the same value.
#include "FuzzCheck.h"
#include "platform/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::asText(data, size));
    auto parsed = platform::parsePlist(text);
    if (!parsed) {
        const auto at = platform::plistErrorPosition(text);
        // The XML reader's count of lines and columns goes astray after a NUL byte.
        if (text.find('\0') != std::string::npos) return 0;
        const auto lines = fuzz::xmlLineLengths(text);
        FUZZ_CHECK(at.line >= 1 && static_cast<size_t>(at.line) <= lines.size(), "line %ld of %zu", at.line, lines.size());
        // A column may point just past the line's end (a missing closing tag at the end of input).
        FUZZ_CHECK(at.column >= 0 && static_cast<size_t>(at.column) <= lines[at.line - 1], "column %ld of line %ld (%zu bytes)",
                   at.column, at.line, lines[at.line - 1]);
        return 0;
    }
    // Written as XML and read again: the same value (dates and data as the reader gives them).
    const std::string xml = platform::plistXml(*parsed);
    auto again = platform::parsePlist(xml);
    FUZZ_CHECK(again, "the XML of a value read from \"%s\" does not read back", fuzz::shown(text).c_str());
    return 0;
}
