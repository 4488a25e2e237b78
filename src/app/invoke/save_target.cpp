#include "app/invoke/save_target.h"

#include "base/utf8.h"
#include "json/value.h"
#include "platform/folders.h"

namespace tovix::app::invoke {

std::optional<std::string_view> final_component(std::string_view filename) {
    std::string_view name = filename;
    if (const std::size_t separator = name.find_last_of("/\\"); separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    // Runs after the separators are cut: "C:\a\b.txt" is "b.txt" by now, while "C:b.txt" loses its
    // drive here.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name.remove_prefix(2);
    }
    // Checked last, because the cuts can leave nothing: "docs/" and "C:" both end up empty.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Still a view into the caller's text, so it must not outlive it.
    return name;
}

namespace {

bool is_masked(char32_t c) {
    return (c >= 0x01 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string mask_control_characters(std::string_view name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t code = bytes[i];
        std::size_t length = 1;
        if (bytes[i] >= 0x80) {
            length = decode_utf8_sequence(bytes + i, name.size() - i, code);
            // A byte that starts no sequence stays as it is.
            if (length == 0) {
                length = 1;
                code = 0;
            }
        }
        if (is_masked(code)) {
            out += '_';
        } else {
            out.append(name.substr(i, length));
        }
        i += length;
    }
    return out;
}

Result<SaveTarget> make_save_target(std::string_view filename) {
    auto folder = platform::downloads_dir();
    if (!folder) return unexpected("Downloads folder not available: " + folder.error());
    auto name = final_component(filename);
    if (!name) return unexpected("invalid file name: " + json::quote(filename));
    SaveTarget target{std::move(folder).value(), mask_control_characters(*name), {}};
    target.path = (target.folder / target.name).string();
    return target;
}

}  // namespace tovix::app::invoke
