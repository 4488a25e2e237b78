#include "shell/gtk/rendering.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tovix::shell::gtk {
namespace {

// Kernel drivers that give a render node without a GPU behind it.
bool is_virtual_driver(std::string_view name) { return name == "vgem" || name == "vkms"; }

std::string driver_of(const std::string& node) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/sys/class/drm/" + node + "/device/driver", ec);
    return ec ? std::string() : target.filename().string();
}

}  // namespace

bool has_hardware_gl() {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::strcmp(software, "0") != 0 && std::strcmp(software, "false") != 0)
        return false;
    std::error_code ec;
    std::filesystem::directory_iterator nodes("/dev/dri", ec);
    if (ec) return false;
    for (const auto& entry : nodes) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) != 0) continue;
        // A node whose driver cannot be told counts as a GPU: the default rendering is kept.
        if (!is_virtual_driver(driver_of(name))) return true;
    }
    return false;
}

}  // namespace tovix::shell::gtk
