/*
 * Turns the text of the configuration document into a ShellConfig, stopping at the first thing
 * that does not fit. The parsed document is walked through Section views, each pairing an object
 * with its path; small readers look up one key, check the kind of its value and write it into a
 * field. A reader that finds no value leaves the field alone, so the defaults in ShellConfig
 * stand, and one that finds the wrong kind returns an error with the full path. The views borrow
 * from the parsed document, which must outlive them.
 */
#include "shell/config.h"

#include <utility>

#include "json/value.h"

namespace tovix::shell {
namespace {

using json::Error;
using json::Value;

// One object of the document, with the path that names it in error messages
// ("dorvshell.security"); the document itself has the empty path.
class Section {
public:
    Section(const Value& value, std::string path) : m_value(value), m_path(std::move(path)) {}

    const Value* find(std::string_view key) const { return m_value.find(key); }

    // The path of a member: "package" directly under the document, where no dot is put in front,
    // and "dorvshell.security" for `security` under "dorvshell".
    std::string path_of(std::string_view key) const {
        return m_path.empty() ? std::string(key) : m_path + "." + std::string(key);
    }

    // Names the enclosing object only when it has a path, so a section missing from the document
    // itself gets the bare message.
    Error missing(std::string_view key) const {
        std::string message = json::missing_field_message(key);
        if (!m_path.empty()) message += " in `" + m_path + "`";
        return Error{std::move(message)};
    }

private:
    const Value& m_value;
    std::string m_path;
};

Error invalid_type(const Value& found, std::string_view expected, const std::string& path) {
    return Error{json::invalid_type_message(found.describe(), expected) + " in `" + path + "`"};
}

enum class Presence : bool { Optional, Required };

// A member that must be an object; nullopt when it is absent and optional.
Result<std::optional<Section>, Error> read_section(const Section& parent, std::string_view key,
                                                   Presence presence) {
    const Value* value = parent.find(key);
    if (!value) {
        if (presence == Presence::Required) return unexpected(parent.missing(key));
        // Absence is a success that holds an empty optional, which callers tell apart from an
        // error and use to skip the section.
        return std::optional<Section>();
    }
    // A null member is present and not an object, so it is refused even where the section is
    // optional.
    if (!value->is_object()) return unexpected(invalid_type(*value, "a map", parent.path_of(key)));
    return std::optional<Section>(Section(*value, parent.path_of(key)));
}

// Absence keeps what `out` holds, but null does not count as absence here: it is a value of the
// wrong kind.
Status<Error> read_text(const Section& section, std::string_view key, std::string& out) {
    const Value* value = section.find(key);
    if (!value) return Ok{};
    if (!value->is_string()) return unexpected(invalid_type(*value, "a string", section.path_of(key)));
    out = value->as_string();
    return Ok{};
}

// A text that may also be absent or null.
Status<Error> read_optional_text(const Section& section, std::string_view key,
                                 std::optional<std::string>& out) {
    const Value* value = section.find(key);
    if (!value || value->is_null()) return Ok{};
    if (!value->is_string()) return unexpected(invalid_type(*value, "a string", section.path_of(key)));
    out = value->as_string();
    return Ok{};
}

// Nothing is converted: the number 1 or the text "true" is an error, not a set flag.
Status<Error> read_flag(const Section& section, std::string_view key, bool& out) {
    const Value* value = section.find(key);
    if (!value) return Ok{};
    if (value->kind() != Value::Kind::Bool) {
        return unexpected(invalid_type(*value, "a boolean", section.path_of(key)));
    }
    out = value->as_bool();
    return Ok{};
}

// Replaces `out` with the texts of an array. A wrong kind is refused before `out` is cleared; a
// bad item leaves the items before it in place, which does no harm because an error drops the
// whole record being filled.
Status<Error> read_texts(const Value& value, const std::string& path, std::vector<std::string>& out) {
    if (!value.is_array()) return unexpected(invalid_type(value, "a sequence", path));
    out.clear();
    for (std::size_t k = 0; k < value.size(); ++k) {
        const Value item = value.at(k);
        if (!item.is_string()) {
            // Items count from zero: the second window of the first entry is named
            // "dorvshell.security.remoteAccess[0].windows[1]".
            return unexpected(invalid_type(item, "a string", path + "[" + std::to_string(k) + "]"));
        }
        out.push_back(item.as_string());
    }
    return Ok{};
}

Status<Error> read_text_list(const Section& section, std::string_view key, std::vector<std::string>& out) {
    const Value* value = section.find(key);
    if (!value) return Ok{};
    return read_texts(*value, section.path_of(key), out);
}

// One remote-access entry: `domain` and `windows` are required, the rest has defaults.
Result<RemoteAccess, Error> read_remote_access(const Value& value, const std::string& path) {
    if (!value.is_object()) return unexpected(invalid_type(value, "a map", path));
    const Section entry(value, path);
    RemoteAccess access;
    const Value* domain = entry.find("domain");
    // read_text takes absence as success, so a required text has to be looked for first. A null
    // domain passes this test and is then refused by read_text.
    if (!domain) return unexpected(entry.missing("domain"));
    TOVIX_TRY(read_text(entry, "domain", access.domain));
    const Value* windows = entry.find("windows");
    if (!windows) return unexpected(entry.missing("windows"));
    // The list has to be there, but it may be empty.
    TOVIX_TRY(read_texts(*windows, entry.path_of("windows"), access.windows));
    TOVIX_TRY(read_flag(entry, "enablePageApi", access.enable_page_api));
    TOVIX_TRY(read_optional_text(entry, "scheme", access.scheme));
    TOVIX_TRY(read_text_list(entry, "plugins", access.plugins));
    return access;
}

Status<Error> read_shell_section(const Section& shell, ShellConfig& config) {
    TOVIX_TRY_ASSIGN(const std::optional<Section> security,
                     read_section(shell, "security", Presence::Optional));
    if (security) {
        const Section& section = *security;
        TOVIX_TRY(read_optional_text(section, "csp", config.csp));
        // A missing list leaves no entries; null or anything else that is not an array is an
        // error.
        if (const Value* list = section.find("remoteAccess")) {
            const std::string path = section.path_of("remoteAccess");
            if (!list->is_array()) return unexpected(invalid_type(*list, "a sequence", path));
            for (std::size_t k = 0; k < list->size(); ++k) {
                TOVIX_TRY_ASSIGN(RemoteAccess entry,
                                 read_remote_access(list->at(k), path + "[" + std::to_string(k) + "]"));
                // Appended only once the entry has been read whole, so the list keeps the order of
                // the document.
                config.remote_access.push_back(std::move(entry));
            }
        }
    }

    TOVIX_TRY_ASSIGN(const std::optional<Section> updater,
                     read_section(shell, "updater", Presence::Optional));
    if (updater) TOVIX_TRY(read_flag(*updater, "active", config.updater_active));

    TOVIX_TRY_ASSIGN(const std::optional<Section> tray,
                     read_section(shell, "systemTray", Presence::Optional));
    if (tray) {
        TOVIX_TRY(read_text(*tray, "iconPath", config.tray_icon_path));
        TOVIX_TRY(read_flag(*tray, "iconAsTemplate", config.tray_icon_as_template));
    }

    TOVIX_TRY_ASSIGN(const std::optional<Section> allowlist,
                     read_section(shell, "allowlist", Presence::Optional));
    if (allowlist) {
        // This flag and the one of `fs` are stored separately; setting one does not set the other
        // here.
        TOVIX_TRY(read_flag(*allowlist, "all", config.allowlist_all));
        TOVIX_TRY_ASSIGN(const std::optional<Section> fs, read_section(*allowlist, "fs", Presence::Optional));
        if (fs) {
            TOVIX_TRY(read_flag(*fs, "all", config.fs_all));
            TOVIX_TRY(read_text_list(*fs, "scope", config.fs_scope));
        }
    }
    return Ok{};
}

}  // namespace

Result<ShellConfig, json::Error> read_shell_config(std::string_view text) {
    // Has to stay alive to the end of this function, since every Section below refers into it. The
    // config does not: its fields are strings, lists and flags of their own.
    TOVIX_TRY_ASSIGN(const Value document, json::parse(text));
    if (!document.is_object()) {
        return unexpected(Error{json::invalid_type_message(document.describe(), "struct ShellConfig")});
    }
    const Section root(document, "");
    ShellConfig config;

    // The three sections must be there; within them every entry has a default, except what a
    // remote-access entry cannot do without. The product name stays optional: start-up reports
    // its absence in its own words.
    TOVIX_TRY_ASSIGN(const std::optional<Section> shell,
                     read_section(root, k_section_key, Presence::Required));
    // Presence::Required turns absence into an error, so the optional is never empty here; the
    // same holds for `package` and `build` below.
    TOVIX_TRY(read_shell_section(*shell, config));

    // The order of the sections decides which error is seen: a document without `package` and
    // `build` is reported for `package`.
    TOVIX_TRY_ASSIGN(const std::optional<Section> package, read_section(root, "package", Presence::Required));
    TOVIX_TRY(read_optional_text(*package, "productName", config.product_name));
    TOVIX_TRY(read_optional_text(*package, "version", config.version));

    TOVIX_TRY_ASSIGN(const std::optional<Section> build, read_section(root, "build", Presence::Required));
    TOVIX_TRY(read_flag(*build, "withGlobalPageApi", config.with_global_page_api));
    TOVIX_TRY(read_text(*build, "devPath", config.dev_path));
    TOVIX_TRY(read_text(*build, "distDir", config.dist_dir));
    TOVIX_TRY(read_text(*build, "beforeBuildCommand", config.before_build_command));
    TOVIX_TRY(read_text(*build, "beforeDevCommand", config.before_dev_command));
    return config;
}

}  // namespace tovix::shell
