/*
 * Converts path bytes to UTF-16LE wide text and back through iconv. Decoding takes UTF-8 when
 * every byte converts, else reads GBK and turns each byte GBK stops at into an escape unit.
 * Encoding converts the runs between escapes and puts each escaped byte back as it was. Converters
 * are opened once per thread and pair of encodings, and reset before each use.
 */
#include "wide_text.h"

#include "path_names.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

// An escape is escapeBase plus the raw byte, so a refused 0x81 becomes the unit 0xDC81.
constexpr char16_t escapeBase = 0xDC00;

class Converter {
  public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (handle_ != invalidHandle()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; stops at the first byte it cannot take and says where.
    std::size_t convert(const char* input, std::size_t size, std::string& output) {
        if (handle_ == invalidHandle()) {
            return 0;
        }
        // Clears any shift state that an earlier, possibly interrupted, conversion left in this
        // reused handle.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        // These conversions never write more than two bytes per input byte, so iconv never stops
        // for room.
        std::string buffer(size * 4 + 4, '\0');
        char* in = const_cast<char*>(input);
        std::size_t inLeft = size;
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        // Stops at the first invalid or incomplete sequence; how much input was consumed tells
        // where, so the return value goes unchecked.
        iconv(handle_, &in, &inLeft, &out, &outLeft);
        output.append(buffer.data(), buffer.size() - outLeft);
        return size - inLeft;
    }

  private:
    // iconv's own failure value. NOLINTNEXTLINE(performance-no-int-to-ptr): compared, never used
    static iconv_t invalidHandle() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t handle_;
};

// Opening a converter loads its module from disk each time, so every thread keeps the few it
// uses (a handle must not be shared between threads).
Converter& converter(const char* to, const char* from) {
    // try_emplace opens a converter only the first time a pair is asked for, and map nodes never
    // move, so the reference stays valid.
    thread_local std::map<std::pair<std::string, std::string>, Converter> converters;
    return converters.try_emplace({to, from}, to, from).first->second;
}

std::u16string unitsOf(const std::string& utf16le) {
    std::u16string units;
    // Two bytes, low first, make each unit; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                              static_cast<unsigned char>(utf16le[i + 1]) << 8));
    }
    return units;
}

std::optional<std::u16string> decodeStrict(const char* encoding, const std::string& text) {
    std::string out;
    // A single unconverted byte fails the whole UTF-8 reading, so GBK gets its turn.
    if (converter("UTF-16LE", encoding).convert(text.data(), text.size(), out) != text.size()) {
        return std::nullopt;
    }
    return unitsOf(out);
}

std::u16string decodeSubstituting(const char* encoding, const std::string& text) {
    Converter& decoder = converter("UTF-16LE", encoding);
    std::u16string units;
    std::size_t done = 0;
    while (done < text.size()) {
        std::string out;
        done += decoder.convert(text.data() + done, text.size() - done, out);
        units += unitsOf(out);
        // Example: "a" then a lone GBK lead byte 0x81; iconv converts "a", stops before the
        // incomplete 0x81, which becomes 0xDC81, and the loop ends.
        if (done < text.size()) {
            units.push_back(escapeBase + static_cast<unsigned char>(text[done]));
            ++done;
        }
    }
    return units;
}

std::u16string decodeText(const std::string& text) {
    if (auto utf8 = decodeStrict("UTF-8", text)) {
        return *utf8;
    }
    return decodeSubstituting("GBK", text);
}

bool isEscape(char16_t unit) {
    // Only escapes of bytes 0x80 to 0xFF count; units 0xDC00 to 0xDC7F go to the encoder as text.
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

std::optional<std::string> encodeText(const char* encoding, const std::u16string& units) {
    Converter& encoder = converter(encoding, "UTF-16LE");
    std::string bytes;
    std::size_t start = 0;
    // The <= lets an empty text, or one ending in an escape, pass once more through an empty run
    // and return from inside.
    while (start <= units.size()) {
        std::size_t end = start;
        while (end < units.size() && !isEscape(units[end])) {
            ++end;
        }
        const auto* run = reinterpret_cast<const char*>(units.data() + start);
        const std::size_t runBytes = (end - start) * 2;
        // A unit the encoding cannot spell fails the whole text.
        if (encoder.convert(run, runBytes, bytes) != runBytes) {
            return std::nullopt;
        }
        if (end == units.size()) {
            return bytes;
        }
        bytes.push_back(static_cast<char>(units[end] - escapeBase));
        start = end + 1;
    }
    return bytes;
}

WideText wideTextOfUnits(const std::u16string& units) {
    WideText wide;
    wide.reserve(static_cast<qsizetype>(units.size()) * 2 + 2);
    for (char16_t unit : units) {
        wide.append(static_cast<char>(unit & 0xFF));
        wide.append(static_cast<char>(unit >> 8));
    }
    // The zero code unit that WideText counts in its size.
    wide.append(2, '\0');
    return wide;
}

std::u16string unitsOfWideText(const WideText& wide) {
    std::u16string units = unitsOf(wide.toStdString());
    if (!units.empty() && units.back() == 0) {
        units.pop_back();
    }
    return units;
}

} // namespace

WideText wideTextOfPath(const PathText& text) {
    // An empty path stays wholly empty, without the zero unit a label gets.
    if (text.empty()) {
        return {};
    }
    return wideTextOfUnits(decodeText(text));
}

WideText wideTextOfLabel(const std::string& text) {
    return wideTextOfUnits(decodeText(text));
}

TextList pathsOfWideText(const WideText& wide) {
    const std::u16string units = unitsOfWideText(wide);
    TextList paths;
    for (const char* encoding : {"UTF-8", "GBK"}) {
        auto bytes = encodeText(encoding, units);
        // A spelling is kept only when decoding it gives these units back and it is not listed
        // yet; an ASCII name spells alike in both encodings and appears once.
        if (bytes && !bytes->empty() && decodeText(*bytes) == units &&
            std::find(paths.begin(), paths.end(), *bytes) == paths.end()) {
            paths.push_back(*bytes);
        }
    }
    return paths;
}

QString qStringOfWideText(const WideText& wide) {
    const std::u16string units = unitsOfWideText(wide);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

QString displayNameOf(const PathText& path) {
    return qStringOfWideText(wideTextOfLabel(fileNameOf(path, true)));
}

WideText wideTextOfQString(const QString& text) {
    return wideTextOfUnits(text.toStdU16String());
}

bool fileExists(const PathText& path) {
    struct stat status {};
    // A link counts as what it is, not what it leads to: a dangling one still takes its name.
    if (path.empty() || lstat(path.c_str(), &status) != 0) {
        return false;
    }
    return !S_ISDIR(status.st_mode);
}
