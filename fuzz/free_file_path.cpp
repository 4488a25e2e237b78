// The free-name rules, on any path: the next candidate stays in the given path's folder, is a
// usable file name there, differs from the path and continues its numbering; the search in a
// folder where some names are taken returns a free name in that folder.
#include "util/free_file_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "check.h"

using namespace tovix;

namespace {

std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

bool usable_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

const std::string& taken_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/tovix-fuzz-names-XXXXXX";
        std::string made = ::mkdtemp(pattern);
        for (const char* name :
             {"a.txt", "a-1.txt", "a-2.txt", "README", ".bashrc", "a-4294967295.txt", "x-0"})
            std::ofstream(made + "/" + name) << "taken";
        std::filesystem::create_directory(made + "/dir.d");
        static std::string made_folder = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made_folder, ignored);
        });
        return made + "/";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(fuzz::text_of(data, size));
    const std::string_view folder = folder_of(path);
    const std::string_view name = std::string_view(path).substr(folder.size());
    const std::string next = util::next_file_path_candidate(path);
    if (!usable_name(name)) {
        fuzz::require(next == path, "a path without a file name comes back as it is", path);
        return 0;
    }
    fuzz::require(folder_of(next) == folder, "the candidate stays in the folder", path + " -> " + next);
    const std::string_view next_name = std::string_view(next).substr(folder.size());
    fuzz::require(usable_name(next_name), "the candidate is a usable file name", next);
    fuzz::require(next != path, "the candidate differs from the path", next);
    // From the first candidate on, each one is the next number of the one before.
    const std::string after = util::next_file_path_candidate(next);
    fuzz::require(folder_of(after) == folder && after != next, "the numbering goes on",
                  next + " -> " + after);

    // The search, for the name alone in a folder where some names are taken.
    if (name.find('/') == std::string_view::npos && name.size() < 200) {
        const std::string given = taken_folder() + std::string(name);
        const std::string found = util::find_free_file_path(given);
        fuzz::require(folder_of(found) == taken_folder(), "the free name is in the folder", found);
        struct stat info;
        fuzz::require(found.find('\0') != std::string::npos || ::stat(found.c_str(), &info) != 0,
                      "the free name is free", found);
    }
    return 0;
}
