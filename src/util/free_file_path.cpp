#include "util/free_file_path.h"

#include <cstdint>
#include <optional>

#include "platform/files.h"

namespace tovix::util {

namespace {

bool exists(const std::string& path) {
    // No file can have a NUL in its path, and stat() would read the path only up to it (the
    // folder, which exists, so that the search would never end).
    if (path.find('\0') != std::string::npos) return false;
    return platform::path_exists(path);
}

// A 32-bit unsigned decimal number: digits, optionally after one "+", at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool has_file_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

std::string next_file_path_candidate(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
    const std::string_view name = path.substr(folder.size());
    if (!has_file_name(name)) return std::string(path);

    // The extension follows the last "."; a name whose only "." leads it (.bashrc) has none.
    std::string_view stem = name;
    std::optional<std::string_view> extension;
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }

    std::uint32_t counter = 0;
    std::string new_stem;
    const std::size_t dash = stem.rfind('-');
    std::optional<std::uint32_t> number;
    if (dash != std::string_view::npos) number = parse_u32(stem.substr(dash + 1));
    if (number) {
        counter = *number + 1;  // wraps from 4294967295 to 0
        new_stem = stem.substr(0, dash);
    } else {
        counter += 1;
        new_stem = stem;
    }
    new_stem += '-';
    new_stem += std::to_string(counter);

    std::string result(folder);
    result += new_stem;
    if (extension) {
        result += '.';
        result += *extension;
    }
    return result;
}

std::string find_free_file_path(std::string_view path) {
    std::string candidate(path);
    const std::size_t slash = candidate.rfind('/');
    if (!has_file_name(std::string_view(candidate).substr(slash == std::string::npos ? 0 : slash + 1)))
        return candidate;
    while (exists(candidate)) candidate = next_file_path_candidate(candidate);
    return candidate;
}

std::string FreeNameChooser::choose(const std::string* taken) {
    if (taken) m_taken.insert(*taken);
    std::string candidate = find_free_file_path(m_target);
    while (m_taken.contains(candidate)) candidate = find_free_file_path(next_file_path_candidate(candidate));
    return candidate;
}

}  // namespace tovix::util
