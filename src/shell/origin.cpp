#include "shell/origin.h"

#include <algorithm>
#include <cctype>

#include "base/ascii.h"

namespace tovix::shell {
namespace {

bool has_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // A colon alone is not enough: in "a/b:c" the "/" before it fails the character test below, so
    // the address counts as relative.
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::string resolve_app_address(std::string_view url) {
    if (has_scheme(url)) return std::string(url);
    const std::string_view origin = k_app_origin.substr(0, k_app_origin.size() - 1);  // without the "/"
    if (url.substr(0, 2) == "//") return std::string(k_app_scheme) + ":" + std::string(url);
    if (!url.empty() && url[0] == '/') return std::string(origin) + std::string(url);
    // The origin's path is "/", so every other relative address lies directly below it; the web
    // view resolves "." and ".." segments itself.
    return std::string(k_app_origin) + std::string(url);
}

// The result points into `assets`, so it is good only while that vector is unchanged. With
// duplicate paths the first wins.
const AppAsset* find_app_asset(const std::vector<AppAsset>& assets, std::string_view path) {
    if (path.empty()) path = "/";
    for (const AppAsset& asset : assets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

std::string_view app_asset_media_type(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string ext =
        dot == std::string_view::npos ? std::string() : ascii_lowered(path.substr(dot + 1));
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace tovix::shell
