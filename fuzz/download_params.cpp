// The download command's argument reader, on any payload the page's JSON can make: an accepted
// record written back in either form reads to the same record; an error names the argument and
// the command.
#include "app/invoke/params.h"
#include "check.h"

using namespace tovix;

namespace {

// The first check must come before the second, which reads through the result and needs a value
// there. The error text is fetched only when there is one.
void require_same(const Result<app::invoke::DownloadFileParams>& read, const app::invoke::DownloadFileParams& expected,
                  const char* property) {
    fuzz::require(read.ok(), property, read ? "" : read.error());
    fuzz::require(read->url == expected.url && read->filename == expected.filename, property);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto payload = json::parse(fuzz::text_of(data, size));
    // Text that is not JSON is no finding here; the reader under test takes only parsed payloads.
    if (!payload) return 0;
    auto params = app::invoke::read_download_file_params_arg("download_file", "params", *payload);
    if (!params) {
        // The prefix is 51 bytes long, so a size above 52 leaves at least two bytes for the
        // reason.
        fuzz::require(params.error().starts_with("invalid args `params` for command `download_file`: ") &&
                          params.error().size() > 52,
                      "an error names the argument and the command and says what is wrong", params.error());
        return 0;
    }
    // The strings are copied into the new values, not moved, because params is still needed for
    // both comparisons and for the array form.
    json::Value::Members object;
    object.emplace("url", json::Value(params->url));
    object.emplace("filename", json::Value(params->filename));
    require_same(app::invoke::read_download_file_params_arg("download_file", "params",
                                                    fuzz::params_payload(json::Value(std::move(object)))),
                 *params, "the record written as an object reads back the same");
    // In the array form position replaces the key: the url comes first, then the filename.
    // Swapped, the two would read back into the wrong fields and the comparison would fail
    // whenever they differ.
    json::Value::Items array{json::Value(params->url), json::Value(params->filename)};
    require_same(app::invoke::read_download_file_params_arg("download_file", "params",
                                                    fuzz::params_payload(json::Value(std::move(array)))),
                 *params, "the record written as an array reads back the same");
    return 0;
}
