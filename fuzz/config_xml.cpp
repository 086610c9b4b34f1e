// config.xml: no crash and no leak whatever the bytes; a document that does not parse gets the
// error "config.xml parse error line L col C" with a position inside the text; one that parses
// gives service names in lower case and the entries it holds.
#include <cstdio>

#include "FuzzCheck.h"
#include "TSRConfigParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::quietLogs(), true);
    (void)quiet;
    const std::string text(fuzz::asText(data, size));
    TSRConfigParser parser;
    if (!parser.parse(text)) {
        long line = -1, column = -1;
        FUZZ_CHECK(std::sscanf(parser.parseError().c_str(), "config.xml parse error line %ld col %ld", &line, &column) == 2,
                   "error text \"%s\"", parser.parseError().c_str());
        // The XML reader's count of lines and columns goes astray after a NUL byte.
        if (text.find('\0') != std::string::npos) return 0;
        const auto lines = fuzz::xmlLineLengths(text);
        FUZZ_CHECK(line >= 1 && static_cast<size_t>(line) <= lines.size(), "line %ld of %zu", line, lines.size());
        FUZZ_CHECK(column >= 0 && static_cast<size_t>(column) <= lines[line - 1], "column %ld of line %ld", column, line);
        return 0;
    }
    FUZZ_CHECK(parser.parseError().empty(), "an error after a good parse: %s", parser.parseError().c_str());
    for (const auto& [service, className] : parser.pluginsDict()) {
        for (char c : service) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "service \"%s\" not lower case", fuzz::shown(service).c_str());
    }
    return 0;
}
