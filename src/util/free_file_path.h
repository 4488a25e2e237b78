// Free file names: the path to create a file at without replacing anything that exists.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tovix::util {

// The path itself when nothing exists there, else the first free numbered variant in the same
// folder: a.txt, a-1.txt, a-2.txt...; a name ending in "-<number>" counts on from that number
// (a-7.txt gives a-8.txt). Existence is tested with stat(), following links; a failed test counts
// as free. Creates nothing. A path whose last component is empty, "." or ".." comes back as it is.
std::string find_free_file_path(std::string_view path);

// The numbered variant that find_free_file_path tries after `path`, whether or not it exists.
std::string next_file_path_candidate(std::string_view path);

// Chooses the names to try for a file that is meant to be created at a target path. The first
// choice is find_free_file_path(target); after a choice turned out taken (created by someone else
// meanwhile, or a dangling link that stat() calls free) the search runs again, skipping every name
// already found taken, so that the choices always move on.
class FreeNameChooser {
public:
    explicit FreeNameChooser(std::string target) : m_target(std::move(target)) {}

    // `taken` is null for the first choice, else the name that was just found taken.
    std::string choose(const std::string* taken);

private:
    std::string m_target;
    std::set<std::string, std::less<>> m_taken;
};

}  // namespace tovix::util
