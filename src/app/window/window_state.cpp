#include "app/window/window_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/whole_file.h"

namespace tovix::window {
namespace {

// Label length, two doubles, two i32 and four flag bytes.
constexpr std::size_t k_fixed_entry_bytes = 8 + 8 + 8 + 4 + 4 + 4;
static_assert(k_max_window_state_bytes ==
              8 + k_max_reserved_window_entries * (k_fixed_entry_bytes + k_max_window_label_bytes));

// Moves the caller's pointer past the bytes written. Shifting puts the low byte first whatever the
// host's byte order: 0x0102 becomes 02 01 and six zero bytes.
void put_u64(std::uint8_t*& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) *out++ = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u32(std::uint8_t*& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(v >> (8 * i));
}

// A cursor over the file's bytes that compares left() with the need before each read, so a short
// file gives nullopt instead of a read past the end. It does not own the bytes: they must outlive
// the reader and the views that text() returns.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // m_pos never passes the size, because each read checks before it advances, so this
    // subtraction cannot wrap.
    std::size_t left() const { return m_bytes.size() - m_pos; }

    std::optional<std::uint64_t> u64() {
        if (left() < 8) return std::nullopt;
        std::uint64_t v = 0;
        // The cast comes before the shift because a byte would otherwise be promoted to int, which
        // is too narrow for shifts up to 56.
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(m_bytes[m_pos + i]) << (8 * i);
        m_pos += 8;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (left() < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(m_bytes[m_pos + i]) << (8 * i);
        m_pos += 4;
        return v;
    }
    // Any bit pattern is accepted, NaN and infinities included; usable_size keeps such values from
    // being applied as a size.
    std::optional<double> f64() {
        auto bits = u64();
        if (!bits) return std::nullopt;
        return std::bit_cast<double>(*bits);
    }
    std::optional<bool> flag() {
        if (left() < 1) return std::nullopt;
        const std::uint8_t b = m_bytes[m_pos++];
        if (b > 1) return std::nullopt;
        return b == 1;
    }
    std::optional<std::string_view> text(std::uint64_t length) {
        // The length comes from the file and may be huge. It is compared at 64 bits before it is
        // narrowed, and with left() rather than by adding it to m_pos, so the check cannot
        // overflow.
        if (length > left()) return std::nullopt;
        std::string_view v(reinterpret_cast<const char*>(m_bytes.data() + m_pos), static_cast<std::size_t>(length));
        m_pos += static_cast<std::size_t>(length);
        return v;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// Reads one entry in the order in which encode_window_state writes it. The label returned is a
// view into the reader's bytes, so a caller that keeps it has to copy it.
std::optional<std::pair<std::string_view, SavedWindowEntry>> read_entry(Reader& in) {
    auto length = in.u64();
    if (!length) return std::nullopt;
    auto label = in.text(*length);
    if (!label || !is_valid_utf8(*label)) return std::nullopt;
    SavedWindowEntry entry;
    auto width = in.f64();
    auto height = in.f64();
    auto x = in.u32();
    auto y = in.u32();
    // One check covers four reads. After a failed f64 a shorter u32 may still succeed, but the
    // entry is refused unless all four gave a value.
    if (!width || !height || !x || !y) return std::nullopt;
    entry.width = *width;
    entry.height = *height;
    entry.x = static_cast<std::int32_t>(*x);
    entry.y = static_cast<std::int32_t>(*y);
    // The order of this list is the file format: it must match the list of flags in
    // encode_window_state.
    for (bool* field : {&entry.maximized, &entry.visible, &entry.decorated, &entry.fullscreen}) {
        auto value = in.flag();
        if (!value) return std::nullopt;
        *field = *value;
    }
    return std::make_pair(*label, entry);
}

// Strictly inside: a point on a monitor's left or top edge is on none.
bool on_some_monitor(shell::PhysicalPosition point, const std::vector<shell::Monitor>& monitors) {
    return std::any_of(monitors.begin(), monitors.end(), [&](const shell::Monitor& m) {
        // Widened to long long so that adding a width or height to the corner cannot overflow 32
        // bits.
        const long long left = m.position.x, top = m.position.y;
        return left < point.x && point.x < left + m.size.width && top < point.y && point.y < top + m.size.height;
    });
}

// The result is always above 0, so callers can divide by it; an unknown monitor counts as scale 1.
double scale_of(const std::optional<shell::Monitor>& monitor) {
    return monitor && monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
}

// A size a window can take: both sides above 0 and finite.
bool usable_size(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

// Applies the parts chosen by flags and returns at the first failure, leaving earlier steps in
// effect. Showing comes last, so a window built hidden appears only in its final shape.
Status<> apply_entry(shell::Window& window, const SavedWindowEntry& entry, std::uint32_t flags) {
    if (has_flag(flags, SavedStateFlags::Decorations)) {
        if (auto done = window.set_decorations(entry.decorated); !done) return done;
    }
    // A record without a size (a window that was maximized all along) leaves the size as built.
    if (has_flag(flags, SavedStateFlags::Size) && usable_size(entry.width, entry.height)) {
        if (auto done = window.set_inner_size(entry.width, entry.height); !done) return done;
    }
    if (has_flag(flags, SavedStateFlags::Position)) {
        TOVIX_TRY_ASSIGN(const std::vector<shell::Monitor> monitors, window.available_monitors());
        const shell::PhysicalPosition point{entry.x, entry.y};
        // A corner that lies on no present monitor is skipped and the window stays where it was
        // built. With a single 1920x1080 monitor at 0,0 a saved corner of 2500,100 fails, as 2500
        // is not below 1920.
        if (on_some_monitor(point, monitors)) {
            if (auto done = window.set_outer_position(point); !done) return done;
        }
    }
    // Works in one direction only: a record that is not maximized does not undo a maximized
    // window, whereas fullscreen below is set either way.
    if (has_flag(flags, SavedStateFlags::Maximized) && entry.maximized) {
        if (auto done = window.maximize(); !done) return done;
    }
    if (has_flag(flags, SavedStateFlags::Fullscreen)) {
        if (auto done = window.set_fullscreen(entry.fullscreen); !done) return done;
    }
    // A record of a hidden window does not hide it; the window merely isn't shown here.
    if (has_flag(flags, SavedStateFlags::Visible) && entry.visible) {
        if (auto done = window.show(); !done) return done;
        if (auto done = window.set_focus(); !done) return done;
    }
    return Ok{};
}

// Builds a fresh entry for a window without a record. Parts not chosen by flags keep their
// defaults, and a failed query discards the whole entry, unlike update_entry, which changes its
// entry in place.
Result<SavedWindowEntry> record_live_window(shell::Window& window, std::uint32_t flags) {
    SavedWindowEntry entry;
    if (has_flag(flags, SavedStateFlags::Size)) {
        TOVIX_TRY_ASSIGN(const shell::PhysicalSize size, window.inner_size());
        TOVIX_TRY_ASSIGN(const std::optional<shell::Monitor> monitor, window.current_monitor());
        // Sizes are stored in logical pixels: 1600 physical pixels at scale 2 become 800, which
        // gives the same apparent size on a monitor of another scale.
        const double scale = scale_of(monitor);
        entry.width = size.width / scale;
        entry.height = size.height / scale;
    }
    if (has_flag(flags, SavedStateFlags::Position)) {
        TOVIX_TRY_ASSIGN(const std::optional<shell::PhysicalPosition> position, window.outer_position());
        if (position) {
            entry.x = position->x;
            entry.y = position->y;
        }
    }
    struct State {
        SavedStateFlags flag;
        bool SavedWindowEntry::*field;
        Result<bool> (shell::Window::*query)();
    };
    // Each row ties a flag to the entry field it fills and the window query that supplies the
    // value, so a further state needs only a further row.
    for (const State& s : {State{SavedStateFlags::Maximized, &SavedWindowEntry::maximized, &shell::Window::is_maximized},
                           State{SavedStateFlags::Visible, &SavedWindowEntry::visible, &shell::Window::is_visible},
                           State{SavedStateFlags::Decorations, &SavedWindowEntry::decorated,
                                 &shell::Window::is_decorated},
                           State{SavedStateFlags::Fullscreen, &SavedWindowEntry::fullscreen,
                                 &shell::Window::is_fullscreen}}) {
        if (!has_flag(flags, s.flag)) continue;
        TOVIX_TRY_ASSIGN(entry.*s.field, (window.*s.query)());
    }
    return entry;
}

}  // namespace

std::vector<std::uint8_t> encode_window_state(const WindowStateRecords& records) {
    // The exact length is computed first because the writes below are unchecked. One record
    // labelled "dorv" takes 8 + 36 + 4 = 48 bytes; a field added to the loop must be added to
    // k_fixed_entry_bytes too.
    std::size_t length = 8;
    for (const auto& [label, entry] : records) length += k_fixed_entry_bytes + label.size();
    std::vector<std::uint8_t> bytes(length);
    std::uint8_t* out = bytes.data();
    put_u64(out, records.size());
    for (const auto& [label, entry] : records) {
        put_u64(out, label.size());
        std::memcpy(out, label.data(), label.size());
        out += label.size();
        put_u64(out, std::bit_cast<std::uint64_t>(entry.width));
        put_u64(out, std::bit_cast<std::uint64_t>(entry.height));
        put_u32(out, static_cast<std::uint32_t>(entry.x));
        put_u32(out, static_cast<std::uint32_t>(entry.y));
        for (bool flag : {entry.maximized, entry.visible, entry.decorated, entry.fullscreen}) *out++ = flag ? 1 : 0;
    }
    return bytes;
}

std::optional<WindowStateRecords> decode_window_state(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    auto count = in.u64();
    if (!count) return std::nullopt;
    WindowStateRecords records;
    // Room for at most so many, whatever the count says: a longer file still loads, entry by entry.
    records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, k_max_reserved_window_entries)));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto entry = read_entry(in);
        if (!entry) return std::nullopt;
        records.insert_or_assign(std::string(entry->first), entry->second);
    }
    return records;
}

