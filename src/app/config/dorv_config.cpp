#include "app/config/dorv_config.h"

#include <array>
#include <utility>

namespace tovix::config {
namespace {

using json::Error;
using json::Reader;

std::string expectation(void (*describe)(std::string&)) {
    std::string out;
    describe(out);
    return out;
}

// The array-length text of a record: "struct WindowConfig with 7 elements".
std::string length_text(void (*describe)(std::string&), std::size_t fields) {
    return expectation(describe) + " with " + std::to_string(fields) + " elements";
}

Error missing_field(const Reader& reader, std::string_view name) {
    return reader.error_here("missing field `" + std::string(name) + "`");
}

// Before a record: its opening bracket, or the error for what stands there instead.
Result<int, Error> open_record(Reader& reader, void (*describe)(std::string&)) {
    const int c = reader.peek_after_whitespace();
    if (c == Reader::k_end) return unexpected(reader.error_at_next("EOF while parsing a value"));
    if (c != '{' && c != '[') return unexpected(reader.invalid_type(expectation(describe)));
    return c;
}

// A field key has been read: refuses a repeated field before the colon, then reads the value.
template <class T, class ReadValue>
Status<Error> read_field(Reader& reader, std::optional<T>& slot, std::string_view name, ReadValue read) {
    if (slot) return unexpected(reader.error_here("duplicate field `" + std::string(name) + "`"));
    TOVIX_TRY(reader.expect_colon());
    auto value = read(reader);
    if (!value) return unexpected(std::move(value).error());
    slot = std::move(*value);
    return Ok{};
}

// A key that is no field: its value is checked and dropped.
Status<Error> skip_field(Reader& reader) {
    TOVIX_TRY(reader.expect_colon());
    return reader.skip_value();
}

// The next element of an array form, read with `read`, or nullopt at the closing ']'.
template <class ReadValue>
auto read_element(ArrayState& state, ReadValue read)
    -> Result<std::optional<typename std::decay_t<decltype(read(state.reader).value())>>, Error> {
    using T = std::decay_t<decltype(read(state.reader).value())>;
    auto more = state.reader.next_element(state.first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) return std::optional<T>();
    auto value = read(state.reader);
    if (!value) return unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
}

// Element `index` of an array form; an array that ends before it has too few elements.
template <class T, class ReadValue>
Status<Error> read_array_field(ArrayState& state, std::size_t index, const std::string& length, T& out,
                               ReadValue read) {
    auto element = read_element(state, read);
    if (!element) return unexpected(std::move(element).error());
    if (!*element) {
        return unexpected(
            state.reader.error_at_next("invalid length " + std::to_string(index) + ", expected " + length));
    }
    out = std::move(**element);
    return Ok{};
}

auto text_value = [](Reader& reader) { return reader.read_text(); };
auto flag_value = [](Reader& reader) { return reader.read_flag(); };
auto double_value = [](Reader& reader) { return reader.read_double(); };

constexpr std::array<std::string_view, 3> k_platform_names = {"macos", "linux", "windows"};

template <class T, class ReadValue>
Result<PlatformSpecific<T>, Error> read_platform_specific(Reader& reader, ReadValue read) {
    const auto open = open_record(reader, describe_platform_specific);
    if (!open) return unexpected(open.error());
    TOVIX_TRY(reader.enter());
    Reader::Level level(reader);
    reader.bump();

    if (*open == '[') {
        PlatformSpecific<T> record;
        ArrayState state{reader};
        const std::string length = length_text(describe_platform_specific, 3);
        TOVIX_TRY(read_array_field(state, 0, length, record.macos, read));
        TOVIX_TRY(read_array_field(state, 1, length, record.linux, read));
        TOVIX_TRY(read_array_field(state, 2, length, record.windows, read));
        TOVIX_TRY(reader.end_array());
        return record;
    }

    std::array<std::optional<T>, 3> slots;
    ObjectState state{reader};
    for (;;) {
        const auto key = read_platform_specific_key(state);
        if (!key) return unexpected(key.error());
        if (*key == PlatformKey::End) break;
        if (*key == PlatformKey::Other) {
            TOVIX_TRY(skip_field(reader));
            continue;
        }
        const auto index = static_cast<std::size_t>(*key);
        TOVIX_TRY(read_field(reader, slots[index], k_platform_names[index], read));
    }
    TOVIX_TRY(reader.end_object());
    for (std::size_t index = 0; index < slots.size(); ++index) {
        if (!slots[index]) return unexpected(missing_field(reader, k_platform_names[index]));
    }
    return PlatformSpecific<T>{std::move(*slots[0]), std::move(*slots[1]), std::move(*slots[2])};
}

enum class DorvConfigField : std::uint8_t { Windows, UserAgent, Menu, SystemTray, Other };

DorvConfigField match_dorv_config_key(std::string_view key) {
    switch (key.size()) {
        case 4:
            return key == "menu" ? DorvConfigField::Menu : DorvConfigField::Other;
        case 7:
            return key == "windows" ? DorvConfigField::Windows : DorvConfigField::Other;
        case 10:
            return key == "user_agent" ? DorvConfigField::UserAgent : DorvConfigField::Other;
        case 11:
            return key == "system_tray" ? DorvConfigField::SystemTray : DorvConfigField::Other;
        default:
            return DorvConfigField::Other;
    }
}

Result<DorvConfig, Error> read_dorv_config_object(Reader& reader) {
    std::optional<std::vector<WindowConfig>> windows;
    std::optional<PlatformSpecific<std::string>> user_agent;
    std::optional<PlatformSpecific<bool>> menu;
    std::optional<PlatformSpecific<bool>> system_tray;
    ObjectState state{reader};
    std::string scratch;
    for (;;) {
        auto more = reader.next_key(state.first);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) break;
        auto key = reader.read_key(scratch);
        if (!key) return unexpected(std::move(key).error());
        switch (match_dorv_config_key(*key)) {
            case DorvConfigField::Windows:
                TOVIX_TRY(read_field(reader, windows, "windows", read_window_config_list));
                break;
            case DorvConfigField::UserAgent:
                TOVIX_TRY(read_field(reader, user_agent, "user_agent", read_platform_specific_text));
                break;
            case DorvConfigField::Menu:
                TOVIX_TRY(read_field(reader, menu, "menu", read_platform_specific_flag));
                break;
            case DorvConfigField::SystemTray:
                TOVIX_TRY(read_field(reader, system_tray, "system_tray", read_platform_specific_flag));
                break;
            case DorvConfigField::Other:
                TOVIX_TRY(skip_field(reader));
                break;
        }
    }
    TOVIX_TRY(reader.end_object());
    if (!windows) return unexpected(missing_field(reader, "windows"));
    if (!user_agent) return unexpected(missing_field(reader, "user_agent"));
    if (!menu) return unexpected(missing_field(reader, "menu"));
    if (!system_tray) return unexpected(missing_field(reader, "system_tray"));
    return DorvConfig{std::move(*windows), std::move(*user_agent), *menu, *system_tray};
}

Result<DorvConfig, Error> read_dorv_config_array(Reader& reader) {
    DorvConfig record;
    ArrayState state{reader};
    const std::string length = length_text(describe_dorv_config, 4);
    TOVIX_TRY(read_array_field(state, 0, length, record.windows, read_window_config_list));
    TOVIX_TRY(read_array_field(state, 1, length, record.user_agent, read_platform_specific_text));
    std::size_t index = 2;
    for (PlatformSpecific<bool>* flags : {&record.menu, &record.system_tray}) {
        auto element = read_platform_specific_flag_element(state);
        if (!element) return unexpected(std::move(element).error());
        if (!*element) {
            return unexpected(
                reader.error_at_next("invalid length " + std::to_string(index) + ", expected " + length));
        }
        *flags = **element;
        ++index;
    }
    TOVIX_TRY(reader.end_array());
    return record;
}

Result<WindowConfig, Error> read_window_config_object(Reader& reader) {
    std::optional<std::string> url;
    std::optional<bool> transparent;
    std::optional<bool> fullscreen;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<bool> resizable;
    std::optional<std::string> url_type;
    ObjectState state{reader};
    std::string scratch;
    for (;;) {
        auto more = reader.next_key(state.first);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) break;
        auto key = reader.read_key(scratch);
        if (!key) return unexpected(std::move(key).error());
        switch (match_window_config_key(*key)) {
            case WindowConfigField::Url:
                TOVIX_TRY(read_field(reader, url, "url", text_value));
                break;
            case WindowConfigField::Transparent:
                TOVIX_TRY(read_field(reader, transparent, "transparent", flag_value));
                break;
            case WindowConfigField::Fullscreen:
                TOVIX_TRY(read_field(reader, fullscreen, "fullscreen", flag_value));
                break;
            case WindowConfigField::Width:
                TOVIX_TRY(read_field(reader, width, "width", double_value));
                break;
            case WindowConfigField::Height:
                TOVIX_TRY(read_field(reader, height, "height", double_value));
                break;
            case WindowConfigField::Resizable:
                TOVIX_TRY(read_field(reader, resizable, "resizable", flag_value));
                break;
            case WindowConfigField::UrlType:
                TOVIX_TRY(read_field(reader, url_type, "url_type", text_value));
                break;
            case WindowConfigField::Other:
                TOVIX_TRY(skip_field(reader));
                break;
        }
    }
    TOVIX_TRY(reader.end_object());
    if (!url) return unexpected(missing_field(reader, "url"));
    if (!transparent) return unexpected(missing_field(reader, "transparent"));
    if (!fullscreen) return unexpected(missing_field(reader, "fullscreen"));
    if (!width) return unexpected(missing_field(reader, "width"));
    if (!height) return unexpected(missing_field(reader, "height"));
    if (!resizable) return unexpected(missing_field(reader, "resizable"));
    if (!url_type) return unexpected(missing_field(reader, "url_type"));
    return WindowConfig{std::move(*url), *transparent, *fullscreen,         *width,
                        *height,         *resizable,   std::move(*url_type)};
}

