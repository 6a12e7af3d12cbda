// How many rows a G-code text must give, counted without the translator: lines whose first
// word, once blanks and control characters are stripped, is "g" or "G" with the number 0 or 1
// (leading zeros allowed, a fraction only of zeros: G0, G01, G1.0, G1X5, but not G02, G10,
// G0.5), where the digits begin right after the letter. Lines end at LF, CR or CR LF. Written
// byte by byte, apart from the core's line splitting, so that it checks that too.
#pragma once

#include <cstddef>
#include <string_view>

namespace gcode2xml::testing {

inline std::size_t CountMoveLines(std::string_view text) {
    enum State {
        kLineStart,  // blanks so far
        kAfterG,     // the letter G
        kZeros,      // the G and zeros
        kOne,        // ... and a 1
        kPoint,      // ... and a point, maybe with zeros after it
        kDecided,    // counted, or known to be no move line
    };
    std::size_t count = 0;
    State state = kLineStart;
    const auto decide = [&](bool move) {
        if (move) ++count;
        state = kDecided;
    };
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\n' || c == '\r') {
            if (state == kZeros || state == kOne || state == kPoint) ++count;
            state = kLineStart;
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        switch (state) {
            case kLineStart:
                if (c <= 0x20) break;
                if ((c | 0x20) == 'g')
                    state = kAfterG;
                else
                    decide(false);
                break;
            case kAfterG:
                if (c == '0')
                    state = kZeros;
                else if (c == '1')
                    state = kOne;
                else
                    decide(false);
                break;
            case kZeros:
                if (c == '1')
                    state = kOne;
                else if (c == '.')
                    state = kPoint;
                else if (c != '0')
                    decide(!digit);
                break;
            case kOne:
                if (c == '.')
                    state = kPoint;
                else
                    decide(!digit);
                break;
            case kPoint:
                if (c != '0') decide(!digit);
                break;
            case kDecided: break;
        }
    }
    if (state == kZeros || state == kOne || state == kPoint) ++count;
    return count;
}

}  // namespace gcode2xml::testing