std::optional<std::filesystem::path> window_state_path(std::string_view identifier) {
    auto config = platform::config_home();
    if (!config || identifier.empty()) return std::nullopt;
    return *config / std::string(identifier) / std::string(k_window_state_file_name);
}

void restore_window(shell::Window& window, WindowStateRecords& records, std::uint32_t flags) {
    const std::string& label = window.label();
    auto found = records.find(label);
    if (found != records.end()) {
        // An entry equal to the default is taken as holding nothing to restore, so the window is
        // left as built and isn't shown here.
        if (found->second != SavedWindowEntry{}) (void)apply_entry(window, found->second, flags);
    } else if (auto entry = record_live_window(window, flags)) {
        records.emplace(label, *entry);
        if (has_flag(flags, SavedStateFlags::Visible)) {
            if (window.show()) (void)window.set_focus();
        }
    }
    // Has an effect only when recording the live window failed; an entry that exists is not
    // overwritten.
    records.try_emplace(label, SavedWindowEntry{});
}

Status<> update_entry(shell::Window& window, SavedWindowEntry& entry, std::uint32_t flags) {
    bool maximized = false;
    if (has_flag(flags, SavedStateFlags::Size) || has_flag(flags, SavedStateFlags::Maximized)) {
        // Asked for with Size as well as Maximized, because the size below is stored only when the
        // window is not maximized.
        TOVIX_TRY_ASSIGN(maximized, window.is_maximized());
    }
    if (has_flag(flags, SavedStateFlags::Maximized)) entry.maximized = maximized;
    struct State {
        SavedStateFlags flag;
        bool SavedWindowEntry::*field;
        Result<bool> (shell::Window::*query)();
    };
    for (const State& s : {State{SavedStateFlags::Fullscreen, &SavedWindowEntry::fullscreen,
                                 &shell::Window::is_fullscreen},
                           State{SavedStateFlags::Decorations, &SavedWindowEntry::decorated,
                                 &shell::Window::is_decorated},
                           State{SavedStateFlags::Visible, &SavedWindowEntry::visible, &shell::Window::is_visible}}) {
        if (!has_flag(flags, s.flag)) continue;
        TOVIX_TRY_ASSIGN(entry.*s.field, (window.*s.query)());
    }
    const bool wants_size = has_flag(flags, SavedStateFlags::Size);
    const bool wants_position = has_flag(flags, SavedStateFlags::Position);
    if (!wants_size && !wants_position) return Ok{};
    TOVIX_TRY_ASSIGN(const std::optional<shell::Monitor> monitor, window.current_monitor());
    if (wants_size) {
        TOVIX_TRY_ASSIGN(const shell::PhysicalSize size, window.inner_size());
        const double scale = scale_of(monitor);
        const double width = size.width / scale;
        const double height = size.height / scale;
        // A maximized window keeps its earlier stored size, so the record still holds the size it
        // had before. A side of 0 is not stored either.
        if (width > 0 && height > 0 && !maximized) {
            entry.width = width;
            entry.height = height;
        }
    }
    if (wants_position) {
        TOVIX_TRY_ASSIGN(const std::optional<shell::PhysicalPosition> position, window.outer_position());
        // Where the display gives no positions there is nothing to keep.
        if (position && monitor && !maximized && on_some_monitor(*position, {*monitor})) {
            entry.x = position->x;
            entry.y = position->y;
        }
    }
    return Ok{};
}