Result<WindowConfig, Error> read_window_config_array(Reader& reader) {
    WindowConfig record;
    ArrayState state{reader};
    const std::string length = length_text(describe_window_config, 7);
    TOVIX_TRY(read_array_field(state, 0, length, record.url, text_value));
    TOVIX_TRY(read_array_field(state, 1, length, record.transparent, flag_value));
    TOVIX_TRY(read_array_field(state, 2, length, record.fullscreen, flag_value));
    TOVIX_TRY(read_array_field(state, 3, length, record.width, double_value));
    TOVIX_TRY(read_array_field(state, 4, length, record.height, double_value));
    TOVIX_TRY(read_array_field(state, 5, length, record.resizable, flag_value));
    TOVIX_TRY(read_array_field(state, 6, length, record.url_type, text_value));
    TOVIX_TRY(reader.end_array());
    return record;
}

}  // namespace

void describe_dorv_config(std::string& out) { out += "struct DorvConfig"; }
void describe_window_config(std::string& out) { out += "struct WindowConfig"; }
void describe_platform_specific(std::string& out) { out += "struct PlatformSpecific"; }

WindowConfigField match_window_config_key(std::string_view key) {
    switch (key.size()) {
        case 3:
            return key == "url" ? WindowConfigField::Url : WindowConfigField::Other;
        case 5:
            return key == "width" ? WindowConfigField::Width : WindowConfigField::Other;
        case 6:
            return key == "height" ? WindowConfigField::Height : WindowConfigField::Other;
        case 8:
            return key == "url_type" ? WindowConfigField::UrlType : WindowConfigField::Other;
        case 9:
            return key == "resizable" ? WindowConfigField::Resizable : WindowConfigField::Other;
        case 10:
            return key == "fullscreen" ? WindowConfigField::Fullscreen : WindowConfigField::Other;
        case 11:
            return key == "transparent" ? WindowConfigField::Transparent : WindowConfigField::Other;
        default:
            return WindowConfigField::Other;
    }
}

