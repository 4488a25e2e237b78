#include "util/data_dir.h"

#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"

namespace tovix::util {

Result<std::filesystem::path> prepare_data_dir(std::string_view product_name) {
    auto base = platform::data_home();
    if (!base) return unexpected(std::string("Failed to get data dirname"));
    // Unlike the Windows folder it stands for, an XDG base folder that is missing is made.
    std::error_code ec;
    std::filesystem::create_directories(*base, ec);
    const std::filesystem::path dir = *base / product_name;
    if (!platform::path_exists(dir) && !platform::create_private_dir(dir)) {
        return unexpected("Can't create dir " + dir.string());
    }
    return dir;
}

}  // namespace tovix::util