WindowStatePlugin::WindowStatePlugin(std::uint32_t flags, std::vector<std::string> not_tracked,
                                     std::vector<std::string> not_restored)
    : m_flags(flags),
      m_not_tracked(not_tracked.begin(), not_tracked.end()),
      m_not_restored(not_restored.begin(), not_restored.end()) {}

Status<> WindowStatePlugin::setup(shell::App&, const shell::Context& context) {
    m_identifier = context.identifier;
    auto path = window_state_path(m_identifier);
    if (!path) return Ok{};
    auto bytes = platform::read_whole_file(*path, k_max_window_state_bytes);
    if (!bytes) return Ok{};
    auto records = decode_window_state(*bytes);
    std::lock_guard lock(m_lock);
    m_records = records ? std::move(*records) : WindowStateRecords{};
    return Ok{};
}

void WindowStatePlugin::on_window_created(shell::Window& window) {
    if (m_not_tracked.contains(window.label())) return;
    std::lock_guard lock(m_lock);
    if (m_not_restored.contains(window.label())) {
        // Gives the label an entry without touching one loaded from the file, since save only goes
        // through labels that are in m_records.
        m_records.try_emplace(window.label(), SavedWindowEntry{});
    } else {
        restore_window(window, m_records, m_flags);
    }
    // Close requests are recorded only for labels inserted here, which leaves out the windows in
    // m_not_tracked.
    m_tracked.insert(window.label());
}