Result<PlatformKey, Error> read_platform_specific_key(ObjectState& state) {
    auto more = state.reader.next_key(state.first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) return PlatformKey::End;
    std::string scratch;  // used only by a key with escapes
    auto key = state.reader.read_key(scratch);
    if (!key) return unexpected(std::move(key).error());
    switch (key->size()) {
        case 5:
            if (*key == "macos") return PlatformKey::Macos;
            if (*key == "linux") return PlatformKey::Linux;
            return PlatformKey::Other;
        case 7:
            return *key == "windows" ? PlatformKey::Windows : PlatformKey::Other;
        default:
            return PlatformKey::Other;
    }
}

Result<std::optional<WindowConfig>, Error> read_window_config_element(ArrayState& state) {
    return read_element(state, read_window_config);
}

Result<std::optional<PlatformSpecific<bool>>, Error> read_platform_specific_flag_element(ArrayState& state) {
    return read_element(state, read_platform_specific_flag);
}

Result<std::vector<WindowConfig>, Error> read_window_config_items(ArrayState& state) {
    std::vector<WindowConfig> entries;
    for (;;) {
        auto entry = read_window_config_element(state);
        if (!entry) return unexpected(std::move(entry).error());
        if (!*entry) return entries;
        // The list grows from four entries and then doubles.
        if (entries.capacity() == 0) entries.reserve(4);
        entries.push_back(std::move(**entry));
    }
}

Result<std::vector<WindowConfig>, Error> read_window_config_list(Reader& reader) {
    const int c = reader.peek_after_whitespace();
    if (c == Reader::k_end) return unexpected(reader.error_at_next("EOF while parsing a value"));
    if (c != '[') return unexpected(reader.invalid_type("a sequence"));
    TOVIX_TRY(reader.enter());
    Reader::Level level(reader);
    reader.bump();
    ArrayState state{reader};
    auto entries = read_window_config_items(state);
    if (!entries) return entries;
    TOVIX_TRY(reader.end_array());
    return entries;
}

Result<PlatformSpecific<std::string>, Error> read_platform_specific_text(Reader& reader) {
    return read_platform_specific<std::string>(reader, text_value);
}

Result<PlatformSpecific<bool>, Error> read_platform_specific_flag(Reader& reader) {
    return read_platform_specific<bool>(reader, flag_value);
}

Result<WindowConfig, Error> read_window_config(Reader& reader) {
    const auto open = open_record(reader, describe_window_config);
    if (!open) return unexpected(open.error());
    TOVIX_TRY(reader.enter());
    Reader::Level level(reader);
    reader.bump();
    return *open == '{' ? read_window_config_object(reader) : read_window_config_array(reader);
}

Result<DorvConfig, Error> read_dorv_config(Reader& reader) {
    const auto open = open_record(reader, describe_dorv_config);
    if (!open) return unexpected(open.error());
    TOVIX_TRY(reader.enter());
    Reader::Level level(reader);
    reader.bump();
    return *open == '{' ? read_dorv_config_object(reader) : read_dorv_config_array(reader);
}

Result<DorvConfig, Error> parse_dorv_config(std::string_view text) {
    Reader reader(text);
    auto config = read_dorv_config(reader);
    if (!config) return config;
    // On trailing characters the record read so far is dropped with `config`.
    TOVIX_TRY(reader.end_document());
    return config;
}

}  // namespace tovix::config