void WindowStatePlugin::on_window_event(shell::WindowEvent& event) {
    if (event.kind() != shell::WindowEvent::Kind::CloseRequested) return;
    shell::Window& window = *event.window();
    // Held during the update because the entry is changed in place inside m_records.
    std::lock_guard lock(m_lock);
    if (!m_tracked.contains(window.label())) return;
    (void)update_entry(window, m_records[window.label()], m_flags);
}

void WindowStatePlugin::on_exit(shell::App& app) { (void)save(app, k_all_state_flags); }

Status<> WindowStatePlugin::save(shell::App& app, std::uint32_t flags) {
    auto saved = write_records(app, flags);
    if (!saved) std::fprintf(stderr, "tovix: the window state was not saved: %s\n", saved.error().c_str());
    return saved;
}

Status<> WindowStatePlugin::write_records(shell::App& app, std::uint32_t flags) {
    auto path = window_state_path(m_identifier);
    if (!path) return Ok{};
    std::lock_guard lock(m_lock);
    for (auto& [label, entry] : m_records) {
        if (m_not_tracked.contains(label)) continue;
        if (auto window = app.get_window(label)) {
            if (auto updated = update_entry(*window, entry, flags); !updated) return updated;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return unexpected("cannot create " + path->parent_path().string() + ": " + ec.message());
    const std::vector<std::uint8_t> bytes = encode_window_state(m_records);
    if (auto written = platform::replace_file(*path, bytes); !written) {
        return unexpected("cannot write " + path->string() + ": " + written.error().message);
    }
    return Ok{};
}

WindowStateRecords WindowStatePlugin::records() const {
    std::lock_guard lock(m_lock);
    return m_records;
}

Status<> save_window_state(shell::App& app, std::uint32_t flags) {
    // The cast gives null both when no plug-in is found and when the one found under that name is
    // of another type.
    auto* plugin = dynamic_cast<WindowStatePlugin*>(app.find_plugin(k_window_state_plugin_name));
    if (!plugin) return unexpected(std::string("the application keeps no window state"));
    return plugin->save(app, flags);
}

}  // namespace tovix::window
